// A run recorded with VARDEX_TRACE and played back by zorvel-sim --replay:
// vardex prints the same bytes, ends the same way and at the same moment
// counted from the connect, whatever the device did in the field.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/DeviceExchange.h"
#include "tests/e2e/Replayer.h"
#include "tests/e2e/StreamPattern.h"
#include "tests/support/FirstDifference.h"
#include "tests/support/SecretSearch.h"
#include "tests/support/Simulator.h"
#include "tests/support/Sjis.h"
#include "tests/support/TempFolder.h"

namespace {

using e2e::DeviceSession;
using e2e::EndedCleanly;
using e2e::FakeDevice;
using testing_support::Encode;
using testing_support::ReadWholeFile;

// The password is another in the replay: the trace hides it, so any will do.
const std::string kReplayCommand = "*another#POR1";
// How far, in ms, the replay's end and block moments may be from the recorded ones, both counted
// from the connect.
constexpr long long kEndWindowMs = 100;

// One case of the table: recorded against a scripted device or zorvel-sim, then replayed, and the
// two runs compared.
struct Row {
  const char* name;
  FakeDevice::Script device;                   // the device recorded; none: zorvel-sim with simArgs
  std::vector<std::string> simArgs;            // as `device`'s stand-in
  std::vector<std::string> said;               // what the replay says at start, each a part of it
  // In Check, the replay's bytes must match exactly up to here; past it each byte is the recorded
  // one or '-'.
  std::size_t exactBytes = std::string::npos;  // past these, a byte may be the filler
  // Applied to the recorded trace before the replay reads it.
  std::function<void(std::string& trace)> edit;
  // Only then are block moments compared one by one in TimingMiss.
  bool sameBlocks = false;  // its blocks far enough apart to arrive as they were sent
};

struct Played {
  e2e::RunResult recorded, replayed;
  std::string recordedTrace, replayedTrace, said;
};

e2e::RunResult RunTraced(const std::string& port, const std::string& command,
                         const std::string& trace) {
  // The same bash and env launch as elsewhere, so the trace path is passed as a word and not as
  // script text.
  return e2e::RunProgram("/bin/bash",
                         {"-c", "exec env \"VARDEX_TRACE=$0\" \"$@\"", trace, VARDEX_BINARY,
                          "127.0.0.1", port, command},
                         e2e::RunOptions{e2e::StdoutTo::Pipe, {}, 15000});
}

e2e::RunResult Record(const Row& row, const std::string& trace) {
  if (!row.device) {
    // With no script, zorvel-sim stands in for the device and lives only as long as the recording
    // run.
    testing_support::Simulator sim(ZORVEL_SIM_BINARY, "127.0.0.1", row.simArgs);
    return RunTraced(std::to_string(sim.Port()), e2e::kCommand, trace);
  }
  FakeDevice device(row.device);
  e2e::RunResult run = RunTraced(device.Port(), e2e::kCommand, trace);
  device.Finish();
  return run;
}

// Records, reads the trace, applies any edit and writes it back, then replays. When the replayer
// gives no port it refused the trace, so no replay runs; `replayed` stays unrun and Check fails on
// it, showing what was said.
Played RoundTrip(const Row& row, const std::filesystem::path& folder) {
  Played p;
  const std::string recorded = (folder / "recorded").string();
  const std::string replayed = (folder / "replayed").string();
  p.recorded = Record(row, recorded);
  p.recordedTrace = ReadWholeFile(recorded);
  if (row.edit) {
    row.edit(p.recordedTrace);
    std::ofstream(recorded, std::ios::binary | std::ios::trunc) << p.recordedTrace;
  }
  e2e::Replayer replayer(recorded);
  if (replayer.Port() == 0) {
    p.said = replayer.Stop();
    return p;
  }
  // The replay uses a command with another password; the trace hides it.
  p.replayed = RunTraced(std::to_string(replayer.Port()), kReplayCommand, replayed);
  p.said = replayer.Stop();
  p.replayedTrace = ReadWholeFile(replayed);
  return p;
}

// How the run ended, as its trace says.
std::string Outcome(const std::string& trace) {
  // The first of these that the trace stamps is the outcome; a negative stamp counts as absent.
  for (const char* end : {"refusal found", "time limit", "the device closed"})
    if (e2e::StampOf(trace, end) >= 0) return end;
  return "no end";
}

// The device's end as the run saw it: a close, a reset, or none.
std::string DeviceEndOf(const std::string& trace) {
  for (const std::string& line : testing_support::Lines(trace)) {
    // A line is a stamp, a space and the event; the event is what follows the first space.
    std::string event = line.substr(line.find(' ') + 1);
    if (event.starts_with("close socket") || event.starts_with("recv failed") ||
        event.starts_with("recv: end"))
      return event;
  }
  return "none";
}

// The moment of each received block, from the connect.
std::vector<long long> BlockMoments(const std::string& trace) {
  // Moments are counted from the connect, so a replay that connected later still lines up.
  const long long connect = e2e::StampOf(trace, "connect outcome");
  std::vector<long long> moments;
  for (const std::string& line : testing_support::Lines(trace)) {
    auto blank = line.find(' ');
    if (line.compare(blank, 6, " recv ") == 0 && line.find(" bytes") != std::string::npos)
      moments.push_back(std::atoll(line.c_str()) - connect);
  }
  return moments;
}

long long EndFromConnect(const std::string& trace) {
  return e2e::StampOf(trace, "end, exit code") - e2e::StampOf(trace, "connect outcome");
}

void Answer(DeviceSession& d, const std::vector<std::string>& greeting,
            const std::vector<std::string>& answer, int pauseMs = 0) {
  for (const std::string& block : greeting) {
    d.Send(block);
    // Pauses between blocks but not after the last; blocks are compared by address, since two may
    // hold the same text.
    if (pauseMs > 0 && &block != &greeting.back()) d.Pause(pauseMs);
  }
  d.ReadCommand();
  for (const std::string& block : answer) {
    d.Send(block);
    if (pauseMs > 0 && &block != &answer.back()) d.Pause(pauseMs);
  }
}

FakeDevice::Script InEncoding(const char* charset) {
  return [charset](DeviceSession& d) {
    // The same greeting and answer text in each encoding.
    Answer(d, {Encode("ZORVEL-100 状態表示\r\n>", charset)},
           {Encode("稼働中: 正常 オンライン\r\n>", charset)});
    d.WaitForRunEnd();
  };
}

// The recorded trace with the last continued line of its answer left out,
// and the count the trace then ends with.
void DropLastContinued(std::string& trace) {
  std::size_t at = trace.rfind(" recv (continued): ");
  // The whole line, from the start after the previous newline to just past its own newline, is
  // erased.
  std::size_t from = trace.rfind('\n', at) + 1, to = trace.find('\n', at) + 1;
  trace.erase(from, to - from);
  // A count line is appended, so the replay meets a trace whose answer lacks bytes and which says
  // lines were left out.
  trace += "9999 1 trace lines could not be written at once and were left out\n";
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  // The reference points into `rows` and holds only until the next add, since push_back may move
  // the rows; `large` and `dropped` are set before any later add.
  auto add = [&rows](const char* name, FakeDevice::Script device) -> Row& {
    rows.push_back(Row{});
    rows.back().name = name;
    rows.back().device = std::move(device);
    return rows.back();
  };
  add("Shift_JIS", InEncoding("CP932"));
  add("JIS", InEncoding("ISO-2022-JP"));
  add("EUC-JP", InEncoding("EUC-JP"));
  // No script: the row is recorded against zorvel-sim with these words.
  add("EUC-JP from zorvel-sim", nullptr).simArgs = {"--encoding=euc", "--once"};
  const std::string jis = Encode("正常です\r\n>", "ISO-2022-JP");
  add("a JIS shift left open across blocks", [jis](DeviceSession& d) {
    // The encoded answer goes as its first 5 bytes, then the rest 150 ms later, so the two blocks
    // stay separate.
    Answer(d, {e2e::kGreeting}, {jis.substr(0, 5), jis.substr(5)}, 150);
    d.WaitForRunEnd();
  });
  add("the prompt in the second greeting block", [](DeviceSession& d) {
    Answer(d, {"ZORVEL-100 Ver 2.01\r\n", ">"}, {"POR1 OK\r\n>"}, 200);
    d.WaitForRunEnd();
  });
  add("\"Too\" split over two blocks", [](DeviceSession& d) {
    d.Send("503 To");
    d.Pause(150);
    d.Send("o many users.\r\n");
    d.WaitForRunEnd();
  });
  add("a silent device", [](DeviceSession& d) { d.WaitForRunEnd(); });
  add("a prompt and no answer", [](DeviceSession& d) {
    Answer(d, {e2e::kGreeting}, {});
    d.WaitForRunEnd();
  });
  add("an answer with gaps of 0.5 s", [](DeviceSession& d) {
    Answer(d, {e2e::kGreeting}, {"line 1\r\n", "line 2\r\n", "line 3\r\n>"}, 500);
    d.WaitForRunEnd();
  }).sameBlocks = true;
  add("the device closing mid-answer", [](DeviceSession& d) {
    Answer(d, {e2e::kGreeting}, {"POR1 O"});
    d.Pause(300);
    d.Close();
  });
  add("a reset after data", [](DeviceSession& d) {
    Answer(d, {e2e::kGreeting}, {"POR1 OK\r\n"});
    d.Pause(300);
    d.Reset();
  });
  Row& large = add("a 3 MiB answer", [](DeviceSession& d) {
    Answer(d, {e2e::kGreeting}, {});
    d.Flood(e2e::TextLines(), 3 << 20);
    d.WaitForRunEnd();
  });
  large.said = {"shown by their ends"};
  // A 3 MiB answer is checked exactly over its first 1 MiB only.
  large.exactBytes = 1 << 20;
  Row& dropped = add("a trace with dropped lines", [](DeviceSession& d) {
    Answer(d, {e2e::kGreeting}, {e2e::TextLines().Text(0, 3000)});
    d.WaitForRunEnd();
  });
  dropped.said = {"440 bytes of the block are missing", "lines were left out"};
  // Past 2560 bytes the replay may show filler where the dropped line was.
  dropped.exactBytes = 2560;
  dropped.edit = DropLastContinued;
  return rows;
}

// Where the replay's moments, counted from the connect, are more than the
// window off the recorded ones: its end, and each block where they stay apart.
std::string TimingMiss(const Row& row, const Played& p) {
  std::ostringstream miss;
  const long long recordedEnd = EndFromConnect(p.recordedTrace);
  const long long replayedEnd = EndFromConnect(p.replayedTrace);
  // With the end recorded at 1200 ms and replayed at 1320 ms, 120 > 100 and it counts as a miss.
  if (std::llabs(replayedEnd - recordedEnd) > kEndWindowMs)
    miss << "ended " << replayedEnd << " ms from the connect, recorded " << recordedEnd << " ms; ";
  if (!row.sameBlocks) return miss.str();
  std::vector<long long> recordedAt = BlockMoments(p.recordedTrace);
  std::vector<long long> replayedAt = BlockMoments(p.replayedTrace);
  // With another block count, moments cannot be paired, so only the count is reported.
  if (replayedAt.size() != recordedAt.size())
    return miss.str() + std::to_string(replayedAt.size()) + " blocks, recorded " +
           std::to_string(recordedAt.size());
  for (std::size_t i = 0; i < replayedAt.size(); ++i)
    if (std::llabs(replayedAt[i] - recordedAt[i]) > kEndWindowMs)
      miss << "block " << i << " at " << replayedAt[i] << " ms, recorded " << recordedAt[i] << "; ";
  return miss.str();
}

void Check(const Row& row, const Played& p) {
  SCOPED_TRACE(row.name);
  ASSERT_TRUE(EndedCleanly(p.recorded)) << "recording";
  ASSERT_TRUE(EndedCleanly(p.replayed)) << "replay; it said: " << p.said;
  const std::string& want = p.recorded.out;
  const std::string& got = p.replayed.out;
  if (row.exactBytes == std::string::npos) {
    EXPECT_EQ(got, want) << testing_support::FirstDifference(want, got);
  } else {
    // Equal sizes are asserted first, so `want[i]` below stays in range.
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got.substr(0, row.exactBytes), want.substr(0, row.exactBytes))
        << testing_support::FirstDifference(want.substr(0, row.exactBytes),
                                            got.substr(0, row.exactBytes));
    std::size_t i = row.exactBytes;
    while (i < got.size() && (got[i] == want[i] || got[i] == '-')) ++i;
    EXPECT_EQ(i, got.size()) << "past the exact part, the recorded bytes or the filler";
  }
  EXPECT_EQ(Outcome(p.replayedTrace), Outcome(p.recordedTrace));
  EXPECT_EQ(DeviceEndOf(p.replayedTrace), DeviceEndOf(p.recordedTrace));
  EXPECT_EQ(TimingMiss(row, p), "");
  for (const std::string& part : row.said)
    EXPECT_NE(p.said.find(part), std::string::npos) << "said: " << p.said;
  // A row that expects nothing said must get no replay notice at all.
  if (row.said.empty()) {
    EXPECT_EQ(p.said.find("replay of"), std::string::npos) << "said: " << p.said;
  }
  // Although the replay uses kReplayCommand, nothing may be said to differ.
  EXPECT_EQ(p.said.find("differs"), std::string::npos) << "said: " << p.said;
}

