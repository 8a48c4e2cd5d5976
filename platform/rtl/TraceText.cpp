#include "platform/rtl/internal/TraceText.h"

namespace rtl::trace::detail {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

void AppendByteEscape(std::string& out, unsigned char b) {
  out += "\\x";
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view bytes, bool quote) {
  out.reserve(out.size() + bytes.size() * 2);
  for (unsigned char b : bytes) {
    switch (b) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += quote ? "\\\"" : "\"";
        break;
      default:
        if (b >= 0x20 && b < 0x7F)
          out += static_cast<char>(b);
        else
          AppendByteEscape(out, b);
    }
  }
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
