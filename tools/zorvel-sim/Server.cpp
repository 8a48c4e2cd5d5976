#include "tools/zorvel-sim/Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Trace.h"
#include "tools/zorvel-sim/Device.h"

namespace zorvel {
namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

struct Session {
  int fd;
  Device device;
  std::string pending;  // answer held back by --answer-delay
  Clock::time_point answerAt{};
  bool closeAfterSend = false;
};

// The connection's descriptor names it in the trace.
std::string TraceName(int fd, std::string_view what) {
  return "session " + std::to_string(fd) + " " + std::string(what);
}

void SendAll(int fd, const std::string& bytes) {
  rtl::trace::Data(TraceName(fd, "send"), bytes);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client went away; the session ends on its next read
    sent += static_cast<std::size_t>(n);
  }
}

// The listening socket, or -1 after a report that names the address and port.
int Listen(const Options& o) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(o.port));
  ::inet_pton(AF_INET, o.bindAddress.c_str(), &a.sin_addr);  // checked with the options
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::fprintf(stderr, "zorvel-sim: cannot make a socket: %s\n", std::strerror(errno));
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The system's longest queue (the kernel caps the value): a thousand runs
  // started at once all get their connection at once.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, INT_MAX) != 0) {
    std::fprintf(stderr, "zorvel-sim: cannot listen on %s:%d: %s\n", o.bindAddress.c_str(), o.port,
                 std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

int BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

void Answer(Session& s, const std::string& reply, const Options& o) {
  if (reply.empty()) return;
  s.pending += reply;
  s.answerAt = Clock::now() + std::chrono::milliseconds(o.answerDelayMs);
  s.closeAfterSend = o.closeAfterAnswer;
}

bool WritePortFile(const std::string& path, int port) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  bool written = file && std::fprintf(file, "%d\n", port) > 0;
  if (file && std::fclose(file) != 0) written = false;
  if (!written)
    std::fprintf(stderr, "zorvel-sim: cannot write the port to %s: %s\n", path.c_str(),
                 std::strerror(errno));
  return written;
}

int PollTimeout(const std::list<Session>& sessions) {
  int timeout = -1;
  for (const Session& s : sessions) {
    if (s.pending.empty()) continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(s.answerAt - Clock::now());
    int ms = left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
    if (timeout < 0 || ms < timeout) timeout = ms;
  }
  return timeout;
}

// False after a report, when the trace file cannot be opened.
bool StartTrace(const Options& o) {
  if (o.traceFile.empty()) return true;
  if (!rtl::trace::Start(o.traceFile)) {
    std::fprintf(stderr, "zorvel-sim: cannot open the trace file %s: %s\n", o.traceFile.c_str(),
                 std::strerror(errno));
    return false;
  }
  rtl::trace::Hide(o.password);
  return true;
}

// SIGINT and SIGTERM end the loop (and close every session); a client that
// goes away never ends the process.
void InstallSignalHandlers() {
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// Takes one waiting connection: a new session with its greeting, or the
// refusal when all places are taken. True when a session began.
bool AcceptOne(int listener, std::list<Session>& sessions, const Options& o) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd < 0) return false;
  if (rtl::trace::On())
    rtl::trace::Event(TraceName(fd, "accepted from ") + ::inet_ntoa(peer.sin_addr) + " port " +
                      std::to_string(ntohs(peer.sin_port)));
  if (static_cast<int>(sessions.size()) >= o.maxUsers) {
    rtl::trace::Event(TraceName(fd, "refused: too many users"));
    SendAll(fd, Device::Refusal());
    ::close(fd);
    return false;
  }
  sessions.push_back(Session{fd, Device(o), {}, {}, false});
  SendAll(fd, sessions.back().device.Greeting());
  return true;
}

// Reads what the client sent and answers it; false when the client is gone.
bool ReadFromClient(Session& s, const Options& o) {
  char buffer[4096];
  ssize_t got = ::recv(s.fd, buffer, sizeof buffer, 0);
  if (got <= 0) {
    rtl::trace::Event(TraceName(
        s.fd, got == 0 ? "closed by the client" : "broken: " + std::string(std::strerror(errno))));
    return false;
  }
  std::string_view received(buffer, static_cast<std::size_t>(got));
  rtl::trace::Data(TraceName(s.fd, "recv"), received);
  Answer(s, s.device.Receive(received), o);
  return true;
}

// One session's turn after a poll: its input, then a held answer that is due.
// False when the session has ended.
bool Advance(Session& s, short revents, const Options& o) {
  if ((revents & (POLLIN | POLLHUP | POLLERR)) && !ReadFromClient(s, o)) return false;
  if (s.pending.empty() || Clock::now() < s.answerAt) return true;
  SendAll(s.fd, s.pending);
  s.pending.clear();
  return !s.closeAfterSend;
}

void ServeSessions(int listener, const Options& o) {
  std::list<Session> sessions;
  bool served = false;
  while (!g_stop && !(o.once && served && sessions.empty())) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const Session& s : sessions) fds.push_back({s.fd, POLLIN, 0});
    int n = ::poll(fds.data(), fds.size(), PollTimeout(sessions));
    if (n < 0 && errno != EINTR) break;

    if ((fds[0].revents & POLLIN) && AcceptOne(listener, sessions, o)) served = true;
    // A session accepted just now has no entry in fds: it is polled next time.
    std::size_t i = 1;
    for (auto it = sessions.begin(); it != sessions.end(); ++i) {
      short revents = i < fds.size() ? fds[i].revents : 0;
      if (Advance(*it, revents, o)) {
        ++it;
        continue;
      }
      rtl::trace::Event(TraceName(it->fd, "ends"));
      ::close(it->fd);
      it = sessions.erase(it);
    }
  }
  for (Session& s : sessions) ::close(s.fd);
}

}  // namespace

int Serve(const Options& o) {
  if (!StartTrace(o)) return 1;
  InstallSignalHandlers();
  int listener = Listen(o);
  if (listener < 0) return 1;
  int port = BoundPort(listener);
  if (!o.portFile.empty() && !WritePortFile(o.portFile, port)) {
    ::close(listener);
    return 1;
  }
  std::fprintf(stderr, "zorvel-sim: listening on %s:%d\n", o.bindAddress.c_str(), port);
  rtl::trace::Event("listening on " + o.bindAddress + " port " + std::to_string(port));
  ServeSessions(listener, o);
  ::close(listener);
  return 0;
}

}  // namespace zorvel
