// The six help windows, drawn by the kit from each screen's own texts:
// their texts where they belong, and the screen under them given back cell
// for cell.
#include "support/test_support.h"

#include "contest/contest_help.h"
#include "frame/cover_data_help.h"
#include "frame/main_menu_help.h"
#include "frame/setup_help.h"
#include "kit/cp437.h"
#include "kit/help_windows.h"
#include "logedit/browser_help.h"
#include "post/post_help.h"
#include "kit/screen.h"
#include "kit/shared.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

// Positions count from 1 in both directions, as the window's own coordinates do. The text is
// UTF-8, so its byte length can exceed the number of cells it takes.
struct Text {
  int col, row;      // inside the help window
  const char* utf8;
};

struct HelpCase {
  const char* name;
  void (*show)();
  // The inner area without the frame, which lies one cell outside it: {3, 3, 78, 23} has its
  // corners at 2,2 and 79,24.
  kit::Window rect;
  Text esc;                  // where "ESC - Zurück! " stands
  std::vector<Text> texts;   // a sample of the window's own lines
};

// Every position below is counted from its rect, so a window that moves needs only its rect
// changed, while a line that moves inside it needs its own row or column changed. Blanks at either
// end of a text are compared too.
const std::vector<HelpCase> kCases = {
    {"contest", contest::ShowContestHelp, {3, 3, 78, 23}, {5, 21, "ESC - Zurück! "},
     {{5, 5, "F1: Bandwechsel (30m/40m/80m)"},
      {40, 5, "F6: Diese Hilfe Übersicht"},
      {40, 7, "F8: Statistik (Rate, Stunden, Multis)"},
      {40, 9, "F10: ESC - Zurück"},
      {3, 12, "Tab, space: Zwischen Kenner- und Rufzeicheneingabe hin und her springen"},
      {3, 13, "   ▼      : Wie F3 - Editiermodus"},
      {3, 14, "  ESC     : Wie F10 - Abbruch => zurück zum Hauptmenü"}}},
    {"browser", logedit::ShowBrowserHelp, {3, 2, 78, 24}, {3, 21, "ESC - Zurück! "},
     {{3, 4, "F1: Nach einem Rufzeichen suchen"},
      {3, 5, "F2: Zum nächsten Eintrag, wenn das Rufz. mit F1 mehrmals vorhanden ist"},
      {3, 13, "F10: ESC - Zurück "},
      {3, 17, "  ▲    : Eine Position rauf"},
      {43, 18, "Bild ▼ : Eine Seite runter"},
      {43, 19, "ENDE   : Zum letzten Eintrag"}}},
    {"main menu", frame::ShowMainMenuHelp, {3, 3, 78, 23}, {3, 21, "ESC - Zurück! "},
     {{3, 4, "F1: Starten des Contest-Modus - eigener Bezirkskenner zuerst eingeben!"},
      {3, 6, "F3: Name der Logdatei (muß nicht geändert werden)"},
      {3, 10, "F7: Menü - Hier Daten für's Deckblatt eingeben (Name, Adresse,..."},
      {3, 13, "    Log, Checkliste und Deckblatt drucken, Log exportieren)"},
      {3, 15, "ALT-X  : Programm beenden - und Einstellungen sichern"}}},
    {"setup", frame::ShowSetupHelp, {3, 3, 78, 23}, {3, 21, "ESC - Zurück! "},
     {{3, 4, "F1: OE EIN: Bei der Rufzeicheneingabe muß man OE nicht mehr eingeben!"},
      {3, 9, "    Bezirkskennerübersicht: => F9  drücken!"},
      {3, 11, "    0: Computerzeit = UTC / -1: Winterzeit / -2: Sommerzeit"},
      {3, 16, "F10: Zurück zum Hauptmenü"},
      {3, 19, "Und müssen daher nach jedem Programmstart neu gesetzt werden."}}},
    {"post", post::ShowPostHelp, {3, 3, 78, 23}, {3, 21, "ESC - Zurück! "},
     {{3, 4, "F1: Doppelverbindungen suchen - Im Normalfall gibt es keine!"},
      {3, 7, "    persönlichen Daten nochmals überprüfen! "},
      {3, 9, "F5: Log wird nach TEMV Format ausgedruckt! 50 Einträge pro Seite."},
      {3, 14, "F10: Zurück zum Hauptmenü"}}},
    {"cover data", frame::ShowCoverDataHelp, {3, 3, 78, 23}, {3, 21, "ESC - Zurück! "},
     {{3, 4, "Diese Daten werden für's Deckblatt benötigt!"},
      {3, 5, "(Hat somit keinen Einfluß auf den Programmablauf!)"},
      {3, 8, "F2: Straße eingeben"},
      {3, 15, "F9: Leistung des Funkgeräts bzw. Endstufe eingeben und W für Watt"},
      {3, 16, "F10: Zurück zum Hauptmenü"}}},
};

// Every cell different in character and attribute, so that any cell left
// wrong shows up.
void FillScreenWithPattern() {
  // Characters run from '!' to 'z' and never include a blank, so a cell of the pattern left
  // showing in an empty row of a window is noticed. Cell 1,1 gets 33 + 81 % 90 = 114, an 'r', with
  // attribute 8.
  for (int r = 1; r <= kit::kScreenRows; ++r)
    for (int c = 1; c <= kit::kScreenCols; ++c)
      kit::CellAt(c, r) = kit::Cell{uint8_t('!' + (r * 80 + c) % 90), uint8_t((r * 7 + c) % 128)};
}

