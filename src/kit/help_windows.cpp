// The key help window (F6) that every menu and screen shows with its own
// texts: one drawing routine for all of them.
#include "kit/help_windows.h"

#include "kit/cp437.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace kit {

void ShowHelpWindow(const HelpWindow& help) {
  // The whole screen is saved, whatever window the caller left current, so
  // that the frame one cell outside the help window is restored as well.
  SetWindow(1, 1, kScreenCols, kScreenRows);
  OpenPopup(help.rect);
  WriteAt(31, 1, "HILFE - Fenster ");
  WriteAt(22, 2, "Kurzübersicht der Tastenfunktionen"_cp);
  for (const HelpLine& line : help.lines) WriteAt(line.col, line.row, Utf8ToCp437(line.utf8));
  WriteAt(help.escCol, help.escRow, "ESC - Zurück! "_cp);
  ReadAnswerToLastKey();  // any key closes it, a function key included
  Ui.LastKey = ' ';
  ClosePopup(1);
}

}  // namespace kit
