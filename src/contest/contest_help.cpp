// The key help window (F6) of the contest screen: its texts, drawn by the kit's help window.
#include "contest/contest_help.h"

#include "kit/help_windows.h"

namespace contest {
namespace {

// ▲ and ▼ below are code page 437 characters 30 and 31.
const kit::HelpWindow kContestHelp{{3, 3, 78, 23}, 5, 21, {
    {5, 5, "F1: Bandwechsel (30m/40m/80m)"},
    {5, 6, "F2: Modewechsel (SSB/CW)"},
    {5, 7, "F3: Editiermodus"},
    {5, 8, "F4: Gegebener Rapport ändern"},
    {5, 9, "F5: Empfangener Rapport ändern"},
    {40, 5, "F6: Diese Hilfe Übersicht"},
    {40, 6, "F7: Zeit eingeben/ändern"},
    {40, 7, "F8: Statistik (Rate, Stunden, Multis)"},
    {40, 8, "F9: Info über Bezirkskenner"},
    {40, 9, "F10: ESC - Zurück"},
    {3, 11, "ALT-W     : Löschen der aktuellen Logzeile"},
    {3, 12, "Tab, space: Zwischen Kenner- und Rufzeicheneingabe hin und her springen"},
    {3, 13, "   ▼      : Wie F3 - Editiermodus"},
    {3, 14, "  ESC     : Wie F10 - Abbruch => zurück zum Hauptmenü"},
}};

}  // namespace

void ShowContestHelp() { kit::ShowHelpWindow(kContestHelp); }

}  // namespace contest
