/*
 * Starts child programs with posix_spawn, turning each Stdio field into a file action. Inherit
 * adds none, closed adds a close, and null opens /dev/null; a real descriptor is duplicated onto
 * 0, 1, 2 or 3. SpawnCaptured points the kCaptured fields at one pipe's write end and keeps the
 * read end. This process's copy of the write end closes when the local Pipe is destroyed on
 * return.
 */
#include "tests/support/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

// The pointers point into `words`, so it must outlive the result and must not be resized. The
// trailing null ends argv or envp.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn's file actions, released when done.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&FActions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&FActions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  void Give(int from, int to) {
    switch (from) {
      case Stdio::kInherit:
        return;
      case Stdio::kClosed:
        posix_spawn_file_actions_addclose(&FActions, to);
        return;
      case Stdio::kNull:
        // Only descriptor 0 is opened for reading; 1 and 2 get /dev/null for writing.
        posix_spawn_file_actions_addopen(&FActions, to, "/dev/null", to == 0 ? O_RDONLY : O_WRONLY,
                                         0);
        return;
      default:
        // The same number on both sides clears close-on-exec (glibc 2.29 and later).
        posix_spawn_file_actions_adddup2(&FActions, from, to);
    }
  }
  const posix_spawn_file_actions_t* Get() const { return &FActions; }

 private:
  posix_spawn_file_actions_t FActions;
};

}  // namespace

std::vector<std::string> EnvironmentWith(const std::string& assignment) {
  // The name keeps its '=', so "PATH=/x" drops entries starting "PATH=" but keeps "PATHX=".
  // Without an '=', npos plus one is 0, the name is empty, and every entry is dropped.
  const std::string name = assignment.substr(0, assignment.find('=') + 1);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, name.c_str(), name.size()) != 0) environment.emplace_back(*entry);
  environment.push_back(assignment);
  return environment;
}

pid_t Spawn(const std::vector<std::string>& argv, const Stdio& stdio,
            const std::vector<std::string>* environment, int extraFd) {
  FileActions actions;
  // Standard descriptors first: a source numbered 3 is taken before 3 is replaced.
  actions.Give(stdio.in, 0);
  actions.Give(stdio.out, 1);
  actions.Give(stdio.err, 2);
  if (extraFd >= 0) actions.Give(extraFd, 3);

  std::vector<std::string> words = argv;
  std::vector<char*> args = Pointers(words);
  std::vector<std::string> variables = environment ? *environment : std::vector<std::string>{};
  std::vector<char*> envp = Pointers(variables);
  pid_t pid = -1;
  // args[0] is used as a path, because posix_spawn does no PATH search; a bare name must be
  // resolved with FindOnPath first.
  const int failed = posix_spawn(&pid, args[0], actions.Get(), nullptr, args.data(),
                                 environment ? envp.data() : environ);
  if (failed != 0)
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
  return pid;
}

CapturedChild SpawnCaptured(const std::vector<std::string>& argv, Stdio stdio) {
  Pipe pipe = MakePipe();
  for (int* end : {&stdio.in, &stdio.out, &stdio.err})
    if (*end == Stdio::kCaptured) *end = pipe.write.Get();
  CapturedChild child;
  child.pid = Spawn(argv, stdio);
  child.output = std::move(pipe.read);
  return child;
}

std::optional<std::string> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start);
    // An empty PATH entry, as in "/bin::/usr/bin", stands for the current directory.
    candidate = (candidate.empty() ? "." : candidate) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace testing_support
