/*
 * Loads a --replay trace. The file is read whole, refused above kMostFile, then parsed by
 * ReadTrace; its notes are said on standard error and the Recording is shared through Options.
 * SetsTheDevice lists the options the recording stands in for.
 */
#include "tools/zorvel-sim/Replay.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "tools/zorvel-sim/Note.h"
#include "tools/zorvel-sim/Recording.h"
#include "tools/zorvel-sim/TraceReader.h"

namespace zorvel::replay {
namespace {

// Far more than a run's trace takes (its whole part is 1 MiB, 3.5 MiB of lines).
constexpr std::streamoff kMostFile = 512LL * 1024 * 1024;

// Each connection plays the run: as many at once as come.
constexpr int kAnyUsers = 1000000;

bool ReadFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  // The size is taken before reading, so a file that is too large is refused without being read.
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size > kMostFile) {
    error = "too large for a vardex trace";
    return false;
  }
  // Back to the start, then the whole file is read in one pass.
  in.seekg(0);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end sets eof and fail but not bad, so only a read error fails here.
  if (in.bad()) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool SetsTheDevice(std::string_view option) {
  for (std::string_view o : {"--password", "--encoding", "--max-users", "--greeting", "--silent",
                             "--echo", "--close", "--answer-delay", "--idle-limit"})
    if (option == o) return true;
  return false;
}

bool Load(Options& options) {
  const std::string& path = options.replayFile;
  std::string text, error;
  if (!ReadFile(path, text, error)) {
    Say("cannot read the trace " + path + ": " + error);
    return false;
  }
  std::optional<Recording> recording = ReadTrace(text, error);
  if (!recording) {
    Say(path + ": " + error);
    return false;
  }
  for (const std::string& note : recording->notes) Say("replay of " + path + ": " + note);
  options.recording = std::make_shared<const Recording>(std::move(*recording));
  // Every connection plays the recording, so sessions are not refused for their number.
  options.maxUsers = kAnyUsers;
  return true;
}

void Say(const std::string& text) { Note(text); }

}  // namespace zorvel::replay
