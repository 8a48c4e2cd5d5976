// What went over the wire, as trace lines. Internal to the run-time library.
//
// Each stream (an event name: "send", "recv", "fd 5 recv") holds its blocks
// back while their end may begin a secret, so a secret split over blocks is
// still found whole; the blocks held come out as one line once the secret
// is complete or ruled out (or the stream ends). When a program converts
// what it received, the converted text is searched too, and the raw bytes of
// a secret in another form (an escape sequence inside it, another encoding)
// are not shown.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/internal/TraceSecrets.h"

namespace rtl::trace::detail {

class Streams {
 public:
  explicit Streams(const Secrets& secrets) : FSecrets(secrets) {}

  // A block of `event`'s stream, and what the program made of it (the same
  // bytes when it changed nothing). Appends the lines due now to `lines`.
  void Block(std::string_view event, std::string_view raw, std::string_view converted,
             std::vector<std::string>& lines);
  // The stream ended: what it holds comes out, an unfinished secret hidden.
  void End(std::string_view event, std::vector<std::string>& lines);
  void EndAll(std::vector<std::string>& lines);

 private:
  struct Held {
    std::string raw, converted;
    std::size_t blocks = 0;
    bool changed = false;  // some block's converted text differs from its bytes
  };
  std::string Shown(std::string_view text, bool hideEnd, bool& masked) const;
  void Emit(std::string_view event, const Held& held, bool hideEnd,
            std::vector<std::string>& lines) const;

  const Secrets& FSecrets;
  std::map<std::string, Held, std::less<>> FHeld;
};

// The data line: `event`, the count (unless bytes were hidden: a count would
// tell the secret's length), hex and escaped text; past kWholeLimit bytes
// only the first and last kShownEnd.
inline constexpr std::size_t kWholeLimit = 4096;
inline constexpr std::size_t kShownEnd = 512;
std::string DataLine(std::string_view event, std::string_view shown, bool masked,
                     std::size_t blocks);

}  // namespace rtl::trace::detail
