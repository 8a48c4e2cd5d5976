#include "platform/rtl/internal/TraceText.h"

namespace rtl::trace::detail {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

void AppendEscaped(std::string& out, std::string_view bytes, bool quote) {
  // Written through a pointer into room for the longest escape of each
  // byte, then cut to what was written: a line costs no reallocation.
  std::size_t at = out.size();
  out.resize(at + 4 * bytes.size());
  char* to = out.data() + at;
  auto pair = [&](char second) {
    *to++ = '\\';
    *to++ = second;
  };
  for (unsigned char b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '\\' && (b != '"' || !quote)) {
      *to++ = static_cast<char>(b);
    } else if (b == '\r') {
      pair('r');
    } else if (b == '\n') {
      pair('n');
    } else if (b == '\t') {
      pair('t');
    } else if (b == '\\' || b == '"') {
      pair(static_cast<char>(b));
    } else {
      pair('x');
      *to++ = kDigits[b >> 4];
      *to++ = kDigits[b & 15];
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

void AppendHex(std::string& out, std::string_view bytes) {
  std::size_t at = out.size();
  out.resize(at + 3 * bytes.size());
  char* to = out.data() + at;
  for (unsigned char b : bytes) {
    *to++ = ' ';
    *to++ = kDigits[b >> 4];
    *to++ = kDigits[b & 15];
  }
}

}  // namespace rtl::trace::detail
