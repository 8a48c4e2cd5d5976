/*
 * Tests the main form inside FormFixture: how its stored description builds it, how the
 * command-line words choose between the usage text and a connection attempt, and how the timer, a
 * device close and Delay end or pause the run. A second fixture plays the device on a loopback
 * listener and pumps messages until the device has a CR or standard output holds a given text. A
 * clock whose millisecond counter wraps during the pause checks that Delay measures its limit
 * across the wrap and sleeps rather than spins.
 */
#include "console/Unit1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "platform/win/MessageQueue.h"
#include "platform/win/Tick.h"
#include "tests/console/FormFixture.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Pump.h"
#include "tests/support/ReadWrite.h"

namespace {

using console_testing::FormFixture;

// Counts CRLF pairs only, not bare LF; the search resumes two past each match, so "\r\n\r\n"
// counts 2.
int CountLines(const std::string& text) {
  int lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

using Form1Test = FormFixture;

TEST_F(Form1Test, BuiltFromItsStoredDescription) {
  CreateForm1({});  // the usage branch: nothing changes the stored values afterwards
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(app.MainForm(), form);
  EXPECT_FALSE(form->Visible);
  EXPECT_FALSE(app.ShowMainForm) << "FormCreate keeps the form hidden";

  ASSERT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->Components(0), form->RezUrav1) << "the socket component comes first";
  EXPECT_EQ(form->Components(1), form->Timer1);
  EXPECT_EQ(form->RezUrav1->Name, "RezUrav1");
  EXPECT_EQ(form->Timer1->Name, "Timer1");

  EXPECT_EQ(form->RezUrav1->TimeOut, 8000);
  EXPECT_FALSE(form->RezUrav1->ServerMode);
  EXPECT_EQ(form->RezUrav1->SelfPort, 0);
  EXPECT_EQ(form->RezUrav1->ErrorNumber, 0);
  EXPECT_TRUE(form->RezUrav1->onReceive);
  EXPECT_TRUE(form->RezUrav1->onConnect);
  EXPECT_TRUE(form->RezUrav1->onClose);
  EXPECT_FALSE(form->RezUrav1->onAccept);
  EXPECT_TRUE(form->Timer1->OnTimer());
  // Interval is 1 here, not the stored 5000, because the usage branch sets it.
  EXPECT_EQ(form->Timer1->Interval(), 1u) << "stored 5000; the usage branch then ends the run at once";
}

TEST_F(Form1Test, ThreeArgumentsSetTheTargetAndStartTheConnectLimit) {
  // "$17" is read as hexadecimal 17, which is 23; the fourth word has no effect.
  CreateForm1({"127.0.0.9", "$17", "*password#POR1", "ignored"});
  EXPECT_EQ(Unit1::ExchangeState, Unit1::kAwaitingPrompt);
  EXPECT_EQ(form->RezUrav1->TargetIPAddress, "127.0.0.9");
  EXPECT_EQ(form->RezUrav1->TargetPort, 23);
  EXPECT_TRUE(form->Timer1->Enabled());
  EXPECT_EQ(form->Timer1->Interval(), 5000u);
  EXPECT_EQ(Output(), "");
  EXPECT_NE(Unit1::DeviceSocket, 0) << "the connection attempt has begun";
  EXPECT_EQ(form->RezUrav1->ErrorNumber, 10035) << "and goes on without blocking";
}

TEST_F(Form1Test, APortThatIsNoNumberBecomes8000AndOthersAreKeptWhole) {
  struct Case {
    const char* port;
    std::int32_t expected;
  } cases[] = {{"telnet", 8000}, {"65559", 65559}, {"-1", -1}, {"23 ", 8000}};
  for (const Case& c : cases) {
    CreateForm1({"127.0.0.1", c.port, "*pw#X"});
    EXPECT_EQ(form->RezUrav1->TargetPort, c.expected) << "port \"" << c.port << "\"";
    // Each case needs the previous form gone before CreateForm1 makes the next.
    app.DestroyForms();
  }
}

TEST_F(Form1Test, AMissingArgumentGivesTheUsageTextAndEndsTheRunAtOnce) {
  const std::vector<std::vector<const char*>> cases = {
      {}, {"127.0.0.1"}, {"127.0.0.1", "23"}, {"127.0.0.1", "", "*pw#X"}};
  for (const auto& args : cases) {
    std::string before = Output();
    CreateForm1(args);
    EXPECT_EQ(Unit1::ExchangeState, Unit1::kNoExchange);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 1u);
    auto start = std::chrono::steady_clock::now();
    RunBounded();
    // Under 1 s shows the 1 ms interval ended the run, not the stored 5000.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Output accumulates over the cases, so only what this case added is checked.
    std::string usage = Output().substr(before.size());
    EXPECT_EQ(CountLines(usage), 11) << args.size() << " arguments";
    EXPECT_EQ(usage.find("Connect"), std::string::npos) << "the timer end writes nothing";
    app.DestroyForms();
  }
}

