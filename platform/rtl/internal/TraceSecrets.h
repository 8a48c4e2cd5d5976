// The bytes the trace must never show in any form (a password), and how it
// finds them. Internal to the run-time library.
//
// Every form is looked for with one automaton (Knuth-Morris-Pratt, its
// failure table built once when the secret is added), which walks a text
// once and carries its state from one block of a stream to the next. While
// nothing of a form has begun it skips, sixteen bytes a step, to the next
// place where the form's first byte stands with its byte kPrefixReach - 1
// further on (or its last, when shorter) at the right distance: text full
// of the form's first byte costs little more than text without it, each
// place found costs at most kPrefixReach steps more, and the work per byte
// does not grow with the secret's length.
#pragma once

#include <string.h>
#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rtl::trace::detail {

inline constexpr std::string_view kHidden = "****";

// How far apart the two bytes of a form's beginning that the skip looks for
// may stand, at most.
inline constexpr std::size_t kPrefixReach = 32;

// One byte string looked for in a stream.
class Pattern {
 public:
  explicit Pattern(std::string bytes);
  std::size_t Size() const { return FTable->bytes.size(); }
  std::string_view Bytes() const { return FTable->bytes; }

  // Walks `data` on from `state` (the length of the form's longest
  // beginning that ends the text walked so far) and calls found(end) for
  // every whole form ending at data[end - 1]; returns the state after it.
  template <class Found>
  std::uint32_t Scan(std::string_view data, std::uint32_t state, Found&& found) const;

 private:
  struct Table {
    std::string bytes;
    std::vector<std::uint32_t> fail;  // [k]: the longest proper border of the first k bytes
  };
  // Shared by the copies: a form used in several searches is built once.
  std::shared_ptr<const Table> FTable;

  // The first s from `from` on where a form could begin: its first byte at
  // s and its byte `reach - 1` further on; or where too little is left to tell.
  std::size_t NextStart(const unsigned char* p, std::size_t from, std::size_t n) const;
};

// Half-open ranges of a text that a secret covers.
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

class Secrets {
 public:
  // An empty secret is none.
  void Add(std::string_view secret);
  bool Empty() const { return FSecrets.empty(); }

  // The forms looked for in the raw bytes of a stream: each secret, and for
  // one in Shift_JIS its EUC-JP and JIS forms (what a device echoing it in
  // those encodings sends).
  const std::vector<Pattern>& RawForms() const { return FRawForms; }
  // The forms looked for in what the program converted: each secret.
  const std::vector<Pattern>& ConvertedForms() const { return FConvertedForms; }
  // For each converted form, the index of the same form among the raw ones.
  const std::vector<std::size_t>& ConvertedAmongRaw() const { return FConvertedAmongRaw; }

  // `text` with every raw form of a secret in it replaced by kHidden.
  std::string Masked(std::string_view text) const;
  // `line` as written (timestamp, words, counts, hex, escapes: all of it)
  // with every secret and every escaped form of one replaced by kHidden;
  // false when nothing was.
  bool MaskLine(std::string& line) const;

 private:
  // Adds `bytes` to `forms` unless it is there; a form another search has
  // already is shared with it.
  void AddForm(std::vector<Pattern>& forms, std::string bytes);

  std::vector<std::string> FSecrets;
  std::vector<Pattern> FRawForms, FConvertedForms, FLineForms;
  std::vector<std::size_t> FConvertedAmongRaw;
};

// `text` with `ranges` (sorted by start, possibly overlapping) replaced by
// one kHidden each run of them.
std::string Replaced(std::string_view text, const Ranges& ranges);
// The ranges that `forms` cover in `text`, sorted by start.
Ranges Covered(const std::vector<Pattern>& forms, std::string_view text);

// The Shift_JIS text in EUC-JP and in JIS (ISO-2022-JP with half-width
// katakana after ESC ( I); empty when it is not Shift_JIS that converts.
std::string SjisToEuc(std::string_view sjis);
std::string SjisToJis(std::string_view sjis);

template <class Found>
std::uint32_t Pattern::Scan(std::string_view data, std::uint32_t state, Found&& found) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(FTable->bytes.data());
  const std::uint32_t* fail = FTable->fail.data();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size(), m = FTable->bytes.size();
  std::size_t i = 0;
  std::uint32_t k = state;
  while (i < n) {
    if (k == 0) {
      i = NextStart(p, i, n);
      if (i == n) break;
    }
    const unsigned char c = p[i++];
    while (k > 0 && bytes[k] != c) k = fail[k];
    if (bytes[k] == c) ++k;
    if (k == m) {
      found(i);
      k = fail[m];
    }
  }
  return k;
}

}  // namespace rtl::trace::detail
