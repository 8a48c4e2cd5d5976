/*
 * Turns the lines of a trace into the Recording of one run. ReadTrace splits the text, cuts it at
 * each "start " line and, going from the last run back, hands the first run that holds a
 * successful connect to a Builder. The Builder walks that run's lines once, sorting each into a
 * received block, the single command sent, or a plain event that may mark the connect, the
 * device's end or the run's end. Finish then places each block in the greeting or the answer and
 * makes every time relative to the connect or the send.
 */
#include "tools/zorvel-sim/TraceReader.h"

#include <algorithm>
#include <vector>

#include "tools/zorvel-sim/TraceLines.h"

namespace zorvel::replay {
namespace {

using Lines = std::vector<TraceLine>;

constexpr std::string_view kConnected = "connect outcome socket ";
constexpr std::string_view kLeftOut = " trace lines could not be written at once and were left out";
// More than a vardex read ever takes: a count past it is no vardex trace's.
constexpr std::size_t kMostBlock = 16 * 1024 * 1024;

std::string At(const TraceLine& line) { return "line " + std::to_string(line.number); }

bool Connected(const TraceLine& line) {
  return line.event.starts_with(kConnected) && line.event.ends_with(", no error");
}

// A block the trace showed, before it is known which part of the run it is in.
struct Seen {
  Block block;
  std::size_t line = 0;
  bool counted = false;  // block.size is its count, not what was shown
  bool ends = false;
};

struct Moment {
  long long at = 0;
  std::size_t line = 0;
};

class Builder {
 public:
  // Works on lines [from, to) of the shared vector, which must outlive the Builder.
  Builder(const Lines& lines, std::size_t from, std::size_t to)
      : FLines(lines), FFrom(from), FTo(to) {}

  bool Build(Recording& r, std::string& error) {
    for (std::size_t i = FFrom; i < FTo; ++i)
      if (!Take(FLines[i], r, error)) return false;
    Finish(r);
    return true;
  }

 private:
  bool Take(const TraceLine& line, Recording& r, std::string& error) {
    bool bad = false;
    // A line that begins as a recv data line but does not read as one is an error and is never
    // tried as send.
    if (auto data = ParseData(line.event, "recv", bad)) return Received(line, *data, r, error);
    if (!bad)
      if (auto data = ParseData(line.event, "send", bad)) return Sent(line, *data, r);
    if (bad) {
      error = At(line) + " is not a data line of a vardex trace";
      return false;
    }
    Event(line, r);
    return true;
  }

  bool Received(const TraceLine& line, const DataLine& data, Recording& r, std::string& error) {
    using Kind = DataLine::Kind;
    if (data.kind == Kind::NotShown) {
      r.notes.push_back(At(line) + ": a block that held the password is not shown; it is left out");
      FOpen = false;
      return true;
    }
    if (data.count > kMostBlock) {
      error = At(line) + " tells of a block larger than a vardex trace holds";
      return false;
    }
    // A continued line joins the open block only at the same millisecond and while a counted block
    // still lacks bytes; otherwise it starts a block of its own, noted as missing its first line.
    if (data.kind == Kind::Continued && FOpen && FSeen.back().block.at == line.at &&
        (!FSeen.back().counted || FSeen.back().block.shown.size() < FSeen.back().block.size)) {
      FSeen.back().block.shown += data.bytes;
      if (FSeen.back().counted && FSeen.back().block.shown.size() > FSeen.back().block.size) {
        error = At(line) + " holds more bytes than its block's count";
        return false;
      }
      return true;
    }
    Seen seen;
    seen.line = line.number;
    seen.block.at = line.at;
    // An Ends line stores its first and last bytes side by side, with fillAt marking the gap
    // between them for Finish to fill; a masked or headless block has no count, so its size is
    // what was shown.
    seen.block.shown = data.bytes + data.last;
    seen.block.fillAt = data.bytes.size();
    seen.counted = !data.masked && data.kind != Kind::Continued;
    seen.ends = data.kind == Kind::Ends;
    seen.block.size = seen.counted ? data.count : seen.block.shown.size();
    if (seen.counted && seen.block.shown.size() > seen.block.size) {
      error = At(line) + " holds more bytes than its block's count";
      return false;
    }
    if (data.kind == Kind::Continued)
      r.notes.push_back(At(line) +
                        ": the first line of a block is missing; what is left of it plays");
    if (data.masked)
      r.notes.push_back(At(line) +
                        ": a block held the password; it plays as shown, \"****\" for it");
    FOpen = !seen.ends;
    FSeen.push_back(std::move(seen));
    return true;
  }

  bool Sent(const TraceLine& line, const DataLine& data, Recording& r) {
    FOpen = false;
    if (data.kind == DataLine::Kind::Continued) {
      if (FSending) r.command += data.bytes;
      return true;
    }
    FSending = false;
    if (r.hasCommand) return true;  // vardex sends once; anything later is no command
    r.hasCommand = FSending = true;
    r.command = data.bytes + data.last;
    r.commandMasked = data.masked;
    FSend = {line.at, line.number};
    return true;
  }

