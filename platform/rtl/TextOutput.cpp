#include "platform/rtl/TextOutput.h"

#include <unistd.h>

#include "platform/rtl/EInOutError.h"
#include "platform/rtl/internal/FdWrite.h"
#include "platform/rtl/internal/TerminalCharset.h"

namespace rtl {
namespace {

TextOutput::Mode ModeOf(int fd) {
  if (::isatty(fd) != 1) return TextOutput::Mode::FileOrPipe;
  return IsUtf8Terminal(fd) ? TextOutput::Mode::Utf8Terminal : TextOutput::Mode::Terminal;
}

}  // namespace

TextOutput::TextOutput(int fd) : TextOutput(fd, ModeOf(fd)) {}

TextOutput::TextOutput(int fd, Mode mode) : FFd(fd), FMode(mode) {
  // Here rather than on the first write, which a reader is waiting for.
  detail::IgnoreBrokenPipe();
  if (FMode != Mode::Utf8Terminal) return;
  FConverter = std::make_unique<SjisToUtf8>();
  SjisToUtf8::Prepare();
}

TextOutput::~TextOutput() { Close(); }

void TextOutput::Write(std::string_view text) {
  if (FMode == Mode::Utf8Terminal) {
    Send(FConverter->Convert(text));
    return;
  }
  Send(text);
}

void TextOutput::WriteLn(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  Write(line);
}

void TextOutput::Close() noexcept {
  // A lead byte still waiting for its trail byte will not get it now.
  if (!FConverter || !FConverter->HasPending()) return;
  try {
    Send(FConverter->Finish());
  } catch (const EInOutError&) {
  }
}

void TextOutput::Send(std::string_view text) {
  if (text.empty()) return;
  int error = detail::WriteAll(FFd, text);
  if (error != 0) throw EInOutError(error);
}

}  // namespace rtl