// The first cell that differs, as "col,row", or empty when none does.
std::string FirstDifference(const kit::CellBuffer& a, const kit::CellBuffer& b) {
  // Both buffers must have the same size, as only a's is looked at. Index 85 is reported as "6,2".
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].ch != b[i].ch || a[i].attr != b[i].attr)
      return std::to_string(i % 80 + 1) + "," + std::to_string(i / 80 + 1);
  return "";
}

std::string At(const kit::Window& w, const Text& t) {
  // The length is taken after the conversion because a cell holds one CP437 byte: "ESC - Zurück! "
  // is 15 bytes in UTF-8 but 14 cells. In the contest window, column 5 and row 21 become screen
  // column 7 and row 23.
  return hl::TextAt(w.left + t.col - 1, w.top + t.row - 1, int(kit::Utf8ToCp437(t.utf8).size()));
}

}  // namespace

class HelpWindowTest : public ProgramTest {};

TEST_F(HelpWindowTest, EachWindowShowsItsTextsAndGivesTheScreenBack) {
  for (const HelpCase& hc : kCases) {
    SCOPED_TRACE(hc.name);
    FillScreenWithPattern();
    kit::SetWindow(1, 1, 80, 25);
    // A pair other than the one expected at the end, so that the last check can't pass merely
    // because the colours were left alone.
    kit::SetColors(2);
    // A copy taken before the window opens; the comparison after the run needs the untouched
    // screen.
    const kit::CellBuffer before = kit::VideoMemory();
    const kit::Window w = hc.rect;
    std::vector<std::pair<std::string, std::string>> seen;  // expected, found
    uint8_t frameAttr = 0;
    std::string topLeft, bottomRight, blankRow;
    // Queued ahead of the key that closes the window, so the screen is read while the help is
    // still up. The findings are only stored here and compared after the run.
    hl::Then([&] {
      seen.push_back({"HILFE - Fenster ", At(w, {31, 1, "HILFE - Fenster "})});
      // The screen is read back as CP437 bytes, so the expected text has to be in CP437 as well.
      seen.push_back({"Kurzübersicht der Tastenfunktionen"_cp,
                      At(w, {22, 2, "Kurzübersicht der Tastenfunktionen"})});
      seen.push_back({kit::Utf8ToCp437(hc.esc.utf8), At(w, hc.esc)});
      for (const Text& t : hc.texts) seen.push_back({kit::Utf8ToCp437(t.utf8), At(w, t)});
      topLeft = hl::Utf8At(w.left - 1, w.top - 1, 1);
      bottomRight = hl::Utf8At(w.right + 1, w.bottom + 1, 1);
      frameAttr = hl::AttrAt(w.left - 1, w.top - 1);
      // Row 3 of the window, between the two heading rows and the first line of help.
      blankRow = hl::TextAt(w.left, w.top + 2, w.right - w.left + 1);
    });
    hl::TypeScan(kit::key::kF10);  // a function key closes it as well as any other
    RunResult r = RunScreen(hc.show);
    // A failure here leaves the whole test, so the windows further down the table are not tried.
    ASSERT_FALSE(r.scriptEnded);
    for (const auto& [expected, found] : seen) EXPECT_EQ(found, expected);
    EXPECT_EQ(topLeft, "╔");
    EXPECT_EQ(bottomRight, "╝");
    EXPECT_EQ(frameAttr, 0x70);  // colour pair 3: black on light grey
    EXPECT_EQ(blankRow, std::string(size_t(w.right - w.left + 1), ' '));
    EXPECT_EQ(FirstDifference(kit::VideoMemory(), before), "");
    // The closing F10 must not remain as the last key for the screen that called the help.
    EXPECT_EQ(kit::Ui.LastKey, ' ');
    kit::Window now = kit::CurrentWindow();
    EXPECT_EQ(now.left, 1);
    EXPECT_EQ(now.top, 1);
    EXPECT_EQ(now.right, 80);
    EXPECT_EQ(now.bottom, 25);
    EXPECT_EQ(kit::TextAttr(), 0x1A);  // colour pair 1: light green on blue
  }
}

// This window's inner area is rows 2 to 24, two rows taller than the others, which pushes its
// frame to the screen's edges.
TEST_F(HelpWindowTest, BrowserFrameLiesInTheFirstAndLastRow) {
  std::string top, bottom;
  hl::Then([&] {
    top = hl::Utf8At(2, 1, 1) + hl::Utf8At(79, 1, 1);
    bottom = hl::Utf8At(2, 25, 1) + hl::Utf8At(79, 25, 1);
  });
  hl::TypeText("x");
  RunScreen(logedit::ShowBrowserHelp);
  EXPECT_EQ(top, "╔╗");
  EXPECT_EQ(bottom, "╚╝");
  // No pattern was drawn in this test, so the row given back is blank.
  EXPECT_EQ(hl::RowText(1), std::string(80, ' '));
}

TEST_F(HelpWindowTest, ScreenIsRestoredEvenWhenTheCallerLeftASmallWindow) {
  FillScreenWithPattern();
  const kit::CellBuffer before = kit::VideoMemory();
  // Only columns 10 to 20 of rows 10 to 12, far smaller than the help with its frame. Saving or
  // restoring just the current window would leave cells outside it wrong.
  kit::SetWindow(10, 10, 20, 12);
  hl::TypeKey(kit::key::kEsc);
  RunScreen(frame::ShowSetupHelp);
  EXPECT_EQ(FirstDifference(kit::VideoMemory(), before), "");
  EXPECT_EQ(kit::Ui.LastKey, ' ');
}
