// Terminal backend: to be built on ncursesw.
#include "kit/terminal.h"

namespace kit::terminal {
void Start() {}
void Stop() {}
bool TerminationRequested() { return false; }
}  // namespace kit::terminal
