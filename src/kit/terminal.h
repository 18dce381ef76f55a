// The terminal backend: shows the cell buffer in a real terminal through
// ncursesw and turns the terminal's keys into PC key codes.
#pragma once
#include <string>

namespace kit::terminal {

// Takes over the terminal and installs the backend.
void Start();
// Gives the terminal back as it was (safe to call more than once).
void Stop();
// True once SIGTERM or SIGHUP has arrived; the key wait then returns at once.
bool TerminationRequested();

}  // namespace kit::terminal
