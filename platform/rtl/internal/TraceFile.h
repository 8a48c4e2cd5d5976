// The trace's file: opened and written without ever blocking, and without
// keeping a descriptor the program may need. Internal to the run-time library.
#pragma once

#include <string>
#include <string_view>

namespace rtl::trace::detail {

class TraceFile {
 public:
  TraceFile() = default;
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // False (with errno) when `path` cannot be opened at once: a FIFO without
  // a reader among them. The descriptor is kept only while the process has
  // descriptors to spare; under a tight limit each line opens the file anew
  // and closes it, so the program can always have the descriptors it would
  // have had untraced.
  bool Open(const std::string& path);
  bool IsOpen() const { return !FPath.empty(); }
  // Appends `line` in one write if it can go at once; otherwise it is dropped
  // and counted (a full pipe, a reader that stopped, no descriptor left).
  void Write(std::string_view line);
  long long Dropped() const { return FDropped; }

 private:
  int OpenForLine() const;

  std::string FPath;
  int FFd = -1;  // -1 while the file is opened per line
  long long FDropped = 0;
  bool FTorn = false;  // the last line went out in part: the next one ends it
};

}  // namespace rtl::trace::detail
