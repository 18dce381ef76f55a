// The key help window (F6) of the setup menu: its texts, drawn by the kit's help window.
#include "frame/setup_help.h"

#include "kit/help_windows.h"

namespace frame {
namespace {

// Fixed texts for the setup menu's F6 window, each placed by its own column and row, so a new line
// needs a free row. The wording follows behaviour kept elsewhere: F5 steps through -2, -1 and 0,
// added to PC time (14:00 in summer with -2 gives 12:00 UTC), and SaveSettings writes neither the
// F1 nor the F2 option.
const kit::HelpWindow kSetupHelp{{3, 3, 78, 23}, 3, 21, {
    {3, 4, "F1: OE EIN: Bei der Rufzeicheneingabe muß man OE nicht mehr eingeben!"},
    {3, 5, "F2: Onlinedrucken EIN: Jedes QSO wird sofort ausgedruckt!"},
    {3, 6, "F3: Wertungsklasse einstellen: SSB, CW oder MIX (SSB und CW)"},
    {3, 7, "    Wird nur für's Bedrucken des Deckblatts benötigt"},
    {3, 8, "F4: Bezirkskenner : unbedingt eingenen Kenner eingeben (siehe QSP)!"},
    {3, 9, "    Bezirkskennerübersicht: => F9  drücken!"},
    {3, 10, "F5: Zeitunterschied zwischen PC-Uhr und UTC eingeben:"},
    {3, 11, "    0: Computerzeit = UTC / -1: Winterzeit / -2: Sommerzeit"},
    {3, 12, "F6: Diese Hilfe Übersicht"},
    {3, 13, "F7: "},
    {3, 14, "F8: "},
    {3, 15, "F9: "},
    {3, 16, "F10: Zurück zum Hauptmenü"},
    {3, 18, "Die Optionen bei F1 und F2 werden nicht abgespeichert!"},
    {3, 19, "Und müssen daher nach jedem Programmstart neu gesetzt werden."},
}};

}  // namespace

// The help window leaves a blank in Ui.LastKey, so an Esc that closes it does not also satisfy
// SetupMenu's loop condition and end the menu.
void ShowSetupHelp() { kit::ShowHelpWindow(kSetupHelp); }

}  // namespace frame
