#include "console/Unit1.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "console/ConsoleTexts.h"
#include "console/Form1Description.h"
#include "console/FormReader.h"
#include "console/Outcome.h"
#include "platform/rtl/ConsoleOutput.h"
#include "platform/rtl/ParamStr.h"
#include "platform/rtl/StrToIntDef.h"
#include "platform/rtl/Trace.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/ShowWindow.h"
#include "platform/win/Tick.h"

namespace Unit1 {

TForm1* Form1 = nullptr;
std::int32_t ExchangeState = kNoExchange;
std::int32_t DeviceSocket = 0;

namespace {

// The port used for a port argument that is not a whole number.
constexpr std::int32_t kPortOfNoNumber = 8000;
constexpr win::UINT kConnectLimitMs = 5000;
constexpr win::UINT kAnswerLimitMs = 2000;
constexpr win::UINT kConnectErrorEndMs = 1000;
constexpr win::UINT kEndNowMs = 1;
constexpr std::int32_t kConnectErrorPauseMs = 500;
// Bytes taken per read notification; what remains brings another notification.
constexpr std::int32_t kReadLimit = 65536;
// The device's refusal, and the marks of its prompt.
constexpr std::string_view kRefusalMark = "Too";
constexpr std::string_view kPromptMarks = ".>";
// Older received text kept for the searches.
constexpr std::size_t kAccumulatorSize = 255;
constexpr std::size_t kSplitMarkTail = kRefusalMark.size() - 1;

PublishedMethod Bind(TForm1& form, TPublishedMethod::Notify method) {
  return vcl::TNotifyEvent([&form, method](sysutils::TObject* s) { (form.*method)(s); });
}

PublishedMethod Bind(TForm1& form, TPublishedMethod::CommNotify method) {
  return RezUrav::TCommNotifyEvent(
      [&form, method](sysutils::TObject* s, std::int32_t S) { (form.*method)(s, S); });
}

// The form's published method of that name, bound to the form.
PublishedMethod FindMethod(TForm1& form, std::string_view name) {
  for (const TPublishedMethod& published : kPublishedMethods)
    if (published.Name == name)
      return std::visit([&form](auto method) { return Bind(form, method); }, published.Method);
  return {};
}

static_assert(BindsOnly(Form1Description(), IsPublished),
              "the form description binds an event to a method the form does not publish");

// Stops the timer and starts it again with `ms`: the countdown runs from now
// whatever it was set to before.
void RestartTimer(vcl::TTimer& timer, win::UINT ms) {
  timer.SetEnabled(false);
  timer.SetInterval(ms);
  timer.SetEnabled(true);
}

// Creates the described components in order, each with its settings applied.
void ReadComponents(TForm1& form, const StoredForm& description) {
  MethodLookup methods = [&form](std::string_view name) { return FindMethod(form, name); };
  ApplyProperties(form, description.Properties, methods);
  for (const StoredComponent& stored : description.Components) {
    if (stored.Name == "RezUrav1" && stored.ClassName == "VOduRude") {
      form.RezUrav1 = new RezUrav::VOduRude(&form);
      form.RezUrav1->Name = stored.Name;
      ApplyProperties(*form.RezUrav1, stored.Properties, methods);
    } else if (stored.Name == "Timer1" && stored.ClassName == "TTimer") {
      form.Timer1 = new vcl::TTimer(&form);
      form.Timer1->Name = stored.Name;
      ApplyProperties(*form.Timer1, stored.Properties, methods);
    } else {
      throw EReadError("No field for component " + std::string(stored.Name));
    }
  }
}

// Eleven lines under one guard: when standard output fails, the rest is
// skipped and the failure dropped, so the run still ends as usual.
void WriteUsage() {
  try {
    for (std::string_view line : texts::kUsageLines) rtl::WriteLn(line);
  } catch (const std::exception&) {
  }
}

// Writes an outcome, then does what must follow it whether or not the write
// succeeded (end or arm the run): a reader that has gone must not keep the
// run alive. A failed write still raises, so it is reported as any is.
template <class Write, class Then>
void WriteThen(Write write, Then then) {
  try {
    write();
  } catch (...) {
    then();
    throw;
  }
  then();
}

bool ArgumentMissing() {
  return rtl::ParamStr(1).empty() || rtl::ParamStr(2).empty() || rtl::ParamStr(3).empty();
}

}  // namespace

TForm1::TForm1(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  Name = "Form1";
  ReadComponents(*this, Form1Description());
}

void TForm1::Delay(std::int32_t ms) {
  const win::DWORD start = win::GetTickCount();
  for (;;) {
    vcl::Application->ProcessMessages();
    // Unsigned difference: a wrap of the counter neither ends nor stretches the pause.
    const std::int64_t elapsed = win::GetTickCount() - start;
    if (elapsed > ms) return;
    // Sleeps until a message comes or the pause can be over, instead of spinning.
    const std::int64_t left = std::int64_t{ms} - elapsed + 1;
    win::WaitMessage(static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
  }
}

void TForm1::FormCreate(sysutils::TObject*) {
  vcl::Application->ShowMainForm = false;
  win::ShowWindow(vcl::Application->Handle(), win::SW_HIDE);
  ExchangeState = kNoExchange;
  FReceivedText.clear();

  if (ArgumentMissing()) {
    outcome::Set(outcome::TOutcome::Usage);
    WriteUsage();
    ExchangeState = kNoExchange;
    // Ends the run as soon as the message loop runs.
    RestartTimer(*Timer1, kEndNowMs);
    return;
  }

  ExchangeState = kAwaitingPrompt;
  RezUrav1->TargetIPAddress = rtl::ParamStr(1);
  RezUrav1->TargetPort = rtl::StrToIntDef(rtl::ParamStr(2), kPortOfNoNumber);
  StartConnection();
}

void TForm1::StartConnection() {
  try {
    // The limit for reaching the device's prompt starts now; the stored
    // interval already is that limit, so setting it again changes nothing.
    Timer1->SetEnabled(true);
    Timer1->SetInterval(kConnectLimitMs);
    outcome::Set(outcome::TOutcome::NoPrompt);
    rtl::trace::Event("connect to " + RezUrav1->TargetIPAddress + " port " +
                      std::to_string(RezUrav1->TargetPort & 0xFFFF));
    DeviceSocket = RezUrav1->Open(false);
  } catch (...) {
    rtl::trace::Event("connect failed at once, error " + std::to_string(RezUrav1->ErrorNumber) +
                      ": Connect Error");
    outcome::Set(outcome::TOutcome::NoConnection);
    // The component's own text is not shown: scripts look for this line only.
    Delay(kConnectErrorPauseMs);
    try {
      ExchangeState = kNoExchange;
      rtl::WriteLn(texts::kConnectError);
    } catch (...) {
    }
    RestartTimer(*Timer1, kConnectErrorEndMs);
  }
}

void TForm1::Timer1Timer(sysutils::TObject*) {
  Timer1->SetEnabled(false);
  TraceTimeLimit();
  WriteThen(
      [] {
        if (ExchangeState == kAwaitingPrompt) rtl::Write(texts::kConnectTimeOut);
      },
      [this] { Close(); });
}

void TForm1::RezUrav1Receive(sysutils::TObject*, std::int32_t) {
  std::string block;
  RezUrav1->ReceiveString(DeviceSocket, block, kReadLimit);
  Accumulate(block);
  if (FReceivedText.find(kRefusalMark) != std::string::npos) {
    rtl::trace::Event("refusal found (\"Too\")");
    ExchangeState = kNoExchange;
    outcome::Set(outcome::TOutcome::Refused);
    Timer1->SetInterval(kEndNowMs);
    rtl::Write(texts::kTooManyUsers);
  }
  switch (ExchangeState) {
    case kAwaitingPrompt:
      if (FReceivedText.find_first_of(kPromptMarks) != std::string::npos) {
        rtl::trace::Event("prompt found");
        FReceivedText.clear();
        ExchangeState = kCopyingAnswer;
        outcome::Set(outcome::TOutcome::NoAnswer);
        RezUrav1->SendString(DeviceSocket, rtl::ParamStr(3) + "\r");
      }
      break;
    case kCopyingAnswer:
      // Only the first block of the answer restarts the countdown: later ones
      // assign the value it already has.
      WriteThen(
          [&block] {
            rtl::Write(block);
            if (!block.empty()) outcome::Set(outcome::TOutcome::Answer);
          },
          [this] { Timer1->SetInterval(kAnswerLimitMs); });
      break;
    default:
      break;
  }
}

void TForm1::Accumulate(const std::string& block) {
  // Keeps the newest older text, so that a mark that arrived in an earlier
  // block, or is split across two, is still found; at least the two bytes a
  // split three-byte mark needs, whatever the size of the block.
  std::size_t keep =
      std::max(kSplitMarkTail, kAccumulatorSize - std::min(block.size(), kAccumulatorSize));
  if (FReceivedText.size() > keep) FReceivedText.erase(0, FReceivedText.size() - keep);
  FReceivedText += block;
}

void TForm1::RezUrav1Close(sysutils::TObject*, std::int32_t) {
  rtl::trace::Event("the device closed the connection: end of the run");
  Close();
}

void TForm1::TraceTimeLimit() const {
  switch (ExchangeState) {
    case kAwaitingPrompt:
      rtl::trace::Event("time limit: no prompt, Connect Time Out");
      break;
    case kCopyingAnswer:
      rtl::trace::Event("time limit: end of the answer");
      break;
    default:
      rtl::trace::Event("time limit: end of the run");
      break;
  }
}

void TForm1::RezUrav1Connect(sysutils::TObject*, std::int32_t) { ExchangeState = kAwaitingPrompt; }

}  // namespace Unit1