  void Event(const TraceLine& line, Recording& r) {
    // Any plain event closes a block or command that continued lines could still extend.
    FOpen = FSending = false;
    const std::string& e = line.event;
    // Each successful connect overwrites the last, so times count from the latest one in the run;
    // only the first end line is kept.
    if (Connected(line)) FConnect = {line.at, line.number};
    if (FEnd.line == 0 && (e.starts_with("close socket ") || e.starts_with("recv failed, error ") ||
                           e == "recv: end of the connection")) {
      FEnd = {line.at, line.number};
      r.end =
          e.ends_with(", no error") || e.starts_with("recv:") ? DeviceEnd::Close : DeviceEnd::Reset;
    }
    if (e.starts_with("end, exit code ")) r.runEnd = std::max(0LL, line.at - FConnect.at);
    if (e.ends_with(kLeftOut))
      r.notes.push_back(At(line) +
                        ": the trace says lines were left out; what they held is missing");
  }

  bool AfterCommand(const Recording& r, const Moment& m) const {
    return r.hasCommand && (m.at > FSend.at || (m.at == FSend.at && m.line > FSend.line));
  }

  void Finish(Recording& r) {
    std::size_t endsBlocks = 0, filled = 0;
    for (Seen& s : FSeen) {
      if (s.ends) ++endsBlocks;
      if (s.block.shown.size() < s.block.size) {
        filled += s.block.size - s.block.shown.size();
        if (!s.ends)
          r.notes.push_back("line " + std::to_string(s.line) + ": " +
                            std::to_string(s.block.size - s.block.shown.size()) +
                            " bytes of the block are missing (lines left out); filled at its end");
        // A block short of its count because lines were dropped is filled after what was shown; an
        // Ends block keeps its gap between first and last.
        if (!s.ends) s.block.fillAt = s.block.shown.size();
      }
      bool answer = AfterCommand(r, {s.block.at, s.line});
      // Times become offsets clamped at zero: a block at 340 ms after a send at 120 ms plays at
      // 220 ms.
      s.block.at = std::max(0LL, s.block.at - (answer ? FSend.at : FConnect.at));
      (answer ? r.answer : r.greeting).push_back(std::move(s.block));
    }
    if (endsBlocks > 0)
      r.notes.push_back(std::to_string(endsBlocks) +
                        " blocks past the first MiB are shown by their ends: " +
                        std::to_string(filled) + " bytes in all are filled with '-'");
    if (FEnd.line != 0) {
      r.endAfterCommand = AfterCommand(r, FEnd);
      r.endAt = std::max(0LL, FEnd.at - (r.endAfterCommand ? FSend.at : FConnect.at));
    }
    // The exit-code line sets runEnd to zero or more, so a value below zero means that line never
    // came.
    if (r.runEnd < 0) r.notes.push_back("the run's last line (\"end, exit code\") is missing");
  }

  const Lines& FLines;
  const std::size_t FFrom, FTo;
  std::vector<Seen> FSeen;
  bool FOpen = false;     // the last line was a received block's: continued lines go on it
  bool FSending = false;  // the same for the command
  Moment FConnect, FSend, FEnd;
};

bool IsStart(const TraceLine& line) { return line.event.starts_with("start "); }

std::string NotAVardexTrace(const TraceLine& first) {
  if (first.event.starts_with("listening on "))
    return "line 1: a zorvel-sim trace (the device's side), not a vardex trace";
  return "line 1 is not the start of a vardex trace (\"<ms> start \\\"...vardex\\\" ...\")";
}

std::string NothingToReplay(const Lines& lines) {
  const TraceLine* failed = nullptr;
  for (const TraceLine& line : lines)
    if (line.event.starts_with("connect failed") || line.event.starts_with(kConnected))
      failed = &line;
  if (failed)
    return "nothing to replay: the run never reached a device (its connect failed, " + At(*failed) +
           ")";
  return "nothing to replay: the run made no connection (a usage run)";
}

}  // namespace

std::optional<Recording> ReadTrace(std::string_view text, std::string& error) {
  if (text.empty()) {
    error = "the file is empty, not a vardex trace";
    return std::nullopt;
  }
  std::optional<Lines> lines = SplitTrace(text, error);
  if (!lines) return std::nullopt;
  if (!IsStart(lines->front())) {
    error = NotAVardexTrace(lines->front());
    return std::nullopt;
  }
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < lines->size(); ++i)
    if (IsStart((*lines)[i])) starts.push_back(i);
  starts.push_back(lines->size());
  // The final entry of starts is the end of the lines, so run k is [starts[k], starts[k+1]) and k
  // counts down from the last run.
  for (std::size_t k = starts.size() - 1; k-- > 0;) {
    auto from = lines->begin() + static_cast<std::ptrdiff_t>(starts[k]);
    auto to = lines->begin() + static_cast<std::ptrdiff_t>(starts[k + 1]);
    // A run without a successful connect is skipped in favour of an earlier one.
    if (std::none_of(from, to, Connected)) continue;
    Recording r;
    if (!Builder(*lines, starts[k], starts[k + 1]).Build(r, error)) return std::nullopt;
    // starts holds one entry per run plus the end, so more than two entries means several runs.
    if (starts.size() > 2)
      r.notes.insert(r.notes.begin(), "the file holds " + std::to_string(starts.size() - 1) +
                                          " runs; the one from line " +
                                          std::to_string((*lines)[starts[k]].number) + " plays");
    return r;
  }
  error = NothingToReplay(*lines);
  return std::nullopt;
}

}  // namespace zorvel::replay
