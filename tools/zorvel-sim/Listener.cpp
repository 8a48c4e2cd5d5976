#include "tools/zorvel-sim/Listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "tools/zorvel-sim/Note.h"

namespace zorvel {

int Listen(const Options& o) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(o.port));
  ::inet_pton(AF_INET, o.bindAddress.c_str(), &a.sin_addr);  // checked with the options
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    NoteError("cannot make a socket", errno);
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The system's longest queue (the kernel caps the value): a thousand runs
  // started at once all get their connection at once, and connections beyond
  // the descriptor limit wait there.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, INT_MAX) != 0) {
    NoteError("cannot listen on " + o.bindAddress + ":" + std::to_string(o.port), errno);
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

Connection AcceptOne(int listener) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  Connection c;
  do {
    c.fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length,
                     SOCK_CLOEXEC | SOCK_NONBLOCK);
  } while (c.fd < 0 && errno == ECONNABORTED);  // one that gave up while queued
  if (c.fd >= 0)
    c.peer =
        std::string(::inet_ntoa(peer.sin_addr)) + " port " + std::to_string(ntohs(peer.sin_port));
  return c;
}

bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace zorvel
