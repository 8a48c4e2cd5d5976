/*
 * Runs a body in a forked child and passes back the text it returns through a pipe. Before
 * returning that text, the parent reads the pipe until end of file, reaps the child, and appends a
 * note when the child was killed, timed out, or exited with a nonzero status.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

#include "tests/support/ReadWrite.h"

namespace testing_support {
namespace {

[[noreturn]] void RunAndExit(const std::function<std::string()>& body, int out,
                             unsigned timeoutSeconds) {
  ::alarm(timeoutSeconds);
  std::string text;
  try {
    text = body();
  } catch (const std::exception& e) {
    text = std::string("exception in the child: ") + e.what();
  } catch (...) {
    text = "unknown exception in the child";
  }
  WriteAll(out, text);
  ::_exit(0);
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

std::string RunInChild(const std::function<std::string()>& body, unsigned timeoutSeconds) {
  int fds[2];
  // With O_CLOEXEC, a program the body executes does not inherit the pipe ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe for the child";
  pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return "no child process";
  }
  if (child == 0) {
    ::close(fds[0]);
    RunAndExit(body, fds[1], timeoutSeconds);
  }
  ::close(fds[1]);
  // The pipe is drained before waitpid, so a child writing more than the pipe holds cannot block
  // forever.
  std::string text = ReadAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return text + " [child over its time]";
  if (WIFSIGNALED(status))
    return text + " [child killed by signal " + std::to_string(WTERMSIG(status)) + "]";
  // A sanitizer that stops the child exits with a status of its own.
  if (WEXITSTATUS(status) != 0)
    return text + " [child exit status " + std::to_string(WEXITSTATUS(status)) + "]";
  return text;
}

}  // namespace testing_support
