// The main menu and the program's start and end, driven headless: the
// screen cell by cell, the keys that end the program, and what F2 and F3 do
// to the log files.
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "contest/entry_screen.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/startup.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/screen.h"
#include "kit/shared.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

// The frame of the menu as it must stand on rows 2 to 20, in UTF-8, with the
// column each text starts in.
struct Placed {
  int row, col;
  const char* text;
};
const Placed kMenuLayout[] = {
    {2, 18, "╔════════════════════════════════════════════╗"},
    {3, 18, "║               QUARNO CONTEST               ║"},
    {4, 18, "║      V 1.09 von Xaver Quendl - QQ0XQX      ║"},
    {5, 18, "╚════════════════════════════════════════════╝"},
    {8, 2, "╔════════════════════════════════════════════════════════════════════════════╗"},
    {9, 2, "║                                      │                                     ║"},
    {10, 2, "║ F1: S T A R T  -  Contestmodus       │  F6 : HILFE-Fenster                 ║"},
    {11, 2, "║                                      │                                     ║"},
    {12, 2, "║ F2: Rufzeichen  :                    │  F7 : Deckblatt Daten               ║"},
    {13, 2, "║                                      │                                     ║"},
    {14, 2, "║ F3: Logdatei    :                    │  F8 : LOG ändern, suchen, sortieren ║"},
    {15, 2, "║                                      │                                     ║"},
    {16, 2, "║ F4:                                  │  F9 : Contest Nachbearbeitung       ║"},
    {17, 2, "║                                      │                                     ║"},
    {18, 2, "║ F5: SETUP - Einstellungen            │  ALT-X : E N D E                    ║"},
    {19, 2, "║                                      │                                     ║"},
    {20, 2, "╚════════════════════════════════════════════════════════════════════════════╝"},
};

// Expected rows 1..25 in code page 437 and colour pairs per cell.
struct ExpectedScreen {
  std::string text[26];
  int pair[26][81];
  ExpectedScreen() {
    for (int r = 1; r <= 25; ++r) {
      text[r] = std::string(80, ' ');
      for (int c = 1; c <= 80; ++c) pair[r][c] = 1;
    }
  }
  void Put(int col, int row, const std::string& cp437, int p) {
    for (size_t i = 0; i < cp437.size(); ++i) {
      text[row][col - 1 + i] = cp437[i];
      pair[row][col + int(i)] = p;
    }
  }
};

ExpectedScreen MenuScreen(const std::string& call, const std::string& logName, bool logPresent,
                          bool haveDistrict) {
  ExpectedScreen e;
  for (const Placed& p : kMenuLayout) e.Put(p.col, p.row, kit::Utf8ToCp437(p.text), 1);
  e.Put(22, 12, call, 2);
  e.Put(22, 14, logName, 2);
  e.Put(44, 14, "F8 : LOG ändern, suchen, sortieren"_cp, logPresent ? 1 : 0);
  e.Put(44, 16, "F9 : Contest Nachbearbeitung"_cp, logPresent ? 1 : 0);
  if (!haveDistrict) e.Put(4, 10, "F1: S T A R T  -  Contestmodus"_cp, 0);
  return e;
}

// Compares rows 1 to 25 (text and colour pair of every cell) and reports
// the first cells that differ.
void ExpectScreen(const ExpectedScreen& e, int fromRow = 1, int toRow = 25) {
  const auto& pairs = kit::ScreenKit.Pairs;
  int mismatches = 0;
  for (int r = fromRow; r <= toRow && mismatches < 5; ++r) {
    EXPECT_EQ(hl::RowText(r), e.text[r]) << "row " << r << ": " << hl::RowUtf8(r);
    for (int c = 1; c <= 80; ++c) {
      const kit::ColorPair& want = pairs[e.pair[r][c]];
      if (hl::Fg(c, r) != want.fg || hl::Bg(c, r) != want.bg || hl::Blinks(c, r)) {
        ADD_FAILURE() << "colour at (" << c << ", " << r << "): " << hl::Fg(c, r) << "/" << hl::Bg(c, r)
                      << ", want pair " << e.pair[r][c];
        if (++mismatches >= 5) break;
      }
    }
  }
}

