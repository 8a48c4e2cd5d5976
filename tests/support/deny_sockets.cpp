// deny-sockets [--connect] PROGRAM [ARGS...]
// Runs PROGRAM with socket(2) failing with EACCES, as on a system whose
// networking cannot be used; with --connect, only connect(2) fails, as when a
// local firewall refuses the connection at once. Everything else works as usual.
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "tests/support/SocketDenial.h"

int main(int argc, char** argv) {
  bool connectOnly = argc > 1 && std::string_view(argv[1]) == "--connect";
  int first = connectOnly ? 2 : 1;
  if (argc <= first) {
    std::fprintf(stderr, "usage: deny-sockets [--connect] PROGRAM [ARGS...]\n");
    return 2;
  }
  if (!testing_support::DenySystemCall(connectOnly ? SYS_connect : SYS_socket, EACCES)) {
    std::perror("deny-sockets: seccomp");
    return 125;
  }
  execv(argv[first], argv + first);
  std::perror("deny-sockets: exec");
  return 127;
}
