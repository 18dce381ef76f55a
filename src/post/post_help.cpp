// The key help window (F6) of the post-contest menu: its texts, drawn by the kit's help window.
#include "post/post_help.h"

#include "kit/help_windows.h"

namespace post {
namespace {

const kit::HelpWindow kPostHelp{{3, 3, 78, 23}, 3, 21, {
    {3, 4, "F1: Doppelverbindungen suchen - Im Normalfall gibt es keine!"},
    {3, 5, "F2: Einzelauswertung der Klassen CW u. SSB wenn man MIX gearbeitet hat."},
    {3, 6, "F3: Deckblatt nach TEMV Format wird gedruckt. Vorher aber die"},
    {3, 7, "    persönlichen Daten nochmals überprüfen! "},
    {3, 8, "F4: Checkliste mit den gearbeiteten Bezirken wird ausgedruckt!"},
    {3, 9, "F5: Log wird nach TEMV Format ausgedruckt! 50 Einträge pro Seite."},
    {3, 10, "F6: Dieses Hilfe-Fenster"},
    {3, 11, "F7: Cabrillo-Log und ADIF-3-Datei zum Einsenden erstellen (mit Prüfung)"},
    {3, 12, "F8: "},
    {3, 13, "F9: Log wird im ADIF und ASCII Format exportiert!"},
    {3, 14, "F10: Zurück zum Hauptmenü"},
}};

}  // namespace

void ShowPostHelp() { kit::ShowHelpWindow(kPostHelp); }

}  // namespace post
