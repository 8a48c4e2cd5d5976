// The trace's file: opened and written without ever blocking, and without
// keeping a descriptor the program may need. Internal to the run-time library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl::trace::detail {

// PIPE_BUF on Linux: a FIFO takes a write this long whole or not at all.
inline constexpr std::size_t kMostLine = 4096;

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
  // Appends `line` (at most kMostLine bytes, its newline included) in one
  // write if it can go at once and whole; otherwise it is dropped and counted
  // (a full pipe, a reader that stopped, no descriptor left, a full disk, the
  // file-size limit). A line is never left cut: in a regular file the part
  // that went is cut off again, a FIFO takes a line this short whole or not
  // at all, and anything else that took part of one gets the line ended
  // before the next.
  void Write(std::string_view line);
  long long Dropped() const { return FDropped; }

 private:
  int OpenForLine() const;

  std::string FPath;
  bool FRegular = false;
  int FFd = -1;  // -1 while the file is opened per line
  long long FDropped = 0;
  bool FTorn = false;  // the last line went out in part: the next one ends it
};

}  // namespace rtl::trace::detail
