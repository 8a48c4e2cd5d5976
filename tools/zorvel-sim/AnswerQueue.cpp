/*
 * Keeps a session's unsent output as one byte stream in chunks of 4096 bytes, beside a list of
 * marks, each a due time and a byte count, in the same order. Add appends both bytes and a mark.
 * Release turns due marks into FSendable. Sendable and Consume then read and drop bytes from the
 * front, so the sendable bytes are always the oldest.
 */
#include "tools/zorvel-sim/AnswerQueue.h"

#include <algorithm>

namespace zorvel {
namespace {

constexpr std::size_t kChunk = 4096;

}  // namespace

void AnswerQueue::Add(std::string_view bytes, Clock::time_point due) {
  // Empty input adds no mark, so no mark ever has size zero.
  if (bytes.empty()) return;
  FBytes += bytes.size();
  // Answers due together share one mark: a flood of commands at one moment
  // costs no bookkeeping per command.
  if (!FHeld.empty() && FHeld.back().due == due)
    FHeld.back().size += bytes.size();
  else
    FHeld.push_back({due, bytes.size()});
  // The last chunk is filled before a new one opens: 5000 bytes into an empty queue make chunks of
  // 4096 and 904, and the next Add continues the 904-byte one.
  while (!bytes.empty()) {
    if (FChunks.empty() || FChunks.back().size() == kChunk) {
      FChunks.emplace_back();
      FChunks.back().reserve(kChunk);
    }
    std::string& last = FChunks.back();
    std::size_t take = std::min(bytes.size(), kChunk - last.size());
    last.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
}

void AnswerQueue::Release(Clock::time_point now) {
  // Stops at the first mark that is not yet due, so a later answer waits behind it even if its own
  // moment has passed.
  while (!FHeld.empty() && FHeld.front().due <= now) {
    FSendable += FHeld.front().size;
    FHeld.pop_front();
  }
}

std::string_view AnswerQueue::Sendable() const {
  if (FSendable == 0) return {};
  std::string_view front = FChunks.front();
  front.remove_prefix(FFront);
  // Only the rest of the front chunk is returned: with 5000 sendable bytes and FFront 0, the
  // caller gets 4096 and must Consume them before it sees the other 904.
  return front.substr(0, FSendable);
}

void AnswerQueue::Consume(std::size_t count) {
  // Counts beyond the sendable bytes are cut off, so held bytes are never dropped.
  count = std::min(count, FSendable);
  FSendable -= count;
  FBytes -= count;
  while (count > 0) {
    std::size_t left = FChunks.front().size() - FFront;
    std::size_t take = std::min(count, left);
    FFront += take;
    count -= take;
    // A fully sent front chunk is freed and FFront reset, so a drained queue holds no chunk and
    // Empty() becomes true.
    if (FFront == FChunks.front().size() && (FChunks.size() > 1 || FBytes == 0)) {
      FChunks.pop_front();
      FFront = 0;
    }
  }
}

std::optional<Clock::time_point> AnswerQueue::NextDue() const {
  if (FHeld.empty()) return std::nullopt;
  return FHeld.front().due;
}

std::size_t AnswerQueue::Footprint() const {
  // Each chunk counts at full capacity: one queued byte costs 4096 plus one mark.
  return FChunks.size() * kChunk + FHeld.size() * sizeof(Held);
}

}  // namespace zorvel
