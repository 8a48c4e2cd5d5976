#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/rtl/ConsoleOutput.h"
#include "platform/rtl/EInOutError.h"
#include "platform/rtl/Report.h"
#include "platform/rtl/TextOutput.h"
#include "tests/support/CapturedFd.h"
#include "tests/support/Sjis.h"

namespace {

using rtl::TextOutput;
using testing_support::FileText;
using testing_support::Hex;
using testing_support::Sjis;

// Reads from `fd` until `size` bytes came or two seconds passed.
std::string ReadBytes(int fd, std::size_t size) {
  std::string out;
  while (out.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : FName(name) {
    if (const char* old = ::getenv(name)) FOld = old, FHadOld = true;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (FHadOld)
      ::setenv(FName, FOld.c_str(), 1);
    else
      ::unsetenv(FName);
  }

 private:
  const char* FName;
  std::string FOld;
  bool FHadOld = false;
};

// A pseudo-terminal in raw mode, so the line discipline adds nothing to CR LF.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) ADD_FAILURE() << "openpty";
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
};

// A script that reads the answer from a pipe or file sees each block as soon
// as it is written, not when the run ends.
TEST(RtlConsoleOutput, FileGetsEachWriteAtOnceExactlyAndInOrder) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int fd = ::fileno(file);
  std::string expected;
  {
    TextOutput out(fd);
    ASSERT_EQ(out.OutputMode(), TextOutput::Mode::FileOrPipe);
    auto write = [&](std::string_view text, bool line) {
      line ? out.WriteLn(text) : out.Write(text);
      expected.append(text);
      if (line) expected += "\r\n";
      EXPECT_EQ(Hex(FileText(fd)), Hex(expected)) << "not at once, out of order or changed";
    };
    write("abc", false);
    write("", true);  // a bare CR LF
    write(Sjis("　ZORVEL シリーズのコマンド"), true);
    write(std::string(1000, 'y'), false);
    write("\x81", false);  // half a character stays half a character
    write(std::string("\0\x7F\xFF", 3), false);
  }
  EXPECT_EQ(FileText(fd), expected) << "nothing added at the end";
  std::fclose(file);
}

TEST(RtlConsoleOutput, APipeReaderGetsEachWriteBeforeTheNext) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    TextOutput out(fds[1]);
    out.Write("first");
    EXPECT_EQ(ReadBytes(fds[0], 5), "first");
    out.WriteLn("second");
    EXPECT_EQ(ReadBytes(fds[0], 8), "second\r\n");
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(RtlConsoleOutput, FailedWriteRaisesInOutError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // the reader is gone: EPIPE, and no SIGPIPE kills the test
  TextOutput out(fds[1]);
  for (const std::string& text : {std::string("short"), std::string(200, 'z')}) {
    try {
      out.Write(text);
      ADD_FAILURE() << "no exception for " << text.size() << " bytes";
    } catch (const rtl::EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, EPIPE);
      EXPECT_EQ(e.Message, Sjis("I/O エラー 32"));
    }
  }
  ::close(fds[1]);

  TextOutput closed(fds[1], TextOutput::Mode::Terminal);  // descriptor no longer open
  EXPECT_THROW(closed.WriteLn("x"), rtl::EInOutError);
}

TEST(RtlConsoleOutput, EverythingWrittenArrivesByProcessExit) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    rtl::Write("written ");
    rtl::WriteLn("before exit");
    std::exit(0);
  }
  ::close(fds[1]);
  std::string got = ReadBytes(fds[0], 1000);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(got, "written before exit\r\n");
}

TEST(RtlConsoleOutput, Utf8TerminalGetsEachWriteAtOnceConverted) {
  Pty pty;
  TextOutput out(pty.slave, TextOutput::Mode::Utf8Terminal);
  std::string text = Sjis("あｱ\\~ 23");
  out.Write(text);
  std::string want = "あｱ\\~ 23";
  EXPECT_EQ(ReadBytes(pty.master, want.size()), want) << "not held, and CP932 0x5C stays \\";

  // "あ" is 82 A0: the lead byte waits for its trail byte in the next write.
  out.Write("\x82");
  out.Write("\xA0!");
  want = "あ!";
  std::string got = ReadBytes(pty.master, want.size());
  EXPECT_EQ(got, want) << Hex(got);

  out.WriteLn(
      "\xFF"
      "x");  // a byte code page 932 does not map
  want = "\uFFFDx\r\n";
  EXPECT_EQ(ReadBytes(pty.master, want.size()), want);

  out.Write("\x82");
  out.Close();  // the trail byte will not come now
  want = "\uFFFD";
  EXPECT_EQ(ReadBytes(pty.master, want.size()), want);
}

TEST(RtlConsoleOutput, ModeFollowsDescriptorAndLocale) {
  Pty pty;
  {
    ScopedEnv all("LC_ALL", "C.UTF-8");
    EXPECT_EQ(TextOutput(pty.slave).OutputMode(), TextOutput::Mode::Utf8Terminal);
  }
  {
    ScopedEnv all("LC_ALL", "C");
    TextOutput out(pty.slave);
    ASSERT_EQ(out.OutputMode(), TextOutput::Mode::Terminal);
    std::string text = Sjis("あ");
    out.Write(text);
    EXPECT_EQ(ReadBytes(pty.master, text.size()), text) << "bytes unchanged, at once";
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ScopedEnv all("LC_ALL", "C.UTF-8");
  EXPECT_EQ(TextOutput(fds[1]).OutputMode(), TextOutput::Mode::FileOrPipe) << "a pipe";
  ::close(fds[0]);
  ::close(fds[1]);
}

// A minimal system names a UTF-8 locale it never generated: the terminal
// still expects UTF-8, and the name says so.
TEST(RtlConsoleOutput, ALocaleThatIsNotInstalledCountsByItsName) {
  struct Case {
    const char* all;
    const char* ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {"no_such_locale.UTF-8", "", "", true},
      {"xx_XX.utf8@euro", "", "", true},
      {"xx_XX.ISO-8859-1", "", "", false},
      {"", "", "xx_XX.UTF-8", true},
      {"", "xx_XX.EUC-JP", "xx_XX.UTF-8", false},  // the first one set decides
      {"xx_XX.UTF-8", "C", "C", true},
      {"", "", "xx_XX", false},
  };
  Pty pty;
  for (const Case& c : cases) {
    ScopedEnv all("LC_ALL", c.all), ctype("LC_CTYPE", c.ctype), lang("LANG", c.lang);
    SCOPED_TRACE(::testing::Message() << c.all << " | " << c.ctype << " | " << c.lang);
    EXPECT_EQ(TextOutput(pty.slave).OutputMode(),
              c.utf8 ? TextOutput::Mode::Utf8Terminal : TextOutput::Mode::Terminal);
  }
}

TEST(RtlConsoleOutput, ReportOnAUtf8TerminalIsConverted) {
  Pty pty;
  ScopedEnv all("LC_ALL", "C.UTF-8");
  int saved = ::dup(STDERR_FILENO);
  ::dup2(pty.slave, STDERR_FILENO);
  rtl::WriteReport(Sjis("ｿｹｯﾄｴﾗｰ : 送信\n"));
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string want = "ｿｹｯﾄｴﾗｰ : 送信\n";
  EXPECT_EQ(ReadBytes(pty.master, want.size()), want);
}

}  // namespace
