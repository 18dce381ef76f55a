// The six key help windows (F6). They share one drawing routine and differ
// only in their rectangle, their texts and where "ESC - Zurück! " stands;
// each is a table below. Positions are inside the help window.
#include "kit/help_windows.h"

#include <vector>

#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace kit {
namespace {

struct HelpLine {
  int col;
  int row;
  const char* utf8;  // turned into code page 437 when drawn
};

struct HelpWindow {
  Window rect;  // the window on the screen; the frame lies one cell outside
  int escCol;   // where "ESC - Zurück! " goes
  int escRow;
  std::vector<HelpLine> lines;
};

// ▲ and ▼ below are code page 437 characters 30 and 31.
const HelpWindow kContestHelp{{3, 3, 78, 23}, 5, 21, {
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

const HelpWindow kBrowserHelp{{3, 2, 78, 24}, 3, 21, {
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

const HelpWindow kMainMenuHelp{{3, 3, 78, 23}, 3, 21, {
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

const HelpWindow kSetupHelp{{3, 3, 78, 23}, 3, 21, {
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

const HelpWindow kPostHelp{{3, 3, 78, 23}, 3, 21, {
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

const HelpWindow kCoverDataHelp{{3, 3, 78, 23}, 3, 21, {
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

void ShowHelpWindow(const HelpWindow& help) {
  SetColors(3);
  // The whole screen is saved, whatever window the caller left current, so
  // that the frame one cell outside the help window is restored as well.
  SetWindow(1, 1, kScreenCols, kScreenRows);
  SaveScreen();
  SetWindow(help.rect.left, help.rect.top, help.rect.right, help.rect.bottom);
  ClearWindow();
  DrawFrame(2);
  ClearWindow();
  WriteAt(31, 1, "HILFE - Fenster ");
  WriteAt(22, 2, "Kurzübersicht der Tastenfunktionen"_cp);
  for (const HelpLine& line : help.lines) WriteAt(line.col, line.row, Utf8ToCp437(line.utf8));
  WriteAt(help.escCol, help.escRow, "ESC - Zurück! "_cp);
  ReadAnswerToLastKey();  // any key closes it, a function key included
  Ui.LastKey = ' ';
  RestoreScreen(false);
  SetWindow(1, 1, kScreenCols, kScreenRows);
  SetColors(1);
}

}  // namespace

void ShowContestHelp() { ShowHelpWindow(kContestHelp); }
void ShowBrowserHelp() { ShowHelpWindow(kBrowserHelp); }
void ShowMainMenuHelp() { ShowHelpWindow(kMainMenuHelp); }
void ShowSetupHelp() { ShowHelpWindow(kSetupHelp); }
void ShowPostHelp() { ShowHelpWindow(kPostHelp); }
void ShowCoverDataHelp() { ShowHelpWindow(kCoverDataHelp); }

}  // namespace kit