const char* kDefaultSettings = "NOCALL\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n1\r\n-2\r\n";

std::string SettingsWith(const std::string& call, const std::string& district) {
  return call + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + district + "\r\n1\r\n-2\r\n";
}

}  // namespace

class MainMenuTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    UseSampleDistricts();
  }
};

TEST_F(MainMenuTest, FirstStartDrawsTheMenuAndAltXLeavesOnlyTheSettings) {
  int curX = 0, curY = 0;
  bool logDuringMenu = false;
  hl::Then([&] {
    ExpectScreen(MenuScreen("NOCALL", "NOCALL26.LOG", true, false), 1, 25);
    curX = kit::WhereX();
    curY = kit::WhereY();
    logDuringMenu = Exists("NOCALL26.LOG");
  });
  hl::TypeScan(kit::key::kAltX);
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(curX, 44);  // on the "A" of "ALT-X"
  EXPECT_EQ(curY, 18);
  EXPECT_TRUE(logDuringMenu);
  EXPECT_FALSE(Exists("NOCALL26.LOG"));
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), kDefaultSettings);
  // The farewell on row 2 of a cleared screen in the start colours.
  EXPECT_EQ(hl::RowText(2), std::string("Good luck in Contest, de QQ0XQX") + std::string(49, ' '));
  for (int row : {1, 3, 12, 22, 25}) EXPECT_EQ(hl::RowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(hl::AttrAt(1, 2), 0x07);
  EXPECT_EQ(hl::AttrAt(80, 25), 0x07);
}

TEST_F(MainMenuTest, OwnDistrictLightsF1AndMissingLogDimsF8AndF9) {
  WriteFile("QUARNOC.DAT", SettingsWith("OE1XYZ", "AB"));
  // F3 to a name in a directory that does not exist: the log cannot be made.
  hl::TypeScan(kit::key::kF3);
  hl::TypeText("\b\b\b\b\b\b\b\b\b\b\b\bNO/X.LOG\r");
  hl::Then([] { EXPECT_EQ(hl::RowUtf8(8).substr(0, 40), " Dos ERROR Nr.: 3  -  NO/X.LOG Pfad nich"); });
  hl::TypeKey(' ');
  hl::Then([] { ExpectScreen(MenuScreen("OE1XYZ", "NO/X.LOG", false, true), 2, 20); });
  // F8 and F9 do nothing while the log is missing: the menu stays as it is.
  hl::TypeScan(kit::key::kF8);
  hl::TypeScan(kit::key::kF9);
  hl::Then([] { ExpectScreen(MenuScreen("OE1XYZ", "NO/X.LOG", false, true), 2, 20); });
  hl::TypeScan(kit::key::kAltX);
  hl::TypeKey(' ');  // the close of the log that did not open is reported
  RunResult r = RunWholeProgram();
  EXPECT_TRUE(r.exited);
  EXPECT_FALSE(Exists("OE1XYZ26.LOG"));
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), SettingsWith("OE1XYZ", "AB"));
}

TEST_F(MainMenuTest, MinusAndCtrlEnterEndLikeAltXOtherKeysOnlyRedraw) {
  struct Case {
    std::vector<int> keys;  // >= kExtended: extended key
    bool ends;
  };
  const Case cases[] = {
      {{'-'}, true},
      {{kit::key::kCtrlEnter}, true},
      {{kit::kExtended | kit::key::kAltX}, true},
      {{kit::kExtended | kit::key::kF4}, false},
      {{'a'}, false},
      {{kit::key::kEsc}, false},
      {{kit::key::kEnter}, false},
      {{kit::kExtended | kit::key::kF10}, false},
      {{kit::kExtended | kit::key::kUp}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys[0]);
    frame::ResetProgramState();
    hl::Install();
    for (int k : c.keys) k >= kit::kExtended ? hl::TypeScan(k & 0xFF) : hl::TypeKey(k);
    hl::Then([] { ExpectScreen(MenuScreen("NOCALL", "NOCALL26.LOG", true, false), 2, 20); });
    RunResult r = RunWholeProgram();
    EXPECT_EQ(r.exited, c.ends);
    EXPECT_EQ(r.scriptEnded, !c.ends);
    EXPECT_EQ(Exists("QUARNOC.DAT"), c.ends);
    std::remove("QUARNOC.DAT");
  }
}

