/*
 * Gives tests TCP endpoints on 127.0.0.1. LoopbackListener binds port 0 and reads back the port
 * the system picked. Its Accept waits with WaitReadable before calling accept4, so it never blocks
 * past its deadline. The free functions connect a client, find a free port, reset a connection and
 * send urgent data. Every socket made here is close-on-exec, so spawned programs do not inherit
 * it.
 */
#include "tests/support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/support/ReadWrite.h"

namespace testing_support {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

}  // namespace

LoopbackListener::LoopbackListener(int backlog)
    : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in a = Loopback(0);
  // An Fd holding -1 tests false, so a failed socket() throws here before bind is tried.
  if (!FFd || ::bind(FFd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(FFd.Get(), backlog) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  FPort = BoundPort(FFd.Get());
}

Fd LoopbackListener::Accept(SteadyClock::time_point deadline) {
  if (!WaitReadable(FFd.Get(), deadline)) return Fd();
  return Fd(::accept4(FFd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

Fd ConnectLoopback(int port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = Loopback(port);
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("loopback connect");
  return fd;
}

int UnusedLoopbackPort() {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = Loopback(0);
  ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  return BoundPort(fd.Get());
}

void ResetAndClose(Fd& fd) {
  // Linger on with a zero timeout makes the close that follows send a reset and drop unsent data,
  // instead of a graceful FIN.
  linger l{1, 0};
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  fd = Fd();
}

void SendUrgentByte(const Fd& fd, char byte) {
  if (::send(fd.Get(), &byte, 1, MSG_OOB) != 1)
    throw std::runtime_error(std::string("urgent send: ") + std::strerror(errno));
}

}  // namespace testing_support
