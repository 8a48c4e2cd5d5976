/*
 * Hides secrets in trace text by searching for each of their byte forms: the raw Shift_JIS bytes,
 * their EUC-JP and JIS conversions, and the escaped text a trace line shows. Add sorts these forms
 * into three lists, and each form is a Pattern with a border table built once. Masked searches
 * bytes with the raw forms, and MaskLine searches a finished line with the line forms. Covered
 * collects the matches as byte ranges, and Replaced merges them and puts kHidden in their place.
 * NextStart skips quickly to the places where a form's first bytes occur, using SSE2, or AVX2 when
 * the processor has it.
 */
#include "platform/rtl/internal/TraceSecrets.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/internal/TraceText.h"

namespace rtl::trace::detail {
namespace {

// Bytes 0x80, 0xA0 and 0xF0-0xFF fit none of these three tests, so EachSjis rejects them.
bool IsSjisLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
bool IsSjisTrail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool IsHalfWidthKana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

// The JIS X 0208 row and cell bytes (0x21-0x7E) of a Shift_JIS pair.
std::pair<unsigned char, unsigned char> JisPair(unsigned char s1, unsigned char s2) {
  // For example, 0x81 0x40 gives adjust 1, row ((0x81-0x70)<<1)-1 = 0x21 and cell 0x40-0x1F =
  // 0x21, while 0x88 0x9F gives adjust 0, row 0x18<<1 = 0x30 and cell 0x9F-0x7E = 0x21.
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
  // A lead byte at the end, or one followed by a non-trail byte, fails the whole text after the
  // callbacks for earlier characters have already run, so callers discard their output on false.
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

Pattern::Pattern(std::string bytes) {
  auto table = std::make_shared<Table>();
  table->bytes = std::move(bytes);
  const std::string& b = table->bytes;
  std::vector<std::uint32_t>& fail = table->fail;
  fail.assign(b.size() + 1, 0);
  // fail[k] is the length of the longest proper border of the first k bytes, so "abab" gives
  // 0,0,0,1,2.
  for (std::size_t k = 1, border = 0; k < b.size(); ++k) {
    while (border > 0 && b[k] != b[border]) border = fail[border];
    if (b[k] == b[border]) ++border;
    fail[k + 1] = static_cast<std::uint32_t>(border);
  }
  FTable = std::move(table);
}

namespace {

// The text and a form's beginning, for sifting the places where the form
// could begin: its first two bytes and its byte `apart` further on.
struct Sieve {
  const unsigned char* p;
  const unsigned char* form;
  // reach = min(Size, kPrefixReach) and apart = reach - 1, so whole = n - apart is the first start
  // whose reach bytes would run past the text, and Begins must only be called below it.
  std::size_t reach, apart, whole;  // starts before `whole` have the whole beginning in the text

  bool Begins(std::size_t s) const {
    for (std::size_t k = 0; k < reach; ++k)
      if (p[s + k] != form[k]) return false;
    return true;
  }
};

// Starts from `s` on, walked one by one.
std::size_t Walked(const Sieve& v, std::size_t s) {
  for (; s < v.whole; ++s)
    if (v.Begins(s)) return s;
  return v.whole;
}

// The first start from `s` on that begins the form, `whole` when none does:
// sixteen or thirty-two starts at a time sifted by the three bytes, those
// that pass compared in full.
#if defined(__x86_64__)
std::size_t Sift16(const Sieve& v, std::size_t s) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(v.form[0]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(v.form[1]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(v.form[v.apart]));
  // The furthest load ends at s + apart + 16, and the bound s + 16 <= n - apart keeps it inside
  // the text.
  for (; s + 16 <= v.whole; s += 16) {
    auto load = [&](std::size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.p + at));
    };
    __m128i both =
        _mm_and_si128(_mm_cmpeq_epi8(load(s), first), _mm_cmpeq_epi8(load(s + 1), second));
    auto sifted = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(both, _mm_cmpeq_epi8(load(s + v.apart), last))));
    // Bits are taken lowest first, so the first candidate that passes Begins is the earliest
    // start.
    for (; sifted != 0; sifted &= sifted - 1)
      if (std::size_t at = s + static_cast<std::size_t>(__builtin_ctz(sifted)); v.Begins(at))
        return at;
  }
  return Walked(v, s);
}

// The starts s..s+31 whose three bytes are the form's.
[[gnu::target("avx2")]] inline __m256i Sift32At(const Sieve& v, std::size_t s, __m256i first,
                                                __m256i second, __m256i last) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.p + s));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.p + s + 1));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.p + s + v.apart));
  return _mm256_and_si256(
      _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, second)),
      _mm256_cmpeq_epi8(c, last));
}