TEST_F(MainMenuTest, F1WithoutOwnDistrictShowsOnlyTheMessage) {
  // Window (5, 12, 75, 15): 71 columns inside a frame from column 4 to 76.
  auto inside = [](const std::string& text) {
    std::string row = " " + text;
    row.resize(71, ' ');
    return "║" + row + "║";
  };
  std::string bar;
  for (int i = 0; i < 71; ++i) bar += "═";
  hl::TypeScan(kit::key::kF1);
  hl::Then([&] {
    EXPECT_EQ(hl::Utf8At(4, 11, 73), "╔" + bar + "╗");
    EXPECT_EQ(hl::Utf8At(4, 12, 73), inside("Eigener Bezirkskenner unbedingt vorher eingeben!"));
    EXPECT_EQ(hl::Utf8At(4, 13, 73), inside("=> F5: Setup-Einstellungen => F4: Eigener Bezirk"));
    EXPECT_EQ(hl::Utf8At(4, 14, 73), inside(""));
    EXPECT_EQ(hl::Utf8At(4, 15, 73), inside("Eine Taste!"));
    EXPECT_EQ(hl::Utf8At(4, 16, 73), "╚" + bar + "╝");
    for (auto [c, r] : {std::pair{6, 12}, {4, 11}, {76, 16}, {75, 15}}) {
      EXPECT_EQ(hl::Fg(c, r), 0) << c << "," << r;
      EXPECT_EQ(hl::Bg(c, r), 7) << c << "," << r;
    }
    // Outside the window the menu stays.
    ExpectedScreen menu = MenuScreen("NOCALL", "NOCALL26.LOG", true, false);
    EXPECT_EQ(hl::RowText(10), menu.text[10]);
    EXPECT_EQ(hl::TextAt(1, 12, 3), menu.text[12].substr(0, 3));
    EXPECT_EQ(hl::TextAt(77, 12, 4), menu.text[12].substr(76, 4));
  });
  hl::TypeKey('x');
  hl::Then([] { ExpectScreen(MenuScreen("NOCALL", "NOCALL26.LOG", true, false)); });
  RunResult r = RunWholeProgram();
  EXPECT_TRUE(r.scriptEnded);
}

TEST_F(MainMenuTest, MinusDismissingTheMissingDistrictMessageEndsTheProgram) {
  hl::TypeScan(kit::key::kF1);
  hl::TypeKey('-');
  RunResult r = RunWholeProgram();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), kDefaultSettings);
}

TEST_F(MainMenuTest, F2NewCallDeletesTheEmptyLogAndOpensThatOfTheNewCall) {
  // The new call's log exists with contacts: it must be opened, not lost.
  WriteLog("OE1ABC26.LOG", {MakeQso("OE3XYZ", "AB"), MakeQso("OE5QQQ", "CD")});
  const std::string before = ReadFile("OE1ABC26.LOG");
  hl::TypeScan(kit::key::kF2);
  hl::Then([] {
    // The field in pair 3, cursor after the call.
    EXPECT_EQ(hl::Fg(22, 12), 0);
    EXPECT_EQ(hl::Bg(22, 12), 7);
    EXPECT_EQ(hl::Bg(34, 12), 7);
    EXPECT_EQ(kit::WhereX(), 28);
  });
  hl::TypeText("\b\b\b\b\b\boe1abcde\r");
  hl::Then([&] {
    ExpectScreen(MenuScreen("OE1ABCDE", "OE1ABC26.LOG", true, false), 2, 20);
    EXPECT_FALSE(Exists("NOCALL26.LOG"));
    EXPECT_EQ(ReadFile("OE1ABC26.LOG"), before);
    EXPECT_EQ(data::LogRecordCount(), 2u);
    EXPECT_TRUE(contest::Entry.RecountPending);
  });
  hl::TypeScan(kit::key::kAltX);
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(ReadFile("OE1ABC26.LOG"), before);
  EXPECT_EQ(ReadFile("QUARNOC.DAT").substr(0, 10), "OE1ABCDE\r\n");
}

