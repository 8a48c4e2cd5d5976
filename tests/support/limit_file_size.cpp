// limit-file-size BYTES PROGRAM [ARGS...]
// Runs PROGRAM under a file-size limit of BYTES (as `ulimit -f` sets it), with
// SIGXFSZ at its default whatever this process inherited, so a write past
// the limit ends a program that does not see to it itself.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: limit-file-size BYTES PROGRAM [ARGS...]\n");
    return 2;
  }
  const rlim_t bytes = std::strtoull(argv[1], nullptr, 10);
  const rlimit limit{bytes, bytes};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    std::perror("limit-file-size: setrlimit");
    return 125;
  }
  ::signal(SIGXFSZ, SIG_DFL);
  ::execv(argv[2], argv + 2);
  std::perror("limit-file-size: exec");
  return 127;
}
