// The terminal backend: shows the cell buffer in a real terminal through
// ncursesw and turns the terminal's keys into PC key codes.
#pragma once
#include <string>

namespace kit::terminal {

// Takes over the terminal and installs the backend. Throws
// std::runtime_error when the terminal cannot be used.
void Start();
// Gives the terminal back as it was (safe to call more than once).
void Stop();
// True once SIGTERM or SIGHUP has arrived; the key wait then returns at once.
bool TerminationRequested();

// Thrown out of a key wait or delay after SIGTERM or SIGHUP (or when the
// terminal has gone away, which counts as SIGHUP), so the program ends at
// once; main() gives the terminal back and exits with 128 + signal.
struct Terminated {
  int signal;  // SIGTERM or SIGHUP
};

}  // namespace kit::terminal