TEST_F(MainMenuTest, F2EscKeepsTheCallButClosesAndReopensTheLog) {
  WriteFile("QUARNOC.DAT", SettingsWith("OE1A", ""));
  hl::TypeScan(kit::key::kF2);
  hl::TypeText("XY");
  hl::TypeKey(kit::key::kEsc);
  hl::Then([] {
    ExpectScreen(MenuScreen("OE1A", "OE1A26.LOG", true, false), 2, 20);
    EXPECT_TRUE(Exists("OE1A26.LOG"));
    EXPECT_TRUE(kit::IsOpen(data::Log.LogFile));
  });
  hl::TypeScan(kit::key::kAltX);
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.exited);
  EXPECT_FALSE(Exists("OE1A26.LOG"));
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), SettingsWith("OE1A", ""));
}

TEST_F(MainMenuTest, F3OpensAnExistingLogAndKeepsTheNameOutOfTheSettings) {
  WriteLog("TEST.LOG", {MakeQso("OE3XYZ", "AB")});
  const std::string before = ReadFile("TEST.LOG");
  hl::TypeScan(kit::key::kF3);
  hl::Then([] {
    // The empty log is gone before the new name is typed.
    EXPECT_FALSE(Exists("NOCALL26.LOG"));
    EXPECT_EQ(kit::WhereX(), 22 + 12 - 1);  // a name of 12 fills the field
  });
  hl::TypeText("\b\b\b\b\b\b\b\b\b\b\b\btest.log\r");
  hl::Then([] {
    ExpectScreen(MenuScreen("NOCALL", "TEST.LOG", true, false), 2, 20);
    EXPECT_EQ(data::LogRecordCount(), 1u);
  });
  hl::TypeScan(kit::key::kAltX);
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(ReadFile("TEST.LOG"), before);
  EXPECT_FALSE(Exists("NOCALL26.LOG"));
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), kDefaultSettings);
}

TEST_F(MainMenuTest, F3EscKeepsTheNameAndMakesTheEmptyLogAgain) {
  hl::TypeScan(kit::key::kF3);
  hl::TypeText("ZZ");
  hl::TypeKey(kit::key::kEsc);
  hl::Then([] {
    ExpectScreen(MenuScreen("NOCALL", "NOCALL26.LOG", true, false), 2, 20);
    EXPECT_TRUE(Exists("NOCALL26.LOG"));
  });
  hl::TypeScan(kit::key::kAltX);
  EXPECT_TRUE(RunWholeProgram().exited);
  EXPECT_FALSE(Exists("NOCALL26.LOG"));
}

TEST_F(MainMenuTest, F3NameHoldsUntilF2FormsItFromTheCallAgain) {
  WriteLog("TEST.LOG", {MakeQso("OE3XYZ", "AB")});
  hl::TypeScan(kit::key::kF3);
  hl::TypeText("\b\b\b\b\b\b\b\b\b\b\b\bTEST.LOG\r");
  hl::TypeScan(kit::key::kF2);
  hl::TypeKey(kit::key::kEnter);
  hl::Then([] {
    EXPECT_EQ(data::Log.LogFileName, "NOCALL26.LOG");
    EXPECT_TRUE(Exists("TEST.LOG"));  // it has a record: closed, not deleted
    EXPECT_TRUE(Exists("NOCALL26.LOG"));
  });
  hl::TypeScan(kit::key::kAltX);
  EXPECT_TRUE(RunWholeProgram().exited);
  EXPECT_EQ(ReadLog("TEST.LOG").size(), 1u);
}

