// The key help window (F6) of the main menu: its texts, drawn by the kit's help window.
#include "frame/main_menu_help.h"

#include "kit/help_windows.h"

namespace frame {
namespace {

const kit::HelpWindow kMainMenuHelp{{3, 3, 78, 23}, 3, 21, {
    {3, 4, "F1: Starten des Contest-Modus - eigener Bezirkskenner zuerst eingeben!"},
    {3, 5, "F2: Eigenes Rufzeichen eingeben"},
    {3, 6, "F3: Name der Logdatei (muß nicht geändert werden)"},
    {3, 7, "F4: "},
    {3, 8, "F5: Einstellungen unbedingt vor dem Kontest prüfen!"},
    {3, 9, "F6: Diese Hilfe Übersicht"},
    {3, 10, "F7: Menü - Hier Daten für's Deckblatt eingeben (Name, Adresse,..."},
    {3, 11, "F8: Zum direkten Einstieg in den Editiermodus"},
    {3, 12, "F9: Menü - Kontest Nachbearbeitung (Doppelverbindungen prüfen,"},
    {3, 13, "    Log, Checkliste und Deckblatt drucken, Log exportieren)"},
    {3, 15, "ALT-X  : Programm beenden - und Einstellungen sichern"},
}};

}  // namespace

void ShowMainMenuHelp() { kit::ShowHelpWindow(kMainMenuHelp); }

}  // namespace frame
