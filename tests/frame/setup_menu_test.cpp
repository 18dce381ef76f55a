// The setup menu: stepping the values, typing the own district, and which
// values outlive the program.
#include "support/test_support.h"

#include "data/settings.h"
#include "frame/setup_menu.h"
#include "kit/cp437.h"
#include "kit/shared.h"

using namespace testing_support;
namespace hl = kit::headless;

// The offset as the operator steps it; the system clock's UTC has tests of
// its own below.
class SetupMenuTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Under the default "utc = system", F5 opens a message instead of stepping, so the offset
    // tests need this setting in place before the menu runs.
    UseConfig("utc = offset\n");
  }
};

TEST_F(SetupMenuTest, F3AndF5StepThroughTheirValuesAndComeBack) {
  struct Case {
    int scan;
    int col, row, len;  // the value on the screen
    std::vector<std::string> shown;
  };
  // Three steps give four readings, and the fourth must equal the first, which fixes the cycle at
  // three values. The text is read at a fixed width, so "CW " and "0 " also prove that a shorter
  // value wipes the rest of a longer one.
  const Case cases[] = {
      {kit::key::kF3, 25, 14, 3, {"SSB", "CW ", "MIX", "SSB"}},
      {kit::key::kF5, 35, 18, 2, {"-2", "-1", "0 ", "-2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    // The settings are global and outlive a pass of the loop. Each case steps just one value but
    // checks both afterwards, so both must start from the defaults.
    data::Settings = data::SettingsValues{};
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
      // Nothing runs yet: the readings and keys queue up as a script that RunScreen plays later.
      // The lambda holds a reference, so the string list has to outlive that run.
      hl::Then([&] { shown.push_back(hl::TextAt(c.col, c.row, c.len)); });
      if (i < 3) hl::TypeScan(c.scan);
    }
    hl::TypeScan(kit::key::kF10);
    RunResult r = RunScreen(frame::SetupMenu);
    // False means the menu returned on a key of the script, not because the script ran out of
    // keys.
    EXPECT_FALSE(r.scriptEnded);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(data::Settings.ScoringClass, 1);
    EXPECT_EQ(data::Settings.UtcOffset, -2);
    // F10 ends the menu with the code of Esc (27) left as the last key.
    EXPECT_EQ(kit::Ui.LastKey, 27);
  }
}

TEST_F(SetupMenuTest, ValuesFromADamagedFileComeBackIntoRangeWhenStepped) {
  // Both values lie above their ranges, 1 to 3 and -2 to 0. One step must bring each to its lowest
  // value, not on to 8 or 6.
  data::Settings.ScoringClass = 7;
  data::Settings.UtcOffset = 5;
  std::string classField;
  hl::Then([&] { classField = hl::TextAt(25, 14, 3); });
  hl::TypeScan(kit::key::kF3);
  hl::TypeScan(kit::key::kF5);
  hl::TypeKey(kit::key::kEsc);
  RunScreen(frame::SetupMenu);
  // Read before the first step: a class outside the range shows as blanks.
  EXPECT_EQ(classField, "   ");
  EXPECT_EQ(data::Settings.ScoringClass, 1);
  EXPECT_EQ(data::Settings.UtcOffset, -2);
}

TEST_F(SetupMenuTest, F4TakesTheOwnDistrictAnewEachTime) {
  struct Case {
    const char* typed;  // after F4; ends with Enter or Esc
    const char* stored;
    bool menuEnds;      // Esc in the field also ends the menu
  };
  const Case cases[] = {
      {"oe\r", "OE", false},
      {"w\r", "W", false},
      {"xy\x1b", "", true},  // the field starts empty, so Esc empties the district
      {"\x1b", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // An old district is needed to tell an emptied field from one that offers the former value,
    // and Esc storing nothing from Esc keeping what was there.
    data::Settings.OwnDistrict = "AB";
    std::string fieldAtStart;
    hl::TypeScan(kit::key::kF4);
    hl::Then([&] { fieldAtStart = hl::TextAt(25, 16, 2); });
    hl::TypeText(c.typed);
    std::string shownAfter;
    hl::Then([&] { shownAfter = hl::TextAt(25, 16, 2); });
    hl::TypeScan(kit::key::kF10);
    RunResult r = RunScreen(frame::SetupMenu);
    EXPECT_FALSE(r.scriptEnded);
    EXPECT_EQ(fieldAtStart, "  ");
    EXPECT_EQ(data::Settings.OwnDistrict, c.stored);
    // After Esc the F10 is still queued and would open the next case's script. The loop plays it
    // out here, while the strings that the queued lambdas refer to still exist.
    if (c.menuEnds) {
      EXPECT_EQ(hl::KeysLeft(), 1);  // F10 was never read
      while (hl::KeysLeft() > 0) RunScreen(frame::SetupMenu);
    } else {
      // Pads to the two columns read from the screen: "W" becomes "W  " and is cut to "W ".
      EXPECT_EQ(shownAfter, (c.stored + std::string("  ")).substr(0, 2));
    }
  }
}

TEST_F(SetupMenuTest, ScreenShowsTitleValuesAndCursorOnF10) {
  data::Settings.OwnDistrict = "WK";
  data::Settings.ScoringClass = 3;
  data::Settings.UtcOffset = -1;
  std::vector<std::string> rows;
  int valueFg = 0, frameFg = 0;
  // Taken before any key is played, so the rows show the values set above and the two options as
  // they start.
  hl::Then([&] {
    rows.push_back(hl::Utf8At(18, 3, 46));
    for (int r : {10, 12, 14, 16, 18}) rows.push_back(hl::RowUtf8(r));
    valueFg = hl::Fg(25, 10);
    frameFg = hl::Fg(2, 10);
  });
  hl::TypeScan(kit::key::kF1);
  hl::TypeScan(kit::key::kF2);
  std::string options;
  hl::Then([&] { options = hl::TextAt(25, 10, 3) + hl::TextAt(25, 12, 3); });
  hl::TypeKey(kit::key::kEsc);
  RunScreen(frame::SetupMenu);
  // Stops here if the reading never ran, as the lines below index into the list.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "║       QUARNO CONTEST - EINSTELLUNGEN       ║");
  EXPECT_EQ(rows[1], " ║ F1: Eingabe OE     : EIN             │  F6 : Hilfe - Fenster               ║ ");
  EXPECT_EQ(rows[2], " ║ F2: Onlinedrucken  : AUS             │  F7 : Altes LOG einlesen            ║ ");
  EXPECT_EQ(rows[3], " ║ F3: Wertungsklasse : MIX             │  F8 : Infodaten editieren           ║ ");
  EXPECT_EQ(rows[4], " ║ F4: Eigener Bezirk : WK              │  F9 : Bezirkskenner Übersicht       ║ ");
  EXPECT_EQ(rows[5], " ║ F5: Abweichung UTC - PC Zeit : -1    │  F10: E N D E                       ║ ");
  EXPECT_EQ(valueFg, 14);  // colour pair 2
  EXPECT_EQ(frameFg, 10);  // colour pair 1
  // Row 10 went from EIN to AUS and row 12 from AUS to EIN, one key press each.
  EXPECT_EQ(options, "AUSEIN");
}

TEST_F(SetupMenuTest, F6ShowsTheSetupHelpAndTheKeyClosingItDoesNothing) {
  std::string helpLine;
  hl::TypeScan(kit::key::kF6);
  hl::Then([&] { helpLine = hl::Utf8At(5, 20, 54); });
  hl::TypeScan(kit::key::kF1);  // closes the help; must not switch the OE option
  hl::TypeScan(kit::key::kF10);
  RunScreen(frame::SetupMenu);
  EXPECT_EQ(helpLine, "Die Optionen bei F1 und F2 werden nicht abgespeichert!");
  // The option starts switched on, so an F1 that reached the menu would have left it false.
  EXPECT_TRUE(data::Options.AutoPrefixOE);
}

TEST_F(SetupMenuTest, ClassDistrictAndUtcSurviveARestartTheTwoOptionsDoNot) {
  // The whole program needs a district file; without one the start ends in a run-time error.
  UseSampleDistricts();
  hl::TypeScan(kit::key::kF5);  // main menu: setup
  hl::TypeScan(kit::key::kF1);
  hl::TypeScan(kit::key::kF2);
  hl::TypeScan(kit::key::kF3);
  hl::TypeScan(kit::key::kF4);
  hl::TypeText("wk\r");
  hl::TypeScan(kit::key::kF5);
  hl::TypeScan(kit::key::kF10);
  hl::TypeScan(kit::key::kAltX);
  RunResult first = RunWholeProgram();
  ASSERT_TRUE(first.exited);
  std::string dat = ReadFile("QUARNOC.DAT");
  // The line ends around the values make this match whole neighbouring lines: district WK, class
  // stepped from 1 to 2, offset from -2 to -1.
  EXPECT_NE(dat.find("\r\nWK\r\n2\r\n-1\r\n"), std::string::npos) << dat;

  std::string values;
  hl::TypeScan(kit::key::kF5);
  hl::Then([&] {
    values = hl::TextAt(25, 10, 3) + "|" + hl::TextAt(25, 12, 3) + "|" + hl::TextAt(25, 14, 3) + "|" +
             hl::TextAt(25, 16, 2) + "|" + hl::TextAt(35, 18, 2);
  });
  hl::TypeScan(kit::key::kF10);
  hl::TypeScan(kit::key::kAltX);
  RunResult second = RunWholeProgram();
  ASSERT_TRUE(second.exited);
  // The options are back at EIN and AUS although the first run switched both, while the other
  // three show what it stored.
  EXPECT_EQ(values, "EIN|AUS|CW |WK|-1");
}

// With the default "utc = system" the offset has no effect: the row says so
// and F5 explains instead of stepping a number that would change nothing.
class SystemClockSetupTest : public ProgramTest {};

TEST_F(SystemClockSetupTest, F5ExplainsAndLeavesTheOffsetAlone) {
  data::Settings.UtcOffset = -1;
  std::string rowBefore, rowAfter, popup;
  hl::Then([&] { rowBefore = hl::RowUtf8(18); });
  hl::TypeScan(kit::key::kF5);
  hl::Then([&] {
    // The line break after each row keeps a search from matching text that runs across two rows.
    for (int r = 11; r <= 16; ++r) popup += hl::Utf8At(5, r, 71) + "\n";
  });
  hl::TypeKey(kit::key::kEsc);  // closes the message, not the menu
  hl::Then([&] { rowAfter = hl::RowUtf8(18); });
  hl::TypeScan(kit::key::kF10);
  RunResult r = RunScreen(frame::SetupMenu);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(rowBefore, " ║ F5: Abweichung UTC - PC Zeit : System│  F10: E N D E                       ║ ");
  EXPECT_EQ(rowAfter, rowBefore);
  EXPECT_NE(popup.find("Die UTC-Zeit kommt von der Systemuhr, die Abweichung gilt nicht."), std::string::npos)
      << popup;
  EXPECT_NE(popup.find("\"utc = offset\""), std::string::npos) << popup;
  EXPECT_NE(popup.find("Eine Taste!"), std::string::npos) << popup;
  // A step would have made this 0.
  EXPECT_EQ(data::Settings.UtcOffset, -1);
  EXPECT_EQ(kit::Ui.LastKey, 27);  // F10 ended the menu
}

// A key typed before the message stood does not close it unseen.
TEST_F(SystemClockSetupTest, AKeyTypedBeforeTheMessageDoesNotCloseIt) {
  std::string popup;
  hl::TypeScan(kit::key::kF5);
  hl::TypeAhead('x');
  // The reading comes after the early key, so a message closed by it would be absent here.
  hl::Then([&] { popup = hl::ScreenUtf8(); });
  hl::TypeKey(' ');
  hl::TypeScan(kit::key::kF10);
  RunResult r = RunScreen(frame::SetupMenu);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_NE(popup.find("Die UTC-Zeit kommt von der Systemuhr"), std::string::npos) << popup;
  // The early key, the space and F10 were all used up, so none is left over for a later screen.
  EXPECT_EQ(hl::KeysLeft(), 0);
}
