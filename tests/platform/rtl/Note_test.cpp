// A note on standard error goes whole where there is room and goes missing
// where there is none, at once: it never waits, and it leaves the descriptor
// it shares with the shell and other processes as it found it.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/rtl/Report.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Fd.h"
#include "tests/support/ReadWrite.h"

namespace {

using testing_support::Fd;

// Writes `note` with standard error on `fd`; what went wrong, or "".
std::string NoteOn(int fd, const std::string& note) {
  ::dup2(fd, STDERR_FILENO);
  const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
  rtl::WriteNote(note);
  return ::fcntl(STDERR_FILENO, F_GETFL) == flags ? "" : "the shared flags changed";
}

// What a reader finds at once on `fd`.
std::string Waiting(int fd) { return testing_support::ReadFor(fd, 1 << 20, 100); }

// `body` with a terminal in raw mode (its master side and the terminal
// itself); "openpty" when there is none to be had.
struct Terminal {
  Fd master, slave;
};
std::string WithTerminal(const std::function<std::string(const Terminal&)>& body) {
  termios raw{};
  ::cfmakeraw(&raw);
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return "openpty";
  return body(Terminal{Fd(master), Fd(slave)});
}

TEST(RtlNote, GoesWholeWhereThereIsRoomAndMissingWhereThereIsNoneAtOnce) {
  const std::string longNote = "vardex: " + std::string(10000, 'n') + "\n";
  const std::string note = "zorvel-sim: listening on 127.0.0.1:2323\n";
  struct Case {
    const char* target;
    std::function<std::string()> body;  // in a child: "" when all went as it should
  };
  const Case cases[] = {
      {"a pipe with room",
       [&] {
         testing_support::Pipe p = testing_support::MakePipe();
         std::string wrong = NoteOn(p.write.Get(), longNote);
         return wrong.empty() && Waiting(p.read.Get()) != longNote ? "not whole" : wrong;
       }},
      {"a full pipe (its reader stopped)",
       [&] {
         testing_support::Pipe p = testing_support::MakeFullPipe();
         return NoteOn(p.write.Get(), note);
       }},
      {"a pipe whose reader is gone",
       [&] {
         testing_support::Pipe p = testing_support::MakePipe();
         p.read = Fd();
         return NoteOn(p.write.Get(), note);
       }},
      {"a full socket",
       [&] {
         int ends[2];
         ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
         Fd ours(ends[0]), theirs(ends[1]);
         testing_support::FillUntilRefused(ours.Get());
         return NoteOn(ours.Get(), note);
       }},
      {"a terminal",
       [&] {
         return WithTerminal([&](const Terminal& t) {
           std::string wrong = NoteOn(t.slave.Get(), note);
           return wrong.empty() && Waiting(t.master.Get()) != note ? "not whole" : wrong;
         });
       }},
      // Opened again, a master side is a new terminal: the note would go
      // there, and nobody would see it.
      {"a terminal's master side",
       [&] {
         return WithTerminal([&](const Terminal& t) {
           std::string wrong = NoteOn(t.master.Get(), note);
           return wrong.empty() && Waiting(t.slave.Get()) != note ? "not whole" : wrong;
         });
       }},
      {"a terminal's master side, the terminal not read",
       [&] {
         return WithTerminal([&](const Terminal& t) {
           testing_support::FillUntilRefused(t.master.Get());
           return NoteOn(t.master.Get(), note);
         });
       }},
  };
  for (const Case& c : cases) {
    // A note that waits is ended by the child's alarm, and told.
    EXPECT_EQ(testing_support::RunInChild(c.body, 3), "") << c.target;
  }
}

}  // namespace
