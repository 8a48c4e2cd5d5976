#include "platform/rtl/internal/TraceFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtl/internal/FdWrite.h"

namespace rtl::trace::detail {
namespace {

// Descriptors the process must still have free beside a kept trace file.
constexpr long kSpareDescriptors = 16;

constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
// The device's answers are no one else's business: a file the trace creates
// is its owner's alone, whatever the umask.
constexpr mode_t kCreateMode = S_IRUSR | S_IWUSR;

long OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  long count = 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count - 3;  // ".", ".." and the listing's own descriptor
}

bool PlentyOfDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == RLIM_INFINITY) return true;
  long open = OpenDescriptors();
  return open >= 0 && static_cast<long>(limit.rlim_cur) - open >= kSpareDescriptors;
}

}  // namespace

TraceFile::~TraceFile() {
  if (FFd >= 0) ::close(FFd);
}

bool TraceFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), kOpenFlags, kCreateMode);
  if (fd < 0) return false;
  struct stat st {};
  FRegular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  rtl::detail::IgnoreBrokenPipe();
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FPath = path;
  if (PlentyOfDescriptors()) {
    FFd = fd;
  } else {
    ::close(fd);
  }
  return true;
}

int TraceFile::OpenForLine() const {
  return FFd >= 0 ? FFd : ::open(FPath.c_str(), kOpenFlags, kCreateMode);
}

void TraceFile::Write(std::string_view line) {
  if (FPath.empty()) return;
  int fd = OpenForLine();
  if (fd < 0) {
    ++FDropped;
    return;
  }
  // A torn line before it is ended first, in the same write.
  iovec parts[2] = {{const_cast<char*>("\n"), 1}, {const_cast<char*>(line.data()), line.size()}};
  const std::size_t size = line.size() + (FTorn ? 1 : 0);
  ssize_t n;
  do {
    n = FTorn ? ::writev(fd, parts, 2) : ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0 && static_cast<std::size_t>(n) < size) {
    // A full disk or the file-size limit took part of it: in a regular file
    // (appended to, so the part ends at the offset) it is cut off again.
    off_t end = FRegular ? ::lseek(fd, 0, SEEK_CUR) : -1;
    bool undone = end >= n && ::ftruncate(fd, end - n) == 0;
    FTorn = !undone;
    ++FDropped;
  } else if (n <= 0) {
    ++FDropped;
  } else {
    FTorn = false;
  }
  if (fd != FFd) ::close(fd);
}

}  // namespace rtl::trace::detail