TEST_F(Form1Test, TimerEndWritesConnectTimeOutOnlyWhileThePromptIsAwaited) {
  CreateForm1({"127.0.0.1", "23", "*pw#X"});
  form->Timer1->SetInterval(10);  // instead of waiting the 5 s
  RunBounded();
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_EQ(Output(), "Connect Time Out") << "no line end";
  app.DestroyForms();

  CreateForm1({"127.0.0.1", "23", "*pw#X"});
  // The state is changed before the run, so the timer end writes nothing; Output still holds only
  // the first run's text because the capture is not reset between them.
  Unit1::ExchangeState = Unit1::kCopyingAnswer;
  form->Timer1->SetInterval(10);
  RunBounded();
  EXPECT_EQ(Output(), "Connect Time Out") << "nothing more in state 2";
}

TEST_F(Form1Test, DeviceCloseEndsTheRunAtOnceWithoutText) {
  CreateForm1({"127.0.0.1", "23", "*pw#X"});
  // The close event is raised from inside the message loop by a posted message, as the socket
  // would raise it.
  win::HWND poster =
      win::AllocateHWnd([&](win::TMessage&) { form->RezUrav1->onClose(form->RezUrav1, 7); });
  win::PostMessage(poster, win::WM_USER, 0, 0);
  auto start = std::chrono::steady_clock::now();
  RunBounded();
  // A bound of 2 s shows the run did not wait out the 5 s connect timer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
      << "not through the 5 s timer";
  EXPECT_EQ(Output(), "");
  win::DeallocateHWnd(poster);
}

// The form against a device that the test plays on a loopback socket.
class Form1WithDevice : public FormFixture {
 protected:
  // Starts a run against the device and takes the device's end of it.
  void Connect() {
    CreateForm1({"127.0.0.1", port.c_str(), "*pw#X"});
    // The form's connect attempt is already under way, so Accept takes its connection.
    device = listener.Accept();
    ASSERT_GE(device.Get(), 0);
  }
  // Handles messages until the device got a CR; what it got by then.
  std::string CommandReceived() {
    std::string got;
    testing_support::PumpUntil([&] {
      // A deadline of now reads only what is already there, so each pump turn drains the socket
      // without blocking the message loop.
      while (testing_support::WaitReadable(device.Get(), testing_support::SteadyClock::now()) &&
             testing_support::ReadSome(device.Get(), got)) {
      }
      return got.find('\r') != std::string::npos;
    });
    return got;
  }
  // Handles messages until standard output holds `text`.
  bool OutputHolds(const std::string& text) {
    return testing_support::PumpUntil([&] { return Output().find(text) != std::string::npos; });
  }

  testing_support::LoopbackListener listener;
  // Members are initialised in declaration order, so listener is open before its port is read
  // here.
  std::string port = std::to_string(listener.Port());
  testing_support::Fd device;
};

TEST_F(Form1WithDevice, EitherPromptMarkAloneGetsTheCommandSent) {
  // Each greeting ends in one prompt mark only: "login." has no ">" and "login>" has no ".".
  for (const char* greeting : {"login.", "login>"}) {
    SCOPED_TRACE(greeting);
    Connect();
    testing_support::SendAll(device.Get(), greeting);
    EXPECT_EQ(CommandReceived(), "*pw#X\r");
    app.DestroyForms();
  }
}

