// The cursor of a walk through one block: where it reads, where it writes,
// where the text ends, and how removals pull that end in. It decides nothing
// about encodings; the walk's steps and runs do.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>

#include "socket/kanji/KanjiBytes.h"

namespace RezUrav::Kanji {

// Where a run got to in the block and in the result. The runs take and give
// positions by value, so that the walk's own can stay in registers.
struct Positions {
  std::size_t read;
  std::size_t written;
};

// The walk reads the block where it lies and writes what it keeps to the
// result, so removing bytes costs nothing: it moves nothing, the read position
// just skips them (moving the rest of the block forward at each removal would
// take quadratic time on text with a shift every few bytes). What a removal
// would cut off is kept out by pulling in `end`, where the walk stops. A 0x80
// that loses bit 7 is a NUL in the result, which ends there, while the walk
// goes on behind it for the shifts it may still meet; `resultEnd` keeps where.
// An ESC in JIS clears bit 7 of the two bytes behind it before the walk gets
// there; they are read so until `clearedEnd`.
//
// A first byte of a pair whose partner would be at `end` (the block ended, or
// a removal cut the text there) is left as it is and the walk ends: nothing at
// or behind `end` is taken as its partner, and nothing outside the block and
// the result is read or written.
//
// Bulk steps store sixteen bytes and advance by as many as they made; the
// rest is overwritten later or cut off. The result has room for that, as
// writing never passes reading and a store happens only with sixteen bytes
// left to read.
class WorkingText {
 public:
  WorkingText(const Byte* in, std::size_t size, Byte* out) : in_(in), out_(out), end_(size) {}

  bool More() const { return read_ < end_; }
  std::size_t Read() const { return read_; }
  std::size_t End() const { return end_; }
  bool InCleared() const { return read_ < clearedEnd_; }
  Byte At(std::size_t i) const { return i < clearedEnd_ ? in_[i] & kLow7 : in_[i]; }
  std::size_t ResultLength() const { return resultEnd_ < write_ ? resultEnd_ : write_; }

  void Keep(Byte b) {
    if (b == kNul && resultEnd_ == kNone) resultEnd_ = write_;
    out_[write_++] = b;
    ++read_;
  }
  void KeepPair(int j1, int j2) {
    PutSjisPair(j1, j2, out_ + write_);
    write_ += 2;
    read_ += 2;
  }

  // Drops n bytes; the text then ends at the next LF, which goes too.
  void RemoveCuttingAtLf(std::size_t n) {
    read_ += n;
    CutAt(NextLf());
  }
  // Drops n bytes; nothing else changes.
  void Remove(std::size_t n) { read_ += n; }
  // Drops the byte at the read position; the text then ends behind the next LF.
  void RemoveCuttingBehindLf() {
    ++read_;
    const std::size_t lf = NextLf();
    if (lf < end_) end_ = lf + 1;
  }

  // Clears bit 7 of the byte at i, the next one behind the cleared bytes and
  // before `end`; a NUL made so ends the text there.
  Byte ClearHighBitAhead(std::size_t i) {
    if (i + 1 > clearedEnd_) clearedEnd_ = i + 1;
    const Byte b = At(i);
    if (b == kNul) CutAt(i);
    if (b == kLf && i < lf_) lf_ = i;
    return b;
  }

  // For the runs, which work on local copies of the positions (writes to the
  // result cannot alias those) and hand them back when they stop. They never
  // read cleared bytes: the walk calls them only outside those.
  const Byte* In() const { return in_; }
  Byte* Out() const { return out_; }
  Positions Where() const { return {read_, write_}; }
  void MoveTo(Positions at) {
    read_ = at.read;
    write_ = at.written;
  }
  void CutAt(std::size_t i) {
    if (i < end_) end_ = i;
  }
  // A run removed the SS2 at r: the text ends behind the next LF. Returns the
  // end.
  std::size_t RemoveCuttingBehindLfAt(std::size_t r) {
    read_ = r;
    RemoveCuttingBehindLf();
    return end_;
  }
  // A run removed a shift in front of r: the text ends at the first LF at or
  // behind r. Takes the end the run holds and returns the new one. Shifts
  // come every few bytes in some text, so nothing is stored or read again
  // that need not be: the read position only when the LF must be looked for.
  std::size_t CutAtLfFrom(std::size_t r, std::size_t end) {
    if (lf_ == kNone || lf_ < r) {
      read_ = r;
      NextLf();
    }
    if (lf_ < end) end = end_ = lf_;
    return end;
  }

  // Bytes [0, n) hold no LF, as read (detection passed them): the search for
  // one starts behind them.
  void KnowNoLfBefore(std::size_t n) { lfFree_ = n; }

  // The first LF at or behind the read position, or `end`. The answer is
  // kept until the walk passes it, so cutting at every other byte of a long
  // line still reads the line once.
  std::size_t NextLf() {
    if (lf_ != kNone && lf_ >= read_) return lf_;
    std::size_t from = read_;
    for (; from < clearedEnd_ && from < end_; ++from) {
      if (At(from) == kLf) return lf_ = from;
    }
    if (from < lfFree_) from = lfFree_;  // past the cleared bytes, which it does not cover
    const void* lf = from < end_ ? std::memchr(in_ + from, kLf, end_ - from) : nullptr;
    return lf_ = lf ? static_cast<std::size_t>(static_cast<const Byte*>(lf) - in_) : end_;
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  const Byte* in_;
  Byte* out_;
  std::size_t read_ = 0;
  std::size_t write_ = 0;
  std::size_t end_;
  std::size_t clearedEnd_ = 0;
  std::size_t resultEnd_ = kNone;
  // No LF in [some position <= read_, lf_); stale once below read_, unknown
  // while kNone.
  std::size_t lf_ = kNone;
  std::size_t lfFree_ = 0;  // no LF as read in [0, lfFree_)
};

}  // namespace RezUrav::Kanji
