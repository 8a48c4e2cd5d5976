#include "platform/rtl/internal/TraceText.h"

namespace rtl::trace::detail {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

// Written a piece at a time into a buffer on the stack, then appended: no
// room in `out` is filled twice, nor taken beyond what is written.
constexpr std::size_t kPiece = 1024;

void AppendEscaped(std::string& out, std::string_view bytes, bool quote) {
  out.reserve(out.size() + bytes.size());
  char piece[kPiece];
  char* to = piece;
  auto pair = [&](char second) {
    *to++ = '\\';
    *to++ = second;
  };
  for (unsigned char b : bytes) {
    if (to > piece + kPiece - 4) {  // room for the longest escape
      out.append(piece, static_cast<std::size_t>(to - piece));
      to = piece;
    }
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
  out.append(piece, static_cast<std::size_t>(to - piece));
}

void AppendHex(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + 3 * bytes.size());
  char piece[kPiece];
  char* to = piece;
  for (unsigned char b : bytes) {
    if (to > piece + kPiece - 3) {
      out.append(piece, static_cast<std::size_t>(to - piece));
      to = piece;
    }
    *to++ = ' ';
    *to++ = kDigits[b >> 4];
    *to++ = kDigits[b & 15];
  }
  out.append(piece, static_cast<std::size_t>(to - piece));
}

}  // namespace rtl::trace::detail
