// A tick source the test moves by hand, installed for the fixture's lifetime.
#pragma once

#include "platform/win/Tick.h"

namespace testing_support {

class FakeClock : public win::TickSource {
 public:
  explicit FakeClock(win::DWORD start) : FNow(start) { win::SetTickSource(this); }
  ~FakeClock() override { win::SetTickSource(nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  win::DWORD Now() override { return FNow; }
  void Advance(win::DWORD ms) { FNow += ms; }

 private:
  win::DWORD FNow;
};

}  // namespace testing_support
