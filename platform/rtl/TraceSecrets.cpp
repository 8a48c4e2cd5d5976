#include "platform/rtl/internal/TraceSecrets.h"

#include <algorithm>
#include <cstring>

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

std::size_t Pattern::NextStart(const unsigned char* p, std::size_t from, std::size_t n) const {
  const std::size_t reach = std::min(FBytes.size(), kPrefixReach), apart = reach - 1;
  const auto* form = reinterpret_cast<const unsigned char*>(FBytes.data());
  if (apart == 0) {
    const void* at = std::memchr(p + from, form[0], n - from);
    return at != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(at) - p) : n;
  }
  if (n - from <= apart) return from;
  // Starts before `whole` have the form's whole beginning in the text; the
  // rest are walked. Sixteen starts at a time are sifted by three bytes of
  // it (its first two and the last within reach), and those that pass are
  // compared in full.
  const std::size_t whole = n - apart, second = 1;
  auto begins = [&](std::size_t s) {
    for (std::size_t k = 0; k < reach; ++k)
      if (p[s + k] != form[k]) return false;
    return true;
  };
  using Bytes16 = unsigned char __attribute__((vector_size(16)));
  using Halves = std::uint64_t __attribute__((vector_size(16)));
  const Bytes16 firsts = form[0] - Bytes16{}, seconds = form[second] - Bytes16{},
                lasts = form[apart] - Bytes16{};
  auto sift = [&](std::size_t at) {
    Bytes16 a, b, c;
    std::memcpy(&a, p + at, 16);
    std::memcpy(&b, p + at + second, 16);
    std::memcpy(&c, p + at + apart, 16);
    return reinterpret_cast<Bytes16>((a == firsts) & (b == seconds) & (c == lasts));
  };
  // The first start among the sixteen from `at` that `sifted` let through
  // and that begins the form; `whole` when none does.
  auto first = [&](std::size_t at, Bytes16 sifted) {
    auto halves = reinterpret_cast<Halves>(sifted);
    for (std::size_t h = 0; h < 2; ++h)
      for (std::uint64_t lanes = halves[h]; lanes != 0;) {
        auto bit = static_cast<std::size_t>(__builtin_ctzll(lanes));
        if (begins(at + 8 * h + bit / 8)) return at + 8 * h + bit / 8;
        lanes &= ~(std::uint64_t{0xFF} << (bit & ~std::size_t{7}));
      }
    return whole;
  };
  std::size_t s = from;
  for (; s + 64 <= whole; s += 64) {
    Bytes16 sifted[4] = {sift(s), sift(s + 16), sift(s + 32), sift(s + 48)};
    auto any = reinterpret_cast<Halves>(sifted[0] | sifted[1] | sifted[2] | sifted[3]);
    if ((any[0] | any[1]) == 0) continue;
    for (std::size_t q = 0; q < 4; ++q)
      if (std::size_t start = first(s + 16 * q, sifted[q]); start != whole) return start;
  }
  for (; s + 16 <= whole; s += 16)
    if (std::size_t start = first(s, sift(s)); start != whole) return start;
  for (; s < whole; ++s)
    if (begins(s)) return s;
  return whole;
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
  const std::size_t converted = FConvertedForms.size();
  AddForm(FConvertedForms, std::string(secret));
  if (FConvertedForms.size() > converted) {
    for (std::size_t j = 0; j < FRawForms.size(); ++j)
      if (FRawForms[j].Bytes() == secret) FConvertedAmongRaw.push_back(j);
  }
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
