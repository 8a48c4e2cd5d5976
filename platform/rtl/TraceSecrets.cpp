#include "platform/rtl/internal/TraceSecrets.h"

#include <algorithm>

#include "platform/rtl/internal/TraceText.h"

namespace rtl::trace::detail {
namespace {

void AddForm(std::vector<Pattern>& forms, std::string bytes) {
  if (bytes.empty()) return;
  for (const Pattern& form : forms)
    if (form.Bytes() == bytes) return;
  forms.emplace_back(std::move(bytes));
}

bool IsSjisLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
bool IsSjisTrail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool IsHalfWidthKana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

// The JIS X 0208 row and cell bytes (0x21-0x7E) of a Shift_JIS pair.
std::pair<unsigned char, unsigned char> JisPair(unsigned char s1, unsigned char s2) {
  const int adjust = s2 < 0x9F;
  const int rowOffset = s1 < 0xA0 ? 0x70 : 0xB0;
  const int cellOffset = adjust ? (s2 > 0x7F ? 0x20 : 0x1F) : 0x7E;
  return {static_cast<unsigned char>(((s1 - rowOffset) << 1) - adjust),
          static_cast<unsigned char>(s2 - cellOffset)};
}

// Calls ascii(b), kana(b) or pair(j1, j2) for each character; false on a
// byte that is not Shift_JIS this conversion knows.
template <class Ascii, class Kana, class Pair>
bool EachSjis(std::string_view sjis, Ascii ascii, Kana kana, Pair pair) {
  for (std::size_t i = 0; i < sjis.size(); ++i) {
    auto b = static_cast<unsigned char>(sjis[i]);
    if (b < 0x80) {
      ascii(b);
    } else if (IsHalfWidthKana(b)) {
      kana(b);
    } else if (IsSjisLead(b) && i + 1 < sjis.size() &&
               IsSjisTrail(static_cast<unsigned char>(sjis[i + 1]))) {
      auto [j1, j2] = JisPair(b, static_cast<unsigned char>(sjis[++i]));
      pair(j1, j2);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

Pattern::Pattern(std::string bytes) : FBytes(std::move(bytes)), FFail(FBytes.size() + 1, 0) {
  for (std::size_t k = 1, border = 0; k < FBytes.size(); ++k) {
    while (border > 0 && FBytes[k] != FBytes[border]) border = FFail[border];
    if (FBytes[k] == FBytes[border]) ++border;
    FFail[k + 1] = static_cast<std::uint32_t>(border);
  }
}

std::string SjisToEuc(std::string_view sjis) {
  std::string out;
  bool ok = EachSjis(
      sjis, [&](unsigned char b) { out += static_cast<char>(b); },
      [&](unsigned char b) {
        out += '\x8E';
        out += static_cast<char>(b);
      },
      [&](unsigned char j1, unsigned char j2) {
        out += static_cast<char>(j1 | 0x80);
        out += static_cast<char>(j2 | 0x80);
      });
  return ok ? out : std::string();
}

std::string SjisToJis(std::string_view sjis) {
  std::string out;
  char set = 'B';  // ASCII: ESC ( B; kanji: ESC $ B; katakana: ESC ( I
  bool kanji = false;
  auto designate = [&](bool toKanji, char toSet) {
    if (kanji == toKanji && set == toSet) return;
    out += toKanji ? "\x1B$" : "\x1B(";
    out += toSet;
    kanji = toKanji;
    set = toSet;
  };
  bool ok = EachSjis(
      sjis,
      [&](unsigned char b) {
        designate(false, 'B');
        out += static_cast<char>(b);
      },
      [&](unsigned char b) {
        designate(false, 'I');
        out += static_cast<char>(b & 0x7F);
      },
      [&](unsigned char j1, unsigned char j2) {
        designate(true, 'B');
        out += static_cast<char>(j1);
        out += static_cast<char>(j2);
      });
  designate(false, 'B');
  return ok ? out : std::string();
}

void Secrets::Add(std::string_view secret) {
  if (secret.empty()) return;
  if (std::find(FSecrets.begin(), FSecrets.end(), secret) != FSecrets.end()) return;
  FSecrets.emplace_back(secret);
  AddForm(FRawForms, std::string(secret));
  AddForm(FRawForms, SjisToEuc(secret));
  AddForm(FRawForms, SjisToJis(secret));
  AddForm(FConvertedForms, std::string(secret));
  AddForm(FLineForms, std::string(secret));
  for (bool quote : {true, false}) {
    std::string escaped;
    AppendEscaped(escaped, secret, quote);
    AddForm(FLineForms, std::move(escaped));
  }
}

Ranges Covered(const std::vector<Pattern>& forms, std::string_view text) {
  Ranges ranges;
  for (const Pattern& form : forms)
    form.Scan(text, 0, [&](std::size_t end) { ranges.emplace_back(end - form.Size(), end); });
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

std::string Replaced(std::string_view text, const Ranges& ranges) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < ranges.size();) {
    auto [from, to] = ranges[i];
    for (++i; i < ranges.size() && ranges[i].first <= to; ++i) to = std::max(to, ranges[i].second);
    out.append(text.substr(at, from - at));
    out += kHidden;
    at = to;
  }
  out.append(text.substr(at));
  return out;
}

std::string Secrets::Masked(std::string_view text) const {
  Ranges ranges = Covered(FRawForms, text);
  return ranges.empty() ? std::string(text) : Replaced(text, ranges);
}

bool Secrets::MaskLine(std::string& line) const {
  Ranges ranges = Covered(FLineForms, line);
  if (ranges.empty()) return false;
  line = Replaced(line, ranges);
  return true;
}

}  // namespace rtl::trace::detail
