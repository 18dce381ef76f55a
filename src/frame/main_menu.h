// The home screen of the program.
#pragma once

#include "contest/entry_screen.h"

namespace frame {

[[noreturn]] void MainMenu();

// The contest screen once, with the log editor's part of what ended it
// carried out: the browser after F3, the quick edit after Down. Returns
// what ended the screen; the main menu opens it again until Leave.
contest::ContestAction RunContestScreen();

}  // namespace frame
