/*
 * Binds a listener to an ephemeral loopback port and accepts with a deadline; each connection
 * sends all its bytes or reads until a count is reached, retrying on EINTR.
 */
#include "bench/support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace bench {

bool Connection::Send(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = ::send(fd_.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool Connection::ReadAtLeast(std::size_t count, std::string& got, Clock::time_point deadline) {
  while (got.size() < count) {
    if (!WaitReadable(fd_.Get(), deadline)) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Whole chunks are appended, so got can end up longer than count.
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

Listener::Listener(int backlog) {
  fd_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd_ || ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_.Get(), backlog) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  // The address was bound with port zero, so the kernel chose the port and getsockname reports it.
  socklen_t size = sizeof address;
  ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
}

std::optional<Connection> Listener::Accept(Clock::time_point deadline) {
  if (!WaitReadable(fd_.Get(), deadline)) return std::nullopt;
  Fd accepted(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  // A failed accept4 yields a negative descriptor, which leaves the Fd empty, so no connection is
  // returned.
  if (!accepted) return std::nullopt;
  return Connection(std::move(accepted));
}

}  // namespace bench
