// The cover-sheet data menu: each value in its own pop-up with its own field
// width, the three information lines in turn, and the values kept to the
// next start.
#include "support/test_support.h"

#include <algorithm>

#include "data/settings.h"
#include "frame/cover_data_menu.h"
#include "kit/cp437.h"
#include "kit/shared.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

// Drives frame::CoverDataMenu with scripted keys and compares the screen, data::Settings and the
// saved QUARNOC.DAT with what was typed. Keys and snapshots are queued through kit::headless
// before a run starts; a Then block takes its turn between the keys and copies screen cells into
// locals, which the expectations read after the run. Some tests run the menu alone through
// RunScreen. The others use RunWholeProgram, where F7 opens the menu and Alt-X ends the program,
// so that the settings file can be checked too.
std::string SettingsLine(const std::string& dat, int line) {
  size_t pos = 0;
  for (int i = 1; i < line; ++i) pos = dat.find("\r\n", pos) + 2;
  return dat.substr(pos, dat.find("\r\n", pos) - pos);
}

}  // namespace

class CoverDataMenuTest : public ProgramTest {};

// Typing far past the field: the field holds its width, the last column
// taking each further character.
TEST_F(CoverDataMenuTest, EachKeyEditsItsValueInItsOwnPopup) {
  struct Case {
    int scan;
    const char* prompt;
    int frameRight;  // screen column of the pop-up's right frame
    int fieldLength;
    // A member pointer lets one loop check a different setting in each case.
    std::string data::SettingsValues::*value;
    int menuCol, menuRow;  // where the menu shows the value
  };
  using S = data::SettingsValues;
  const Case cases[] = {
      {kit::key::kF1, "Bitte Vor- und Zuname eingeben:", 61, 20, &S::OpName, 18, 10},
      {kit::key::kF2, "Bitte Straße eingeben:", 61, 20, &S::OpStreet, 18, 12},
      {kit::key::kF3, "Bitte Postleitzahl und Ort eingeben:", 61, 30, &S::OpTown, 18, 14},
      {kit::key::kF4, "Bitte den Operator bei Clubrufzeichen eingeben:", 61, 30, &S::ClubOperator, 18, 16},
      {kit::key::kF7, "Bitte Funkgerät eingeben:", 61, 30, &S::Radio, 60, 12},
      {kit::key::kF8, "Bitte Antenne eingeben:", 61, 30, &S::Antenna, 60, 14},
      {kit::key::kF9, "Bitte Leistung des Funkgerätes/Endstufe eingeben:", 62, 10, &S::Power, 66, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    // Fresh settings for each case, so that no value from the case before shows up in the field or
    // the menu.
    data::Settings = data::SettingsValues{};
    std::string prompt, corners, menuAfter, shownValue;
    hl::TypeScan(c.scan);
    hl::Then([&] {
      // The width is counted in CP437 bytes, one per screen cell. The street prompt takes 22 cells
      // but 23 bytes in UTF-8, because of its ß.
      prompt = hl::Utf8At(13, 12, int(kit::Utf8ToCp437(c.prompt).size()));
      corners = hl::Utf8At(11, 11, 1) + hl::Utf8At(c.frameRight, 11, 1) + hl::Utf8At(11, 14, 1) +
                hl::Utf8At(c.frameRight, 14, 1);
    });
    // 41 characters overrun even the widest field of 30, and the differing last one shows which
    // character ends up in the last column.
    hl::TypeText(std::string(40, 'a') + "z\r");
    hl::Then([&] {
      menuAfter = hl::ScreenUtf8();
      // Reads no further than column 80: a 30-character value at column 60 gives min(30, 21) = 21
      // cells.
      shownValue = hl::TextAt(c.menuCol, c.menuRow, std::min(c.fieldLength, 81 - c.menuCol));
    });
    hl::TypeScan(kit::key::kF10);
    RunResult r = RunScreen(frame::CoverDataMenu);
    EXPECT_FALSE(r.scriptEnded);
    EXPECT_EQ(prompt, c.prompt);
    EXPECT_EQ(corners, "╔╗╚╝");
    // Typed in lower case, stored in upper case: a field of 20 ends up as 19 times A and then Z.
    const std::string expected = std::string(size_t(c.fieldLength - 1), 'A') + "Z";
    EXPECT_EQ(data::Settings.*c.value, expected);
    EXPECT_EQ(shownValue, expected.substr(0, shownValue.size()));  // a long one runs on past column 80
    EXPECT_EQ(menuAfter.find("Bitte"), std::string::npos);  // the pop-up is gone
  }
}

TEST_F(CoverDataMenuTest, EscInAPopupKeepsTheValueAndEndsTheMenu) {
  data::Settings.Radio = "IC-7300";
  hl::TypeScan(kit::key::kF7);
  // No F10 follows, so this one Esc has to close the pop-up and the menu as well.
  hl::TypeText("xyz\x1b");
  RunResult r = RunScreen(frame::CoverDataMenu);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(data::Settings.Radio, "IC-7300");
  EXPECT_EQ(kit::Ui.LastKey, 27);
}

TEST_F(CoverDataMenuTest, TypedUmlautsAreStoredAsCodePage437) {
  UseSampleDistricts();
  hl::TypeScan(kit::key::kF7);  // main menu: cover-sheet data
  hl::TypeScan(kit::key::kF2);
  hl::TypeUtf8("Hauptstraße 3\r");
  std::string shown;
  hl::Then([&] { shown = hl::Utf8At(18, 12, 13); });
  hl::TypeScan(kit::key::kF10);
  hl::TypeScan(kit::key::kAltX);
  ASSERT_TRUE(RunWholeProgram().exited);
  EXPECT_EQ(shown, "HAUPTSTRAßE 3");
  // The ß is the single byte E1 in code page 437 and is not changed by the upper-casing. The
  // literal is split because the E after it would otherwise be read as another hex digit.
  EXPECT_EQ(SettingsLine(ReadFile("QUARNOC.DAT"), 4), "HAUPTSTRA\xE1" "E 3");
}

// A name longer than its 20-column field, loaded from the settings file,
// is shortened only when it is confirmed with Enter.
TEST_F(CoverDataMenuTest, LongLoadedNameIsShortenedOnEnterOnly) {
  const std::string name = "MAXIMILIAN MUSTERMANN-HUBER";  // 27 characters
  struct Case {
    int closingKey;
    std::string saved;
  };
  // Enter cuts the 27 characters to the first 20, Esc leaves the loaded name whole.
  const Case cases[] = {{kit::key::kEnter, name.substr(0, 20)}, {kit::key::kEsc, name}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closingKey);
    UseSampleDistricts();
    // Written anew for each case, as the Enter case ends with the shortened name in the file.
    WriteSettings({{"OpName", name}});
    std::string field;
    hl::TypeScan(kit::key::kF7);
    hl::TypeScan(kit::key::kF1);
    // One cell more than the field is read; it must be blank, which shows that the long name does
    // not run out of its 20 columns.
    hl::Then([&] { field = hl::TextAt(13, 13, 21); });
    hl::TypeKey(c.closingKey);
    if (c.closingKey == kit::key::kEnter) hl::TypeScan(kit::key::kF10);  // Esc has ended the menu already
    hl::TypeScan(kit::key::kAltX);
    ASSERT_TRUE(RunWholeProgram().exited);
    EXPECT_EQ(field, name.substr(0, 20) + " ");
    EXPECT_EQ(SettingsLine(ReadFile("QUARNOC.DAT"), 2), c.saved);
  }
}

