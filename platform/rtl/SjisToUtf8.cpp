#include "platform/rtl/SjisToUtf8.h"

#include <cstdint>

#include "cp932_utf8.h"

namespace rtl {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::uint32_t kReplacementEntry = 3u << 24 | 0xBDBFEFu;

// Writes the UTF-8 of a table entry (three bytes, of which its count are
// kept) at out; returns the end of what it kept.
char* Put(char* out, std::uint32_t entry) {
  out[0] = static_cast<char>(entry & 0xFF);
  out[1] = static_cast<char>((entry >> 8) & 0xFF);
  out[2] = static_cast<char>((entry >> 16) & 0xFF);
  return out + (entry >> 24);
}

}  // namespace

std::string SjisToUtf8::Convert(std::string_view piece) {
  std::string input = FPending;
  input.append(piece);
  FPending.clear();
  // Every byte of code page 932 needs at most 3 bytes of UTF-8 (2 for a pair).
  std::string out(input.size() * 3, '\0');
  char* dst = out.data();
  for (std::size_t i = 0; i < input.size();) {
    const auto b = static_cast<unsigned char>(input[i]);
    const std::uint32_t single = cp932::kSingle[b];
    if (single != cp932::kLead) {
      dst = Put(dst, single != 0 ? single : kReplacementEntry);
      ++i;
    } else if (i + 1 == input.size()) {  // its trail byte comes next time
      FPending.assign(1, input[i]);
      break;
    } else if (const std::uint32_t pair =
                   cp932::kPairs[cp932::kLeadRow[b]][static_cast<unsigned char>(input[i + 1])]) {
      dst = Put(dst, pair);
      i += 2;
    } else {  // the lead maps to nothing with this byte, which then stands alone
      dst = Put(dst, kReplacementEntry);
      ++i;
    }
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

void SjisToUtf8::Prepare() {
  // A character of every row of the pair table, and every single byte.
  std::string text;
  for (unsigned b = 0; b < 256; ++b) {
    text += static_cast<char>(b);
    if (cp932::kSingle[b] == cp932::kLead) text += '\x40';
  }
  SjisToUtf8 converter;
  volatile std::size_t size = converter.Convert(text).size();
  (void)size;
}

std::string SjisToUtf8::Finish() {
  std::string out;
  if (!FPending.empty()) out = kReplacement;
  FPending.clear();
  return out;
}

}  // namespace rtl
