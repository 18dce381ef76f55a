// The key help window (F6): the frame, title and "ESC - Zurück! " line that
// every menu and screen shares; each screen keeps its own texts and place.
#pragma once
#include <vector>

#include "kit/console.h"

namespace kit {

struct HelpLine {
  int col;
  int row;
  const char* utf8;  // turned into code page 437 when drawn
};

struct HelpWindow {
  Window rect;  // the window on the screen; the frame lies one cell outside
  int escCol;   // where "ESC - Zurück! " goes, inside the window
  int escRow;
  std::vector<HelpLine> lines;  // positions inside the window
};

// Shows the help window until a key, whatever window the caller left
// current; restores the screen under it and leaves a blank in Ui.LastKey.
void ShowHelpWindow(const HelpWindow& help);

}  // namespace kit
