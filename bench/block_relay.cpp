// The least a program can do to pass a device's answer to its standard
// output: the floor under vardex's block -> reader figures.
//
//   block_relay ADDRESS PORT COMMAND
//
// Connects, waits for the prompt ('>'), sends COMMAND and CR, then hands on
// each piece of the answer as it comes, with one write, until the device
// hangs up. Blocking calls only, no conversion, no event loop: what is left
// of a block's way to the reader is the kernel's (socket, then a pipe or a
// terminal). Exit code 0 at the device's end, 1 on any failure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool SendAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads into `buffer`: the count, 0 at the device's end, -1 on failure.
ssize_t Receive(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int Connect(const char* address, const char* port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
  if (::inet_pton(AF_INET, address, &to.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One buffer for the prompt and the answer: the answer lands in memory the
// prompt has touched, so no first touch of a page is on the block's way.
char g_buffer[4096];

bool AwaitPrompt(int device) {
  for (;;) {
    const ssize_t n = Receive(device, g_buffer, sizeof g_buffer);
    if (n <= 0) return false;
    if (std::memchr(g_buffer, '>', static_cast<std::size_t>(n))) return true;
  }
}

// Every piece of the answer to standard output, as it comes.
bool Relay(int device) {
  for (;;) {
    const ssize_t n = Receive(device, g_buffer, sizeof g_buffer);
    if (n == 0) return true;
    if (n < 0 || !WriteAll(STDOUT_FILENO, g_buffer, static_cast<std::size_t>(n))) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  const int device = Connect(argv[1], argv[2]);
  if (device < 0) return 1;
  const std::string command = std::string(argv[3]) + "\r";
  const bool relayed =
      AwaitPrompt(device) && SendAll(device, command.data(), command.size()) && Relay(device);
  ::close(device);
  return relayed ? 0 : 1;
}
