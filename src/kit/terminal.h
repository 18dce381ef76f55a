// The terminal backend: shows the cell buffer in a real terminal through
// ncursesw and turns the terminal's keys into PC key codes.
#pragma once
#include <string>

namespace kit::terminal {

// Takes over the terminal and installs the backend. Throws
// std::runtime_error when standard input or output is not a terminal or
// the terminal cannot be used (unknown TERM, no cursor addressing).
void Start();
// Gives the terminal back as it was (safe to call more than once).
void Stop();
// Stop for the regular end. On a terminal without an alternate screen the
// program's last screen stays visible after the end, so it is shown as the
// program left it, cursor included, and true is returned; elsewhere the
// shell's screen comes back and the result is false.
bool StopShowingLastScreen();
// True once an ending signal has arrived; the key wait then returns at once.
bool TerminationRequested();

// Thrown out of a key wait or delay after SIGTERM, SIGHUP, SIGINT or
// SIGQUIT (or when the terminal has gone away, which counts as SIGHUP), so
// the program ends at once; main() gives the terminal back and exits with
// 128 + signal.
struct Terminated {
  int signal;  // the signal's number
};

}  // namespace kit::terminal