// Round trips run `atOnce` at a time; any that missed the timing runs once more alone, and only
// then are all rows checked.
void PlayTheTable(std::size_t atOnce) {
  const std::vector<Row> rows = Rows();
  testing_support::TempFolder scratch("vardex-replay");
  std::vector<Played> played(rows.size());
  auto roundTrip = [&](std::size_t i, const char* name) {
    std::filesystem::path folder = scratch.Path() / (std::to_string(i) + name);
    std::filesystem::create_directory(folder);
    played[i] = RoundTrip(rows[i], folder);
  };
  e2e::RunConcurrently(rows.size(), atOnce, [&](std::size_t i) {
    roundTrip(i, "");
    return e2e::Exchange{};
  });
  // A round trip that the machine's load held back past the window plays
  // once more, alone; a replay that keeps no time misses both.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!TimingMiss(rows[i], played[i]).empty()) roundTrip(i, ".again");
  for (std::size_t i = 0; i < rows.size(); ++i) Check(rows[i], played[i]);
}

// Threads that only compute, for as long as it lives.
class CpuLoops {
 public:
  explicit CpuLoops(int count) {
    for (int i = 0; i < count; ++i)
      FThreads.emplace_back([this] {
        std::uint64_t x = 1;
        while (!FStop.load(std::memory_order_relaxed)) x = x * 6364136223846793005u + 1;
        // The result is added to an atomic, so the loop's work is used.
        FSink += x;
      });
  }
  ~CpuLoops() {
    // The flag is set before the joins; without it the joins would never return.
    FStop = true;
    for (std::thread& t : FThreads) t.join();
  }
  CpuLoops(const CpuLoops&) = delete;
  CpuLoops& operator=(const CpuLoops&) = delete;

 private:
  std::atomic<bool> FStop{false};
  std::atomic<std::uint64_t> FSink{0};
  std::vector<std::thread> FThreads;
};

// Four round trips at a time.
TEST(Replay, ARecordedRunPlaysBackToTheSameOutputOutcomeAndEnd) { PlayTheTable(4); }

TEST(Replay, AndSoWithTwoCpuBoundLoopsBesideIt) {
  // Two busy threads run beside the table, with two round trips at a time.
  CpuLoops loops(2);
  PlayTheTable(2);
}

}  // namespace
