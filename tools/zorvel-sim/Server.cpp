#include "tools/zorvel-sim/Server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/Trace.h"
#include "tools/zorvel-sim/Client.h"
#include "tools/zorvel-sim/Device.h"
#include "tools/zorvel-sim/Listener.h"
#include "tools/zorvel-sim/Note.h"
#include "tools/zorvel-sim/PortFile.h"
#include "tools/zorvel-sim/Session.h"
#include "tools/zorvel-sim/StopSignal.h"

namespace zorvel {
namespace {

// Out of descriptors, the listener rests until a session ends, or this long
// when none does (the descriptors may be another process's to give back).
constexpr std::chrono::seconds kAcceptRest{1};
// Connections taken per turn of the loop, so a crowd cannot hold the
// sessions' answers back.
constexpr int kAcceptsPerTurn = 64;

using Sessions = std::vector<std::unique_ptr<Client>>;

// A trace file that cannot be opened at once (a FIFO without a reader among
// them) gives one line on standard error, and the simulator serves untraced.
void StartTrace(const Options& o) {
  if (o.traceFile.empty()) return;
  if (!rtl::trace::Start(o.traceFile)) {
    NoteError("cannot open the trace file " + o.traceFile, errno);
    return;
  }
  rtl::trace::Hide(o.password);
}

// The refusal fits any fresh socket's buffer: one send that never waits.
void Refuse(int fd) {
  const std::string text = Device::Refusal();
  rtl::trace::Event("session " + std::to_string(fd) + " refused: too many users");
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

class Loop {
 public:
  Loop(int listener, const Options& o) : FListener(listener), FOptions(o) {}

  void Run() {
    while (!stop::Requested() && !(FOptions.once && FServed && FSessions.empty())) Turn();
    if (stop::Requested()) rtl::trace::Event("stopped by a signal");
    FSessions.clear();  // each client sees its connection close
  }

 private:
  void Turn() {
    std::vector<pollfd> fds{{stop::Descriptor(), POLLIN, 0}, {FListener, POLLIN, 0}};
    if (FRestUntil && Clock::now() >= *FRestUntil) FRestUntil.reset();  // rested: try again
    if (FRestUntil) fds[1].fd = -1;                                     // poll skips it
    for (const auto& s : FSessions) fds.push_back({s->Fd(), s->Events(), 0});
    int n = ::poll(fds.data(), fds.size(), Timeout());
    if (n < 0 && errno != EINTR) {
      NoteError("cannot wait for events", errno);
      return stop::Request();
    }
    const Clock::time_point now = Clock::now();
    // Sessions first: one accepted below has no entry in fds yet.
    for (std::size_t i = 0; i < FSessions.size(); ++i)
      FSessions[i]->Handle(n > 0 ? fds[i + 2].revents : 0, now);
    EndSessions();
    if (n > 0 && (fds[1].revents & POLLIN)) Accept(now);
  }

  void EndSessions() {
    auto ended = std::remove_if(FSessions.begin(), FSessions.end(),
                                [](const auto& s) { return s->Ended(); });
    if (ended == FSessions.end()) return;
    FSessions.erase(ended, FSessions.end());
    FRestUntil.reset();  // a descriptor came free
  }

  void Accept(Clock::time_point now) {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
      Connection c = AcceptOne(FListener);
      if (c.fd < 0) {
        if (OutOfDescriptors(errno)) {
          rtl::trace::Event("out of descriptors: new connections wait");
          FRestUntil = now + kAcceptRest;
        }
        return;
      }
      if (rtl::trace::On())
        rtl::trace::Event("session " + std::to_string(c.fd) + " accepted from " + c.peer);
      if (static_cast<int>(FSessions.size()) >= FOptions.maxUsers) {
        Refuse(c.fd);
        continue;
      }
      FSessions.push_back(NewClient(c.fd, FOptions, now));
      FServed = true;
      if (FSessions.back()->Ended()) EndSessions();
    }
  }

  // Until the next held answer, stalled client or rested listener; -1: none.
  int Timeout() const {
    std::optional<Clock::time_point> next = FRestUntil;
    for (const auto& s : FSessions)
      if (auto d = s->Deadline(); d && (!next || *d < *next)) next = d;
    if (!next) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60 * 60 * 1000));
  }

  const int FListener;
  const Options& FOptions;
  Sessions FSessions;
  bool FServed = false;
  std::optional<Clock::time_point> FRestUntil;  // the listener rests, out of descriptors
};

int ListenAndServe(const Options& o, const std::function<void()>& onListening) {
  int listener = Listen(o);
  if (listener < 0) return 1;
  int port = BoundPort(listener);
  if (!o.portFile.empty()) {
    PortFileOutcome outcome = WritePortFile(o.portFile, port);
    if (outcome != PortFileOutcome::Written) {
      ::close(listener);
      return outcome == PortFileOutcome::Stopped ? 0 : 1;
    }
  }
  Note("listening on " + o.bindAddress + ":" + std::to_string(port));
  rtl::trace::Event("listening on " + o.bindAddress + " port " + std::to_string(port));
  if (onListening) onListening();
  Loop(listener, o).Run();
  ::close(listener);
  return 0;
}

}  // namespace

int Serve(const Options& o, const std::function<void()>& onListening) {
  if (!stop::Install()) {
    NoteError("cannot set up its signals", errno);
    return 1;
  }
  StartTrace(o);
  int code = ListenAndServe(o, onListening);
  rtl::trace::Finish("zorvel-sim");
  return code;
}

}  // namespace zorvel
