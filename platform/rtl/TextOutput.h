// A text file open for output on a descriptor, in the manner of the run-time
// library's text files: write a text, write a line (the text, then CR LF).
//
// The bytes arrive exactly and in order, each write in one system call at
// once, so a reader sees every block as soon as it is written (converted to
// UTF-8 on a UTF-8 terminal). All else a write needs is settled when the
// object is made, so only the conversion stands before the system call.
// A failed write raises EInOutError.
//
// Does not own the descriptor. Used from one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/SjisToUtf8.h"

namespace rtl {

class TextOutput {
 public:
  enum class Mode {
    FileOrPipe,    // the bytes as they are
    Terminal,      // a terminal that takes the Shift_JIS bytes as they are
    Utf8Terminal,  // a terminal that wants UTF-8
  };

  // Mode from the descriptor and the environment's locale.
  explicit TextOutput(int fd);
  TextOutput(int fd, Mode mode);
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  void Write(std::string_view text);
  void WriteLn(std::string_view text);
  // The end of the output: ends a character left half-written on a UTF-8
  // terminal, and drops a failure. Writing on afterwards is allowed.
  void Close() noexcept;

  Mode OutputMode() const { return FMode; }

 private:
  void Send(std::string_view text);

  int FFd;
  Mode FMode;
  std::unique_ptr<SjisToUtf8> FConverter;  // Utf8Terminal only
};

}  // namespace rtl
