/*
 * Runs each timer on a hidden window of its own: every setter stores its value and calls
 * UpdateTimer, which kills the system timer and starts it again when all conditions hold. A
 * WM_TIMER reaching the window calls OnTimer, and any exception goes to the application's report.
 */
#include "platform/vcl/TTimer.h"

#include "platform/sysutils/Exception.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/MessageQueue.h"

namespace vcl {
namespace {
constexpr win::UINT_PTR kTimerId = 1;
}

TTimer::TTimer(TComponent* AOwner)
    : TComponent(AOwner),
      FWindowHandle(win::AllocateHWnd([this](win::TMessage& m) { WndProc(m); })) {}

TTimer::~TTimer() {
  FEnabled = false;
  win::KillTimer(FWindowHandle, kTimerId);
  win::DeallocateHWnd(FWindowHandle);
}

void TTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  UpdateTimer();
}

void TTimer::SetInterval(win::UINT value) {
  if (value == FInterval) return;
  FInterval = value;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent value) {
  FOnTimer = std::move(value);
  UpdateTimer();
}

void TTimer::Timer() {
  if (FOnTimer) FOnTimer(this);
}

void TTimer::UpdateTimer() {
  // Killing first makes every change restart the countdown and leaves the timer stopped when a
  // condition fails.
  win::KillTimer(FWindowHandle, kTimerId);
  if (FInterval != 0 && FEnabled && FOnTimer) {
    // A zero from SetTimer raises EOutOfResources, but the new property value stays stored.
    if (win::SetTimer(FWindowHandle, kTimerId, FInterval) == 0)
      throw sysutils::EOutOfResources("Not enough timers available");
  }
}

void TTimer::WndProc(win::TMessage& message) {
  if (message.Msg != win::WM_TIMER) return;
  try {
    Timer();
  } catch (...) {
    Application->HandleException(this);
  }
}

}  // namespace vcl
