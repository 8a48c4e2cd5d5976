// Refusing socket creation inside a process that is already running, as
// deny-sockets does for a whole program: for code that must first start
// Windows Sockets and then meet the refusal.
#pragma once

namespace testing_support {

// From now on every call of system call `number` (SYS_socket, SYS_connect)
// by this process and the programs it executes fails with `error`. It cannot
// be undone: call it in a child (RunInChild). False when the filter could not
// be installed.
bool DenySystemCall(long number, int error);
// The same for socket(2).
bool DenySocketCreation(int error);

}  // namespace testing_support