TEST_F(CoverDataMenuTest, F5EditsTheThreeInfoLinesInTurnWhateverEndsOne) {
  data::Settings.InfoLines[0] = "ERSTE";
  data::Settings.InfoLines[1] = "ZWEITE";
  std::string shown;
  hl::TypeScan(kit::key::kF5);
  // Taken before any typing: the 48 cells of the prompt, then six cells of each of the first two
  // lines, so ERSTE comes with a trailing blank.
  hl::Then([&] { shown = hl::TextAt(6, 12, 48) + "|" + hl::TextAt(6, 13, 6) + "|" + hl::TextAt(6, 14, 6); });
  hl::TypeText("weg\x1b");   // Esc in the first line keeps it and goes on
  hl::TypeText("\r");        // second line confirmed unchanged
  hl::TypeText("dritte\r");
  // Still needed here: unlike in the single-value pop-ups, the Esc above did not end the menu.
  hl::TypeScan(kit::key::kF10);
  RunResult r = RunScreen(frame::CoverDataMenu);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(shown, "Informationen/Impressionen zum Contest eingeben:|ERSTE |ZWEITE");
  EXPECT_EQ(data::Settings.InfoLines[0], "ERSTE");
  EXPECT_EQ(data::Settings.InfoLines[1], "ZWEITE");
  EXPECT_EQ(data::Settings.InfoLines[2], "DRITTE");
}

TEST_F(CoverDataMenuTest, AllCoverDataSurviveARestart) {
  UseSampleDistricts();
  hl::TypeScan(kit::key::kF7);
  const std::pair<int, const char*> inputs[] = {
      {kit::key::kF1, "max muster\r"}, {kit::key::kF2, "gasse 1\r"},  {kit::key::kF3, "1010 wien\r"}, {kit::key::kF4, "oe1abc\r"},
      {kit::key::kF7, "ft-817\r"},     {kit::key::kF8, "dipol\r"},    {kit::key::kF9, "5 w\r"},
  };
  for (const auto& [scan, text] : inputs) {
    hl::TypeScan(scan);
    hl::TypeText(text);
  }
  hl::TypeScan(kit::key::kF5);
  // One Enter per information line; the third leaves the pop-up, so that F10 reaches the menu.
  hl::TypeText("eins\rzwei\rdrei\r");
  hl::TypeScan(kit::key::kF10);
  hl::TypeScan(kit::key::kAltX);
  ASSERT_TRUE(RunWholeProgram().exited);

  std::vector<std::string> shown;
  hl::TypeScan(kit::key::kF7);
  hl::Then([&] {
    // In the order of the inputs above, each read at exactly the length of its text.
    shown = {hl::TextAt(18, 10, 10), hl::TextAt(18, 12, 7), hl::TextAt(18, 14, 9), hl::TextAt(18, 16, 6),
             hl::TextAt(60, 12, 6),  hl::TextAt(60, 14, 5), hl::TextAt(66, 16, 3)};
  });
  hl::TypeScan(kit::key::kF5);
  hl::Then([&] {
    shown.push_back(hl::TextAt(6, 13, 4) + hl::TextAt(6, 14, 4) + hl::TextAt(6, 15, 4));
  });
  // Three Enters confirm the lines unchanged and lead back to the menu.
  hl::TypeText("\r\r\r");
  hl::TypeScan(kit::key::kF10);
  hl::TypeScan(kit::key::kAltX);
  ASSERT_TRUE(RunWholeProgram().exited);
  EXPECT_EQ(shown, (std::vector<std::string>{"MAX MUSTER", "GASSE 1", "1010 WIEN", "OE1ABC", "FT-817", "DIPOL",
                                             "5 W", "EINSZWEIDREI"}));
}