// Sixty-four starts a step, in two halves tested together: a step that
// finds nothing, nearly all of them, costs one branch.
[[gnu::target("avx2")]] std::size_t Sift32(const Sieve& v, std::size_t s) {
  const __m256i first = _mm256_set1_epi8(static_cast<char>(v.form[0]));
  const __m256i second = _mm256_set1_epi8(static_cast<char>(v.form[1]));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(v.form[v.apart]));
  // The same bound for 64 starts at a time; the last fewer than 64 go to Sift16.
  for (; s + 64 <= v.whole; s += 64) {
    const __m256i low = Sift32At(v, s, first, second, last);
    const __m256i high = Sift32At(v, s + 32, first, second, last);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any)) continue;
    std::uint64_t sifted = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))}
                               << 32;
    for (; sifted != 0; sifted &= sifted - 1)
      if (std::size_t at = s + static_cast<std::size_t>(__builtin_ctzll(sifted)); v.Begins(at))
        return at;
  }
  return Sift16(v, s);
}

std::size_t Sifted(const Sieve& v, std::size_t s) {
  // Sift32 is compiled for AVX2 whatever the build targets, so it is called only when the
  // processor reports AVX2; this test runs once.
  static const bool wide = CpuHasAvx2AndPopcnt();
  return wide ? Sift32(v, s) : Sift16(v, s);
}
#else
std::size_t Sifted(const Sieve& v, std::size_t s) {
  for (; s < v.whole; ++s)
    if (v.p[s] == v.form[0] && v.p[s + v.apart] == v.form[v.apart] && v.Begins(s)) return s;
  return v.whole;
}
#endif

}  // namespace

std::size_t Pattern::NextStart(const unsigned char* p, std::size_t from, std::size_t n) const {
  // Returns the first start from `from` on where the form's first reach bytes lie, or else
  // max(from, n - apart). Forms added by AddForm are never empty, so reach is at least 1.
  const std::size_t reach = std::min(Size(), kPrefixReach), apart = reach - 1;
  const auto* form = reinterpret_cast<const unsigned char*>(FTable->bytes.data());
  if (apart == 0) {
    const void* at = std::memchr(p + from, form[0], n - from);
    return at != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(at) - p) : n;
  }
  // With reach 3 and n 10: a `from` of 8 or 9 is returned at once, while a `from` of 0 sifts
  // starts 0-7 and returns 8 when none begins the form.
  if (n - from <= apart) return from;
  // Starts from n - apart on are walked by the automaton.
  return Sifted(Sieve{p, form, reach, apart, n - apart}, from);
}

// A pair is sent as its JIS bytes with the high bit set, so 0x81 0x40 becomes 0xA1 0xA1. A
// rejected text gives an empty string, which AddForm ignores.
std::string SjisToEuc(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 2);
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
  // An escape is written only when the set changes, and the text ends back in ASCII. Because of
  // this, an ASCII-only secret comes out unchanged, and AddForm drops it as a duplicate.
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

// Bytes that another list already holds are added as a copy of that Pattern instead of building a
// new table.
void Secrets::AddForm(std::vector<Pattern>& forms, std::string bytes) {
  if (bytes.empty()) return;
  for (const Pattern& form : forms)
    if (form.Bytes() == bytes) return;
  for (const std::vector<Pattern>* others : {&FRawForms, &FConvertedForms, &FLineForms})
    for (const Pattern& form : *others)
      if (form.Bytes() == bytes) return forms.push_back(form);
  forms.emplace_back(std::move(bytes));
}

// Raw forms serve Masked, line forms serve MaskLine, and an empty or repeated secret changes
// nothing.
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
    // Records the index of the raw form whose bytes equal the secret.
    for (std::size_t j = 0; j < FRawForms.size(); ++j)
      if (FRawForms[j].Bytes() == secret) FConvertedAmongRaw.push_back(j);
  }
  AddForm(FLineForms, std::string(secret));
  // Escaped both with and without quotes, as Quoted and events write them.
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
    // Ranges that overlap or touch merge into one run. For example, [2,5), [4,8) and [8,9) in a
    // 10-byte text give text[0,2) + kHidden + text[9,10).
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

// Returns whether anything was hidden; if nothing was, the line is left as it is.
bool Secrets::MaskLine(std::string& line) const {
  Ranges ranges = Covered(FLineForms, line);
  if (ranges.empty()) return false;
  line = Replaced(line, ranges);
  return true;
}

}  // namespace rtl::trace::detail
