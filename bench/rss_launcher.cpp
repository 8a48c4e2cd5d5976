// Runs one program and reports on descriptor 3 what wait4 tells of it.
//
//   rss_launcher PROGRAM [ARG]...   the program (found on PATH) with its arguments
//   rss_launcher --idle             exits at once: the smallest figure it can report
//   rss_launcher --touch MIB        writes MIB mebibytes, then exits
//
// Report lines:
//   pid N                           as soon as the program runs
//   end status=S maxrss_kib=K user_us=U sys_us=Y nvcsw=V nivcsw=I wall_ns=W
//
// Why a launcher: a new process's peak RSS starts at that of the process it
// was forked from (exec keeps the larger figure), so a benchmark that spawns
// the program itself reports its own size for every run. This launcher is
// static and uses no C++ run-time or stdio, so what it passes on is far below
// anything it measures; --idle shows how far.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

constexpr int kReportFd = 3;

// A line built without stdio, so that the launcher stays small.
struct Line {
  char text[256];
  int size = 0;

  void Add(const char* s) {
    while (*s && size < static_cast<int>(sizeof text)) text[size++] = *s++;
  }
  void Add(long long value) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value)
                                    : static_cast<unsigned long long>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    if (negative) Add("-");
    while (n > 0 && size < static_cast<int>(sizeof text)) text[size++] = digits[--n];
  }
  void Add(const char* name, long long value) {
    Add(name);
    Add(value);
  }
  bool WriteTo(int fd) {
    Add("\n");
    for (int done = 0; done < size;) {
      const ssize_t n = ::write(fd, text + done, static_cast<size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<int>(n);
    }
    return true;
  }
};

long long Nanoseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long Microseconds(const timeval& t) {
  return static_cast<long long>(t.tv_sec) * 1000000LL + t.tv_usec;
}

int Fail(const char* what) {
  const char* reason = std::strerror(errno);
  Line line;
  line.Add("rss_launcher: ");
  line.Add(what);
  line.Add(": ");
  line.Add(reason);
  line.WriteTo(2);
  return 125;
}

int Touch(const char* mebibytes) {
  const size_t size = static_cast<size_t>(std::atoi(mebibytes)) << 20;
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return Fail("mmap");
  auto* bytes = static_cast<volatile char*>(block);
  for (size_t i = 0; i < size; i += 4096) bytes[i] = 1;
  return 0;
}

int Launch(char** argv) {
  // The report descriptor is ours alone: the program must not inherit it.
  if (::fcntl(kReportFd, F_SETFD, FD_CLOEXEC) != 0) return Fail("descriptor 3");
  const long long start = Nanoseconds();
  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ);
  if (failed != 0) {
    errno = failed;
    return Fail(argv[0]);
  }
  Line started;
  started.Add("pid ", pid);
  started.WriteTo(kReportFd);

  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return Fail("wait4");
  const long long wall = Nanoseconds() - start;

  Line end;
  end.Add("end status=", status);
  end.Add(" maxrss_kib=", usage.ru_maxrss);
  end.Add(" user_us=", Microseconds(usage.ru_utime));
  end.Add(" sys_us=", Microseconds(usage.ru_stime));
  end.Add(" nvcsw=", usage.ru_nvcsw);
  end.Add(" nivcsw=", usage.ru_nivcsw);
  end.Add(" wall_ns=", wall);
  return end.WriteTo(kReportFd) ? 0 : Fail("report");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--idle") == 0) return 0;
  if (argc == 3 && std::strcmp(argv[1], "--touch") == 0) return Touch(argv[2]);
  if (argc < 2) {
    errno = EINVAL;
    return Fail("usage: rss_launcher PROGRAM [ARG]... (report on descriptor 3)");
  }
  return Launch(argv + 1);
}
