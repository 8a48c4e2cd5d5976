// What went over the wire, as trace lines. Internal to the run-time library.
//
// Each stream (an event name: "send", "recv", "fd 5 recv") is searched as
// one text, block after block, for every form of every secret. A block's
// line comes out at once, all of it but the end that could still begin a
// secret: those bytes (never more than the longest form less one, and never
// more than kMostHeld) wait for the next block of the stream, so a secret
// split over blocks is found whole, and nothing waits longer than it has to.
// When the program converted a block, its converted text is a stream of its
// own, searched as well, and each hides the other: a block whose raw bytes
// hold part of a secret has its converted text left out, and one whose
// converted text does has its raw bytes left out (they are the secret in
// another form). While the other side's end could still begin a secret, a
// block's lines wait for the next block (never more than kMostWaiting
// blocks' lines: past that the oldest are left out); lines left out show as
// one "(not shown)" line, however many blocks they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/internal/TraceSecrets.h"
#include "platform/rtl/internal/TraceWhole.h"

namespace rtl::trace::detail {

// A line of the trace before its timestamp, or the lines of a block shown
// in several, joined by '\n' (nothing else in a line is a raw '\n'): each
// goes out as a line of its own under the block's timestamp. The part
// [countFrom, countTo) of the first is the byte count (" 7 bytes"): when
// something in the finished line turns out to read as a secret, the count
// goes with it.
struct Line {
  std::string text;
  std::size_t countFrom = std::string::npos, countTo = std::string::npos;
  long long at = -1;  // the moment of its block (ms since start), -1 for now
};

// What a stream shows of itself now: bytes and kHidden, in order.
struct Shown {
  std::vector<std::string_view> pieces;
  std::size_t size = 0;
  bool masked = false;
  void Add(std::string_view piece) {
    if (piece.empty()) return;
    pieces.push_back(piece);
    size += piece.size();
  }
};

class Streams {
 public:
  explicit Streams(const Secrets& secrets) : FSecrets(secrets) {}

  // A block of `event`'s stream at `at` ms, and what the program made of it
  // (the same bytes when it changed nothing). Appends the lines due now to
  // `lines`.
  void Block(std::string_view event, std::string_view raw, std::string_view converted,
             std::vector<Line>& lines, long long at = -1);
  // The stream ended: what it holds comes out, its held ends hidden (they
  // begin a secret).
  void End(std::string_view event, std::vector<Line>& lines);
  void EndAll(std::vector<Line>& lines);

 private:
  // One text of a stream: the raw bytes or the converted text.
  struct Side {
    std::string held;   // the end not shown yet: it may begin a secret
    Ranges heldHidden;  // what of it a secret covers; [0, 0) for bytes left out before it
    std::size_t heldOtherFrom = 0;      // where the other side's text of its first block starts
    std::vector<std::uint32_t> states;  // one per form
    std::size_t walked = 0;             // bytes of this side so far
    std::size_t undecidedFrom = 0;      // from here on a secret may still begin
    bool Idle() const { return held.empty() && heldHidden.empty(); }
  };
  // A block's lines of one side, until the other side has ruled out a
  // secret in that block's text there.
  struct Waiting {
    bool raw;
    std::vector<Line> lines;
    long long at;
    std::size_t otherFrom, otherTo;  // the other side's text they depend on
    bool hidden = false;
  };
  struct Stream {
    Side raw, converted;
    std::vector<Waiting> waiting;                     // in the order they go out
    bool rawHiding = false, convertedHiding = false;  // the last line of the side was "(not shown)"
    Ranges rawFound,
        convertedFound;  // the latest secrets found on each side, for the lines that wait
  };
  struct Pass;

  Pass Walk(const Side& side, const std::vector<Pattern>& forms, std::string_view block) const;
  static Shown ShownOf(const Side& side, const Pass& pass);
  static void Keep(Side& side, const Pass& pass, std::size_t otherFrom);
  void Flush(std::string_view event, Stream& s, bool ending, std::vector<Line>& lines) const;

  const Secrets& FSecrets;
  std::map<std::string, Stream, std::less<>> FStreams;
  WholeBudget FWhole;
};

// Blocks whose lines may wait at once in a stream.
inline constexpr std::size_t kMostWaiting = 16;
// At most this many bytes of a stream wait for the next block; past it the
// oldest are left out (hidden, never shown).
inline constexpr std::size_t kMostHeld = 4096;
// Shown bytes up to kWholeLimit are shown whole, kLineBytes to a line (the
// first with the count, the rest "(continued)"); past it only the first and
// last kShownEnd, in one line. Each line stays under 4096 bytes.
inline constexpr std::size_t kWholeLimit = 4096;
inline constexpr std::size_t kLineBytes = 512;
inline constexpr std::size_t kShownEnd = 256;

// The data lines of `shown`: `event`, the count unless something was hidden
// (a count would tell a secret's length), the hex and the escaped text;
// `whole`: all of it in lines of kLineBytes, however long. A block's lines
// come as one Line.
void DataLines(std::string_view event, const Shown& shown, std::vector<Line>& lines,
               bool whole = false);

}  // namespace rtl::trace::detail
