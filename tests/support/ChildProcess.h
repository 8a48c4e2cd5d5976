// Runs part of a test in a forked child, for conditions that must not touch
// the test process (a lowered descriptor limit, for one).
#pragma once

#include <functional>
#include <string>

namespace testing_support {

// Runs `body` in a child and returns the text it returned. An exception in
// the child or an abnormal end is described in the result instead; a child
// still running after `timeoutSeconds` is ended by SIGALRM, so a broken loop
// fails the test instead of hanging it. The child ends with _exit: nothing of
// the test framework or of the exit handlers runs twice.
std::string RunInChild(const std::function<std::string()>& body, unsigned timeoutSeconds = 30);

}  // namespace testing_support
