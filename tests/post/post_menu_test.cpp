// The post-processing menu: its screen, the keys that leave it or only
// redraw it, and each function key reaching its operation.
#include "contest/stats.h"
#include "data/settings.h"
#include "kit/cp437.h"
#include "kit/printer.h"
#include "kit/shared.h"
#include "post/post_fixture.h"
#include "post/post_menu.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;

namespace {

// Entry i is screen row i + 2, without trailing spaces; the F10 line is entry 16 and so stands on
// row 18. A change to the menu's layout or wording has to be made here too, as most tests
// recognise the menu by these rows.
const std::vector<std::string> kMenuRows = {
    "                 ╔════════════════════════════════════════════╗",
    "                 ║      QUARNO CONTEST - NACHBEARBEITUNG      ║",
    "                 ║      V 1.09 von Xaver Quendl - QQ0XQX      ║",
    "                 ╚════════════════════════════════════════════╝",
    "",
    "",
    " ╔════════════════════════════════════════════════════════════════════════════╗",
    " ║                                      │                                     ║",
    " ║ F1: Doppelverbindungen auswerten     │  F6 : Hilfe-Fenster                 ║",
    " ║                                      │                                     ║",
    " ║ F2: Klassenauswertung                │  F7 : Cabrillo-Log erstellen        ║",
    " ║                                      │                                     ║",
    " ║ F3: Deckblatt Drucken                │  F8 :                               ║",
    " ║                                      │                                     ║",
    " ║ F4: Checkliste Drucken               │  F9 : LOG-Exportieren               ║",
    " ║                                      │                                     ║",
    " ║ F5: LOG-Drucken                      │  F10: E N D E                       ║",
    " ║                                      │                                     ║",
    " ╚════════════════════════════════════════════════════════════════════════════╝",
};

// Rows 2 to 20 give the 19 entries of kMenuRows. The padding on the right is cut because the
// expected rows carry none, so an untrimmed row would not compare equal.
std::vector<std::string> MenuRows() {
  std::vector<std::string> rows;
  for (int row = 2; row <= 20; ++row) {
    std::string r = hl::RowUtf8(row);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    rows.push_back(r);
  }
  return rows;
}

// One differing character anywhere in rows 2 to 20 makes this false, so remains of another screen
// are noticed there; the rows outside that range are not looked at.
bool MenuShown() { return MenuRows() == kMenuRows; }

RunResult RunMenu() { return RunScreen(post::PostProcessingMenu); }

}  // namespace

// The three records are chosen for the evaluations: the second repeats the first's call, band and
// mode a minute later, and the third has State 9 although its district AM belongs to State 3.
class PostMenuTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    OpenLog({MakeQso("OE1AAA", "IN", "80m", "SSB", "12:00", 1), MakeQso("OE1AAA", "IN", "80m", "SSB", "12:01", 1),
             MakeQso("OE3BBB", "AM", "40m", "CW ", "12:02", 9)});
  }
};

TEST_F(PostMenuTest, DrawsTheMenuInItsColoursWithTheCursorOnF10) {
  std::vector<std::string> rows;
  int cursorCol = 0, cursorRow = 0;
  // Queued ahead of Esc, the callback reads the screen and cursor while the menu waits for its
  // key, before leaving can change them.
  hl::Then([&] {
    rows = MenuRows();
    cursorCol = kit::WhereX();
    cursorRow = kit::WhereY();
  });
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunMenu();
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_EQ(rows, kMenuRows);
  // Column 44 of row 18 is the F of "F10" in kMenuRows: 2 columns up to the frame, 38 of the left
  // half, the divider in column 41, then two spaces.
  EXPECT_EQ(cursorCol, 44);
  EXPECT_EQ(cursorRow, 18);
  EXPECT_EQ(hl::Fg(4, 10), 10);
  EXPECT_EQ(hl::Bg(4, 10), 1);
  EXPECT_EQ(kit::TextAttr() & 0x0F, 14);  // colour pair 2 selected for what follows
}