// However long the new block, the last bytes before it are kept, so a "Too"
// whose first two letters came in the block before is found.
TEST_F(Form1WithDevice, ARefusalSplitBeforeALongBlockIsStillFound) {
  Connect();
  // A lone ">" is enough to count as the prompt.
  testing_support::SendAll(device.Get(), ">");
  ASSERT_EQ(CommandReceived(), "*pw#X\r");
  testing_support::SendAll(device.Get(), "answer To");
  ASSERT_TRUE(OutputHolds("answer To"));
  // The "o" completes "Too" with the "To" of the previous block; the 300 dashes make the new block
  // long, yet the last bytes of the old one are still searched.
  testing_support::SendAll(device.Get(), "o" + std::string(300, '-'));
  EXPECT_TRUE(OutputHolds("503 Too many users"));
  // The block holding "o" and the dashes is not printed, only the refusal text after the earlier
  // answer.
  EXPECT_EQ(Output(), "answer To503 Too many users") << "the block that brought the refusal";
}

// Real time seen through a counter that wraps shortly after the test starts.
class WrappingClock : public win::TickSource {
 public:
  explicit WrappingClock(win::DWORD wrapsAfterMs)
      : FStart(std::chrono::steady_clock::now()), FBase(0u - wrapsAfterMs) {
    // The clock must outlive every use of the tick source; the destructor unregisters it.
    win::SetTickSource(this);
  }
  ~WrappingClock() override { win::SetTickSource(nullptr); }
  win::DWORD Now() override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - FStart);
    return FBase + static_cast<win::DWORD>(ms.count());
  }

 private:
  std::chrono::steady_clock::time_point FStart;
  win::DWORD FBase;
};

TEST_F(Form1Test, DelayHandlesMessagesAndReturnsJustPastItsLimitWithoutSpinning) {
  CreateForm1({"127.0.0.1", "23", "*pw#X"});
  // Made after CreateForm1, so creating the form uses the ordinary ticks.
  WrappingClock clock(100);  // wraps 100 ms into the pause

  std::vector<win::DWORD> handledAt;
  win::HWND wnd = win::AllocateHWnd([&](win::TMessage&) { handledAt.push_back(clock.Now()); });
  win::PostMessage(wnd, win::WM_USER, 0, 0);  // waiting before the pause
  // 150 ms falls after the wrap at 100 ms, so the timer is due in the wrapped counter range.
  win::SetTimer(wnd, 1, 150);                 // falls due during it

  win::DWORD start = clock.Now();
  std::clock_t cpuStart = std::clock();
  form->Delay(300);
  // Unsigned subtraction gives the true elapsed time across the wrap, for example 0x00000064 -
  // 0xFFFFFF9C is 200.
  win::DWORD elapsed = clock.Now() - start;
  double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  win::DeallocateHWnd(wnd);

  EXPECT_GT(elapsed, 300u);
  EXPECT_LT(elapsed, 1500u) << "a wrap of the counter must not stretch the pause";
  ASSERT_GE(handledAt.size(), 2u) << "the waiting message and the timer";
  EXPECT_LT(handledAt[0] - start, 150u) << "the waiting message is handled before the timer";
  // A 300 ms pause using under 100 ms of processor time shows the waiting sleeps.
  EXPECT_LT(cpuMs, 100.0) << "the pause should sleep, not spin";
}

TEST_F(Form1Test, DelayHandlesWaitingMessagesEvenForNoPause) {
  CreateForm1({"127.0.0.1", "23", "*pw#X"});
  int handled = 0;
  win::HWND wnd = win::AllocateHWnd([&](win::TMessage&) { ++handled; });
  // A zero and a negative pause still handle the message posted just before, so two are handled in
  // all.
  for (std::int32_t ms : {0, -1}) {
    win::PostMessage(wnd, win::WM_USER, 0, 0);
    form->Delay(ms);
  }
  EXPECT_EQ(handled, 2);
  win::DeallocateHWnd(wnd);
}

}  // namespace
