/*
 * Makes and checks a long test pattern without storing it. PatternByte derives each byte from its
 * offset. SendPattern builds the pattern in 8 KiB blocks. PatternCheck keeps only an offset and
 * the first mismatch. ReadToEnd gathers what a peer sent until the stream ends or the deadline
 * passes.
 */
#include "tests/support/ByteStream.h"

#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/Clock.h"
#include "tests/support/FirstDifference.h"
#include "tests/support/ReadWrite.h"

namespace testing_support {
namespace {

constexpr std::size_t kWindow = 16;

}  // namespace

// Example: offset 250 gives 250, offset 251 gives 0 ^ 1 = 1, and offset 252 gives 1 ^ 1 = 0.
char PatternByte(std::uint64_t offset) {
  // A period of 251 x 256 bytes, which lines up with no block size.
  return static_cast<char>((offset % 251) ^ ((offset / 251) & 0xFF));
}

void SendPattern(int fd, std::uint64_t count) {
  char block[8192];
  std::uint64_t offset = 0;
  while (offset < count) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, count - offset));
    for (std::size_t i = 0; i < n; ++i) block[i] = PatternByte(offset + i);
    for (std::size_t sent = 0; sent < n;) {
      // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A short send is
      // resent from where it stopped.
      ssize_t k = ::send(fd, block + sent, n - sent, MSG_NOSIGNAL);
      if (k <= 0)
        throw std::runtime_error("pattern send failed at offset " + std::to_string(offset + sent));
      sent += static_cast<std::size_t>(k);
    }
    offset += n;
  }
}

void PatternCheck::Feed(const char* bytes, std::size_t count) {
  // Only the first mismatch is recorded. The offset still advances by the whole block, so later
  // feeds stay aligned.
  for (std::size_t i = 0; i < count && FMismatch.empty(); ++i) {
    if (bytes[i] == PatternByte(FOffset + i)) continue;
    std::string expected;
    for (std::size_t k = 0; k < kWindow; ++k) expected += PatternByte(FOffset + i + k);
    FMismatch = DifferenceAt(FOffset + i, expected, std::string_view(bytes + i, count - i));
  }
  FOffset += count;
}

StreamRead ReadToEnd(int fd, int timeoutMs) {
  StreamRead read;
  const auto deadline = AfterMs(timeoutMs);
  while (WaitReadable(fd, deadline)) {
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // A recv error and a deadline both return with ended still false. Only a zero-byte read marks
    // the end of the stream.
    if (n < 0) return read;
    if (n == 0) {
      read.ended = true;
      return read;
    }
    read.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return read;
}

}  // namespace testing_support
