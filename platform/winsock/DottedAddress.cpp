// inet_addr: a dotted IPv4 text, read whole. glibc's reader stops at the
// first blank and takes what came before it, so "127.0.0.1 junk" would
// connect somewhere; here any text that is not entirely a dotted address is
// all ones.
#include <cstdint>

#include "platform/winsock/Winsock.h"

namespace winsock {
namespace {

int DigitValue(char c, int base) {
  int value = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : 99;
  return value < base ? value : -1;
}

// One part: decimal, octal after a leading 0, hex after 0x; at most 32 bits.
// Moves `p` behind it; false when there is no number there.
bool ReadPart(const char*& p, std::uint64_t& value) {
  int base = 10;
  if (*p == '0') {
    base = 8;
    if (p[1] == 'x' || p[1] == 'X') {
      base = 16;
      p += 2;
      if (DigitValue(*p, 16) < 0) return false;
    }
  } else if (DigitValue(*p, 10) < 0) {
    return false;
  }
  value = 0;
  for (int d; (d = DigitValue(*p, base)) >= 0; ++p) {
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) return false;
  }
  return true;
}

}  // namespace

u_long inet_addr(const char* text) {
  if (text == nullptr) return INADDR_NONE;
  std::uint64_t parts[4];
  int count = 0;
  for (const char* p = text;; ++p) {
    if (count == 4 || !ReadPart(p, parts[count])) return INADDR_NONE;
    ++count;
    if (*p == '\0') break;
    if (*p != '.') return INADDR_NONE;
  }
  // a.b.c.d, a.b.c (c 16 bits), a.b (b 24 bits), a (32 bits): the last part
  // fills the rest, every other one is a byte.
  for (int i = 0; i < count - 1; ++i)
    if (parts[i] > 0xFF) return INADDR_NONE;
  const int lastBits = 8 * (5 - count);
  if (lastBits < 32 && parts[count - 1] >= (std::uint64_t{1} << lastBits)) return INADDR_NONE;
  std::uint32_t host = 0;
  for (int i = 0; i < count - 1; ++i) host |= static_cast<std::uint32_t>(parts[i]) << (24 - 8 * i);
  host |= static_cast<std::uint32_t>(parts[count - 1]);
  return htonl(host);
}

}  // namespace winsock
