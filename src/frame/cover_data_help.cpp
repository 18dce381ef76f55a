// The key help window (F6) of the cover sheet data menu: its texts, drawn by the kit's help window.
#include "frame/cover_data_help.h"

#include "kit/help_windows.h"

namespace frame {
namespace {

const kit::HelpWindow kCoverDataHelp{{3, 3, 78, 23}, 3, 21, {
    {3, 4, "Diese Daten werden für's Deckblatt benötigt!"},
    {3, 5, "(Hat somit keinen Einfluß auf den Programmablauf!)"},
    {3, 7, "F1: Vor- und Zunamen eingeben"},
    {3, 8, "F2: Straße eingeben"},
    {3, 9, "F3: Postleitzahl und Ort eingeben"},
    {3, 10, "F4: Operator NUR bei Verwendung von Clubrufzeichen eingeben"},
    {3, 11, "F5: Zusätzliche Infos zum Kontest können hier noch eingegeben werden"},
    {3, 12, "F6: Dieses Hilfe-Fenster"},
    {3, 13, "F7: Funkgerätetype eingeben"},
    {3, 14, "F8: Antenne(n) eingeben"},
    {3, 15, "F9: Leistung des Funkgeräts bzw. Endstufe eingeben und W für Watt"},
    {3, 16, "F10: Zurück zum Hauptmenü"},
}};

}  // namespace

void ShowCoverDataHelp() { kit::ShowHelpWindow(kCoverDataHelp); }

}  // namespace frame
