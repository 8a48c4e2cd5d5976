// --background: the command returns once the simulator listens, so a script
// can go on at once, and prints the process id that stops it.
#pragma once

namespace zorvel::background {

// Forks. In the simulator's process (the child) it returns the descriptor
// that Ready() closes, with standard input and output on /dev/null (so a
// script's $(...) ends). The caller's process stays here until the child
// listens (prints its id, exits 0) or ends first (exits with its code), and
// never returns. -1 when there is no process to make (a report is printed).
int Start();
// Tells the waiting command the simulator listens.
void Ready(int descriptor);

}  // namespace zorvel::background
