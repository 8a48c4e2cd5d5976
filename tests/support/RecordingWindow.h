// A hidden window for tests that records what it receives.
#pragma once

#include "platform/win/MessageQueue.h"

namespace testing_support {

// Freed with the object.
class RecordingWindow {
 public:
  template <class F>
  explicit RecordingWindow(F onMessage) : FHandle(win::AllocateHWnd(onMessage)) {}
  ~RecordingWindow() { win::DeallocateHWnd(FHandle); }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;
  win::HWND Handle() const { return FHandle; }

 private:
  win::HWND FHandle;
};

}  // namespace testing_support