// A check is queued before each key, so redraws equals the number of keys only if the menu stood
// complete every time. The third case has six keys and needs six matches, the last one just before
// Esc. LastKey must be 27 after F10 as well, not only after Esc.
TEST_F(PostMenuTest, OnlyEscAndF10Leave) {
  struct Case {
    const char* what;
    std::vector<int> keys;  // ordinary codes, or kExtended | scan
  };
  const std::vector<Case> cases = {
      {"Esc", {kit::key::kEsc}},
      {"F10", {kit::kExtended | kit::key::kF10}},
      {"letters, digits and cursor keys redraw, then Esc",
       {'a', '7', kit::kExtended | kit::key::kHome, kit::kExtended | kit::key::kUp, kit::kExtended | kit::key::kPgDn, kit::key::kEsc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int redraws = 0;
    for (int k : c.keys) {
      hl::Then([&] { redraws += MenuShown(); });
      // Extended keys carry a flag above the low byte; the mask takes it off and leaves the scan
      // code for TypeScan.
      if (k & kit::kExtended) hl::TypeScan(k & 0xFF);
      else hl::TypeKey(k);
    }
    RunResult r = RunMenu();
    EXPECT_FALSE(r.scriptEnded || r.runtimeError);
    EXPECT_EQ(hl::KeysLeft(), 0);
    EXPECT_EQ(redraws, int(c.keys.size()));
    EXPECT_EQ(kit::Ui.LastKey, 27);
    EXPECT_TRUE(Printed().empty());
  }
}

// The two visits to the prompt differ only in the key: after 'x' the menu must be back, after Esc
// nothing is left in the script. If the menu stayed open after that Esc, it would ask for a key
// the script does not have.
TEST_F(PostMenuTest, EscAtTheClassEvaluationPromptAlsoLeavesTheMenu) {
  hl::TypeScan(kit::key::kF2);
  hl::TypeKey('x');  // any other key returns to the menu
  bool backInMenu = false;
  hl::Then([&] { backInMenu = MenuShown(); });
  hl::TypeScan(kit::key::kF2);
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunMenu();
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_TRUE(backInMenu);
  EXPECT_EQ(hl::KeysLeft(), 0);
  EXPECT_TRUE(Exists("SSB-LOG.LOG"));
}

// F1 has to come before F5, because the printout can show DUPE only once the repeat is marked in
// the log. Each operation is followed by a space that closes its last screen; without it the next
// function key would be taken there instead of by the menu.
TEST_F(PostMenuTest, FunctionKeysReachTheirOperations) {
  hl::TypeScan(kit::key::kF1);  // duplicate evaluation
  hl::TypeKey(' ');
  hl::TypeScan(kit::key::kF5);  // log printout
  hl::TypeKey(' ');
  hl::TypeScan(kit::key::kF4);  // checklist
  hl::TypeKey(' ');
  hl::TypeScan(kit::key::kF8);  // checklist, unlabelled
  hl::TypeKey(' ');
  hl::TypeScan(kit::key::kF9);  // export
  hl::TypeKey(' ');
  std::string help;
  hl::TypeScan(kit::key::kF6);
  // The help window is read before the space closes it.
  hl::Then([&] { help = hl::ScreenUtf8(); });
  hl::TypeKey(' ');
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunMenu();
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_EQ(hl::KeysLeft(), 0);
  // Index 1 is the second record, the repeat of the first; it is read back from the file, so the
  // mark must have been stored.
  EXPECT_TRUE(ReadLog("NOCALL26.LOG")[1].Dupe);
  std::string printed = kit::Cp437ToUtf8(Printed());
  EXPECT_NE(printed.find("LOGAUSDRUCK"), std::string::npos);
  EXPECT_NE(printed.find("DUPE"), std::string::npos);  // the log printed after F1 marked the repeat
  size_t first = printed.find("BEZIRKSKENNER CHECKLISTE");
  ASSERT_NE(first, std::string::npos);
  // F4 and F8 both print the checklist, so its title must occur twice; starting one character
  // further on keeps the first match from being found again.
  EXPECT_NE(printed.find("BEZIRKSKENNER CHECKLISTE", first + 1), std::string::npos);
  EXPECT_TRUE(Exists("NOCALL26.ADI"));
  EXPECT_TRUE(Exists("NOCALL26.TXT"));
  EXPECT_NE(help.find("F1: Doppelverbindungen suchen - Im Normalfall gibt es keine!"), std::string::npos) << help;
  EXPECT_NE(help.find("F7: Cabrillo-Log und ADIF-3-Datei zum Einsenden erstellen (mit Prüfung)"), std::string::npos)
      << help;
}

// The directory does not exist, so the printer cannot be opened, yet the recount must already have
// been done and stored.
TEST_F(PostMenuTest, CoverSheetRecountsFirstEvenWhenThePrinterIsOff) {
  kit::SetPrinterPath("no-such-dir/LPT1.PRN");
  hl::TypeScan(kit::key::kF3);
  hl::TypeKey(' ');  // closes the printer dialog
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunMenu();
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_EQ(hl::KeysLeft(), 0);
  // Record 3 carried a wrong State; the district recount put AM's in.
  EXPECT_EQ(ReadLog("NOCALL26.LOG")[2].State, 3);
  // Districts IN and AM give 2, States 1 and 3 give 2. F1 has not run, so the repeat is unmarked
  // and all 3 QSOs count: 3 x (2 + 2 x 2) = 18. States 1 and 9 would also make 2, which is why the
  // record itself is checked above.
  const auto& st = contest::Stats;
  EXPECT_EQ(st.DistrictMultCount, 2);
  EXPECT_EQ(st.StateMultCount, 2);
  EXPECT_EQ(st.ValidQsoCount, 3);
  EXPECT_EQ(st.Score, 3 * (2 + 2 * 2));

  // With the printer back, the sheet carries the recounted numbers; the
  // marked repeat is no valid QSO.
  kit::SetPrinterPath("LPT1.PRN");
  // Marking the repeat first leaves 3 - 1 = 2 valid QSOs with the same multipliers, so the sheet
  // must show 2 x (2 + 2 x 2) = 12.
  hl::TypeScan(kit::key::kF1);
  hl::TypeKey(' ');
  hl::TypeScan(kit::key::kF3);
  hl::TypeKey(' ');  // closes the confirmation
  hl::TypeKey(kit::key::kEsc);
  r = RunMenu();
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  auto lines = PrintedUtf8Lines();
  ASSERT_GT(lines.size(), 38u);
  EXPECT_EQ(lines[30], "     │ Summe der wertbaren QSO's     (QSO)              2 │                │");
  EXPECT_EQ(lines[37], "     │ SUMME: QSO x (BEZ + 2 x BLD)                    12 │                │");
}

// SetUp has already opened the log of three records, so it is closed before the empty one takes
// its place. The sheet must still come out at its full 57 lines, with zeros in the boxes.
TEST_F(PostMenuTest, CoverSheetOfAnEmptyLogScoresNothing) {
  kit::CloseRecordFile(data::Log.LogFile);
  OpenLog({});
  hl::TypeScan(kit::key::kF3);
  hl::TypeKey(' ');  // closes the confirmation
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunMenu();
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  auto lines = PrintedUtf8Lines();
  ASSERT_EQ(lines.size(), 57u);
  EXPECT_EQ(lines[30], "     │ Summe der wertbaren QSO's     (QSO)              0 │                │");
  EXPECT_EQ(lines[32], "     │ Bezirkskenner-Multiplikatoren (BEZ)              0 │                │");
  EXPECT_EQ(lines[34], "     │ Bundesländer-Multiplikatoren  (BLD)              0 │                │");
  EXPECT_EQ(lines[37], "     │ SUMME: QSO x (BEZ + 2 x BLD)                     0 │                │");
}

// Built on ProgramTest rather than PostTest, so no district table is loaded and no log opened
// beforehand; the program has to do this itself.
class PostMenuFromMainMenuTest : public ProgramTest {};

TEST_F(PostMenuFromMainMenuTest, MainMenuF9OpensItWhileTheLogExists) {
  UseSampleDistricts();
  WriteLog("NOCALL26.LOG", {MakeQso("OE1AAA", "IN")});
  bool shown = false;
  // F9 in the main menu opens the post-processing menu, Esc returns to the main menu, and only
  // Alt-X there ends the program, which r.exited confirms.
  hl::TypeScan(kit::key::kF9);
  hl::Then([&] { shown = MenuShown(); });
  hl::TypeKey(kit::key::kEsc);
  hl::TypeScan(kit::key::kAltX);
  RunResult r = RunWholeProgram();
  EXPECT_TRUE(r.exited);
  EXPECT_TRUE(shown);
}
