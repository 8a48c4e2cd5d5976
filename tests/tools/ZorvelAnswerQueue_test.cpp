/*
 * Tests AnswerQueue against a fixed time origin. Add queues an answer with its due moment, and
 * Release at a moment makes the due answers sendable. TakeAll then drains Sendable in small pieces
 * through Consume, the way partial socket sends would. The checks cover release timing and order,
 * NextDue, byte integrity over thousands of answers, and a Footprint that drops to zero once
 * everything is taken.
 */
#include "tools/zorvel-sim/AnswerQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::chrono::milliseconds;
using zorvel::AnswerQueue;
using zorvel::Clock;

// A default time point serves as the origin, since only offsets from it matter.
const Clock::time_point t0{};

// Takes everything sendable, a piece at a time, as short sends would.
std::string TakeAll(AnswerQueue& q, std::size_t piece = 7) {
  std::string out;
  while (q.HasSendable()) {
    // substr clamps to what is left, so the last piece may be short; Consume gets exactly the
    // count taken, so no byte is skipped or repeated.
    std::string_view bytes = q.Sendable().substr(0, piece);
    out += bytes;
    q.Consume(bytes.size());
  }
  return out;
}

TEST(ZorvelAnswerQueue, EachAnswerBecomesSendableAtItsOwnMomentInItsOrder) {
  AnswerQueue q;
  q.Add("first", t0 + milliseconds(500));
  q.Add("second", t0 + milliseconds(800));
  q.Add("third", t0 + milliseconds(1100));
  struct Step {
    int atMs;
    std::string sent;
  } steps[] = {{0, ""}, {499, ""}, {500, "first"}, {900, "second"}, {5000, "third"}};
  for (const Step& s : steps) {
    q.Release(t0 + milliseconds(s.atMs));
    EXPECT_EQ(TakeAll(q), s.sent) << s.atMs << " ms";
  }
  EXPECT_TRUE(q.Empty());
  EXPECT_FALSE(q.NextDue());
}

TEST(ZorvelAnswerQueue, NamesTheNextDueMomentWhileAnswersAreHeld) {
  AnswerQueue q;
  q.Add("a", t0 + milliseconds(300));
  q.Add("b", t0 + milliseconds(600));
  EXPECT_EQ(q.NextDue(), t0 + milliseconds(300));
  q.Release(t0 + milliseconds(300));
  EXPECT_EQ(q.NextDue(), t0 + milliseconds(600));
}

TEST(ZorvelAnswerQueue, KeepsEveryByteAcrossPiecesAndPartialSends) {
  AnswerQueue q;
  std::string all;
  for (int i = 0; i < 3000; ++i) {
    std::string answer = "POR" + std::to_string(i) + " OK\r\n>";
    all += answer;
    q.Add(answer, t0);
  }
  q.Release(t0);
  // Pieces of 1000 split answers across piece boundaries, so joins inside an answer are checked
  // too.
  EXPECT_EQ(TakeAll(q, 1000), all);
  EXPECT_TRUE(q.Empty());
}

TEST(ZorvelAnswerQueue, ItsFootprintFollowsWhatItHoldsAndFallsToNothingWhenDrained) {
  AnswerQueue q;
  const std::string answer(100, 'x');
  for (int i = 0; i < 10000; ++i) q.Add(answer, t0 + milliseconds(i));  // each its own moment
  const std::size_t held = 10000 * answer.size();
  EXPECT_GE(q.Footprint(), held);
  // The queue holds 10000 × 100 = 1,000,000 bytes of answers, so the footprint must fall between
  // 1,000,000 and 2,000,000.
  EXPECT_LE(q.Footprint(), held * 2) << "bookkeeping dwarfs the answers";
  q.Release(t0 + milliseconds(10000));
  TakeAll(q, 4096);
  EXPECT_EQ(q.Footprint(), 0u);
}

}  // namespace
