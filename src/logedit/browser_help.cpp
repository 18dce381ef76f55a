// The key help window (F6) of the log browser: its texts, drawn by the kit's help window.
#include "logedit/browser_help.h"

#include "kit/help_windows.h"

namespace logedit {
namespace {

// ▲ and ▼ below are code page 437 characters 30 and 31.
const kit::HelpWindow kBrowserHelp{{3, 2, 78, 24}, 3, 21, {
    {3, 4, "F1: Nach einem Rufzeichen suchen"},
    {3, 5, "F2: Zum nächsten Eintrag, wenn das Rufz. mit F1 mehrmals vorhanden ist"},
    {3, 6, "F3: Aktuelle Zeile editieren"},
    {3, 7, "F4: Aktuelle Zeile löschen"},
    {3, 8, "F5: Sortieren nach verschiedenen Kriterien"},
    {3, 9, "F6: Diese Hilfe Übersicht"},
    {3, 10, "F7: "},
    {3, 11, "F8: "},
    {3, 12, "F9: "},
    {3, 13, "F10: ESC - Zurück "},
    {3, 15, "ENTER  : Wie F3 - Aktuelle Zeile editieren"},
    {3, 16, "ESC    : Wie F10 - Zurück zum Hauptmenü"},
    {3, 17, "  ▲    : Eine Position rauf"},
    {3, 18, "  ▼    : Eine Position runter"},
    {43, 17, "Bild ▲ : Eine Seite rauf"},
    {43, 18, "Bild ▼ : Eine Seite runter"},
    {3, 19, "POS 1  : Zum ersten Eintrag"},
    {43, 19, "ENDE   : Zum letzten Eintrag"},
}};

}  // namespace

void ShowBrowserHelp() { kit::ShowHelpWindow(kBrowserHelp); }

}  // namespace logedit