// F3 to a name under which the program keeps another file, or to something
// that is not a file: refused with error 5 and the name, the old log taken
// up again, the file untouched; decided on the disk, so links count too.
TEST_F(MainMenuTest, F3RefusesTheProgramsOwnFilesAsTheLog) {
  WriteFile("QUARNOC.DAT", SettingsWith("OE1XYZ", "WI"));
  WriteLog("OE1XYZ26.LOG", {MakeQso("OE3XYZ", "AB")});
  WriteFile("callinfo.dat", "");
  WriteFile("LPT1.PRN", "printed\r\n");
  WriteFile("quarno.tmp", "");
  WriteFile("SSB-LOG.LOG", "");
  WriteFile("OE1XYZ26.ADI", "adif");
  WriteFile("OE1XYZ26.CBR", "cabrillo");
  ASSERT_EQ(mkdir("SUBDIR", 0755), 0);
  ASSERT_EQ(link("QUARNOC.DAT", "HARD.LOG"), 0);
  ASSERT_EQ(symlink("BEZIRKE.DAT", "SYM.LOG"), 0);
  const std::string districts = ReadFile("BEZIRKE.DAT");
  const char* names[] = {"QUARNOC.DAT", "BEZIRKE.DAT",  "callinfo.dat", "LPT1.PRN", "quarno.tmp", "SSB-LOG.LOG",
                         "OE1XYZ26.ADI", "OE1XYZ26.CBR", "NEW.CBR",      "SUBDIR",   "HARD.LOG", "SYM.LOG"};
  std::vector<std::string> dialogs, menus;
  for (const char* name : names) {
    hl::TypeScan(kit::key::kF3);
    hl::TypeText("\b\b\b\b\b\b\b\b\b\b\b\b" + std::string(name) + "\r");
    hl::Then([&] { dialogs.push_back(kit::TrimRight(hl::RowUtf8(8))); });
    hl::TypeKey(' ');
    hl::Then([&] { menus.push_back(data::Log.LogFileName + "|" + std::to_string(data::LogRecordCount())); });
  }
  hl::TypeScan(kit::key::kAltX);
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(dialogs.size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    std::string typed = names[i];  // the field takes capitals
    for (char& c : typed) c = char(kit::UpCase((unsigned char)c));
    EXPECT_EQ(dialogs[i], " Dos ERROR Nr.: 5  -  " + typed + " Zugriff verweigert");
    EXPECT_EQ(menus[i], "OE1XYZ26.LOG|1");
  }
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), SettingsWith("OE1XYZ", "WI"));
  EXPECT_EQ(ReadFile("BEZIRKE.DAT"), districts);
  EXPECT_EQ(ReadFile("LPT1.PRN"), "printed\r\n");
  EXPECT_EQ(ReadFile("OE1XYZ26.ADI"), "adif");
  EXPECT_EQ(ReadFile("OE1XYZ26.CBR"), "cabrillo");
  EXPECT_EQ(ReadFile("callinfo.dat"), "");
  EXPECT_EQ(ReadLog("OE1XYZ26.LOG").size(), 1u);
}

// A log that another copy of the program holds (here: a lock taken on its
// own descriptor, as another process would) is refused with a dialog
// naming it, whatever path leads to it; the log we hold is locked the same
// way while it is open, and free again once it is closed.
TEST_F(MainMenuTest, F3RefusesALogAnotherCopyHoldsAndOurLogIsLocked) {
  ASSERT_EQ(mkdir("SX", 0755), 0);
  WriteLog("SX/A.LOG", {MakeQso("OE3XYZ", "AB")});
  int other = open("SX/A.LOG", O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  std::string dialog;
  bool oursLocked = false;
  hl::Then([&] {
    int probe = open("NOCALL26.LOG", O_RDWR);
    oursLocked = flock(probe, LOCK_EX | LOCK_NB) < 0 && errno == EWOULDBLOCK;
    close(probe);
  });
  hl::TypeScan(kit::key::kF3);
  hl::TypeText("\b\b\b\b\b\b\b\b\b\b\b\b./SX/A.LOG\r");
  hl::Then([&] { dialog = kit::TrimRight(hl::RowUtf8(8)); });
  hl::TypeKey(' ');
  hl::Then([] { EXPECT_FALSE(kit::IsOpen(data::Log.LogFile)); });
  hl::TypeScan(kit::key::kF3);
  hl::TypeText("\b\b\b\b\b\b\b\b\b\b\b\bNOCALL26.LOG\r");
  hl::TypeScan(kit::key::kAltX);
  RunResult r = RunWholeProgram();
  close(other);
  ASSERT_TRUE(r.exited);
  EXPECT_TRUE(oursLocked);
  EXPECT_EQ(dialog, " Dos ERROR Nr.: 33  -  ./SX/A.LOG wird von einem anderen Programm benutzt");
  EXPECT_EQ(ReadLog("SX/A.LOG").size(), 1u);
}
