// The screen kit: colour pairs, frames, the one save area, the file test
// and the beep.
#include "support/test_support.h"

#include <sys/stat.h>

#include <filesystem>

#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/screen.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

// Every cell gets its own character and attribute, so any cell written or
// restored in the wrong place shows.
void FillPattern(uint8_t salt) {
  // Values wrap at 256, but character and attribute together stay unique: with salt 0, (8,1) and
  // (1,2) both hold character 15, yet their attributes are 3 and 6. Another salt below 256 changes
  // both bytes of every cell.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) kit::CellAt(c, r) = kit::Cell{uint8_t(c + r * 7 + salt), uint8_t(r * 3 + salt)};
}

// Returns a copy, so a snapshot taken before a call can be compared with the screen after it.
kit::CellBuffer Cells() { return kit::VideoMemory(); }

}  // namespace

class ScreenTest : public ProgramTest {};

TEST_F(ScreenTest, ColourPairsOfBothTablesAndBlink) {
  struct Case {
    bool mono;
    int index;
    bool blink;
    int fg, bg;
  };
  // The blinking rows repeat pair 4 with the same two colours: blink is read separately and must
  // not shift the background.
  const Case cases[] = {
      {false, 0, false, 7, 1},  {false, 1, false, 10, 1}, {false, 2, false, 14, 1}, {false, 3, false, 0, 7},
      {false, 4, false, 15, 4}, {false, 4, true, 15, 4},  {true, 0, false, 10, 1},  {true, 1, false, 2, 1},
      {true, 2, false, 10, 1},  {true, 3, false, 0, 7},   {true, 4, false, 9, 0},   {true, 4, true, 9, 0},
  };
  for (const Case& c : cases) {
    // Has to come before SetColors, since it chooses the table and selects pair 1, which would
    // undo an earlier choice.
    kit::InitScreenKit(c.mono);
    kit::SetColors(c.index, c.blink);
    kit::WriteAt(1, 1, "x");
    EXPECT_EQ(hl::Fg(1, 1), c.fg) << c.mono << " " << c.index;
    EXPECT_EQ(hl::Bg(1, 1), c.bg) << c.mono << " " << c.index;
    EXPECT_EQ(hl::Blinks(1, 1), c.blink) << c.mono << " " << c.index;
  }
  // Initialisation leaves pair 1 selected.
  kit::InitScreenKit(false);
  // 0x1A is background 1 and foreground 10, the colours of pair 1 in the first table.
  EXPECT_EQ(kit::TextAttr(), 0x1A);
}

TEST_F(ScreenTest, FrameOneCellOutsideTheWindow) {
  struct Case {
    int style;
    const char* chars;  // top-left, top-right, bottom-right, bottom-left, horizontal, vertical
  };
  // Styles outside 1 and 2 are covered too: 7 draws the double line, 0 and -3 the single one.
  const Case cases[] = {{2, "╔╗╝╚═║"}, {1, "┌┐┘└─│"}, {0, "┌┐┘└─│"}, {7, "╔╗╝╚═║"}, {-3, "┌┐┘└─│"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // Clears the frame of the previous round, as the checks below expect blanks inside and
    // outside.
    kit::ResetConsole();
    kit::SetWindow(12, 12, 60, 13);
    kit::SetColors(3);
    kit::DrawFrame(c.style);
    // CP437 has one byte per character, so want[0] to want[5] are the six parts in the order given
    // above.
    std::string want = kit::Utf8ToCp437(c.chars);
    auto ch = [&](int c2, int r) { return hl::TextAt(c2, r, 1)[0]; };
    EXPECT_EQ(ch(11, 11), want[0]);
    EXPECT_EQ(ch(61, 11), want[1]);
    EXPECT_EQ(ch(61, 14), want[2]);
    EXPECT_EQ(ch(11, 14), want[3]);
    // The window spans columns 12 to 60, which is 60 - 12 + 1 = 49 cells; the frame lies around it
    // on columns 11 and 61 and rows 11 and 14.
    EXPECT_EQ(hl::TextAt(12, 11, 49), std::string(49, want[4]));
    EXPECT_EQ(hl::TextAt(12, 14, 49), std::string(49, want[4]));
    for (int r : {12, 13}) {
      EXPECT_EQ(ch(11, r), want[5]);
      EXPECT_EQ(ch(61, r), want[5]);
      EXPECT_EQ(hl::TextAt(12, r, 49), std::string(49, ' '));  // inside untouched
    }
    EXPECT_EQ(ch(10, 11), ' ');
    EXPECT_EQ(ch(62, 14), ' ');
    EXPECT_EQ(ch(11, 15), ' ');
    // Pair 3, black on 7, is taken from two opposite corners.
    EXPECT_EQ(hl::Fg(11, 11), 0);
    EXPECT_EQ(hl::Bg(61, 14), 7);
    // The window stays; the cursor is at its top-left cell.
    kit::Window w = kit::CurrentWindow();
    EXPECT_EQ(w.left, 12);
    EXPECT_EQ(w.top, 12);
    EXPECT_EQ(w.right, 60);
    EXPECT_EQ(w.bottom, 13);
    EXPECT_EQ(kit::WhereX(), 1);
    EXPECT_EQ(kit::WhereY(), 1);
  }
}

TEST_F(ScreenTest, FrameAtTheScreenBorderDrawsOnlyWhatIsOnTheScreen) {
  FillPattern(0);
  kit::CellBuffer before = Cells();
  // The frame would lie on columns 0 and 81 and rows 0 and 26, all off the screen, so not one cell
  // may change.
  kit::SetWindow(1, 1, 80, 25);
  kit::DrawFrame(2);
  EXPECT_EQ(Cells(), before);
}

TEST_F(ScreenTest, SaveAndRestoreCopyTheWindowWithItsMarginOnly) {
  FillPattern(1);
  kit::CellBuffer before = Cells();
  kit::SetWindow(12, 12, 60, 13);
  kit::SetColors(4, true);
  // Coordinates count from the window: (5,2) is screen cell (16,13). Together with the blinking
  // pair this is a state that no default would match by chance.
  kit::GotoXY(5, 2);
  uint8_t attr = kit::TextAttr();
  kit::SaveScreen();
  // Salts 1 and 99 differ in every cell, so each cell shows whether it was restored or left alone.
  FillPattern(99);
  kit::CellBuffer scribbled = Cells();
  kit::RestoreScreen(false);
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      // Cells lie row by row from 0, so the area's first cell, (11,11), is 10 * 80 + 10 = 810.
      size_t i = size_t((r - 1) * 80 + (c - 1));
      // The window 12..60 by 12..13 plus one cell on each side, exactly where DrawFrame puts its
      // frame, so a box and its border go together.
      bool inArea = c >= 11 && c <= 61 && r >= 11 && r <= 14;
      const kit::Cell& want = inArea ? before[i] : scribbled[i];
      ASSERT_EQ(Cells()[i].ch, want.ch) << c << "," << r;
      ASSERT_EQ(Cells()[i].attr, want.attr) << c << "," << r;
    }
  // Neither call changes window, cursor or colours.
  EXPECT_EQ(kit::CurrentWindow().left, 12);
  EXPECT_EQ(kit::CurrentWindow().bottom, 13);
  EXPECT_EQ(kit::WhereX(), 5);
  EXPECT_EQ(kit::WhereY(), 2);
  EXPECT_EQ(kit::TextAttr(), attr);
  // Without release the same area can be written back again.
  FillPattern(50);
  kit::RestoreScreen(false);
  EXPECT_EQ(Cells()[size_t(10 * 80 + 10)].ch, before[size_t(10 * 80 + 10)].ch);
  // With release the area is gone: a further restore changes nothing.
  kit::RestoreScreen(true);
  // The releasing restore may itself write the area back, so a new pattern goes on before the next
  // call is judged.
  FillPattern(60);
  kit::CellBuffer afterRelease = Cells();
  kit::RestoreScreen(false);
  EXPECT_EQ(Cells(), afterRelease);
}

TEST_F(ScreenTest, FullScreenSaveKeepsAllCellsAndRestoreBeforeSaveDoesNothing) {
  FillPattern(3);
  kit::CellBuffer before = Cells();
  kit::RestoreScreen(false);  // nothing saved yet
  EXPECT_EQ(Cells(), before);
  // Here the margin falls off the screen on all four sides, so saving and restoring must stop at
  // the edges.
  kit::SaveScreen();          // the full screen is the window
  FillPattern(77);
  kit::RestoreScreen(false);
  EXPECT_EQ(Cells(), before);
}

TEST_F(ScreenTest, EachSaveReplacesTheLastOne) {
  FillPattern(5);
  kit::CellBuffer first = Cells();
  kit::SetWindow(2, 2, 10, 3);
  kit::SaveScreen();
  FillPattern(6);
  kit::CellBuffer second = Cells();
  // With their margins the two areas are columns 1 to 11, rows 1 to 4, and columns 29 to 41, rows
  // 19 to 22. They do not overlap, so restoring one cannot touch the other.
  kit::SetWindow(30, 20, 40, 21);
  kit::SaveScreen();
  FillPattern(7);
  kit::RestoreScreen(false);
  // Salt 6 gives this cell 30 + 140 + 6 = 176, where the last fill left 177. Cell (2,2) must keep
  // 23 from that fill and not go back to 21.
  EXPECT_EQ(Cells()[size_t(19 * 80 + 29)].ch, second[size_t(19 * 80 + 29)].ch);  // (30, 20)
  EXPECT_NE(Cells()[size_t(1 * 80 + 1)].ch, first[size_t(1 * 80 + 1)].ch);       // (2, 2) not restored
}

TEST_F(ScreenTest, FileExistsOnlyForFilesThatOpenForReadingAndWriting) {
  WriteFile("plain.dat", "x");
  WriteFile("readonly.dat", "x");
  // Relies on an ordinary user, because root may open a file for writing whatever its mode says.
  ASSERT_EQ(chmod("readonly.dat", 0444), 0);
  std::filesystem::create_directory("adir");
  EXPECT_TRUE(kit::FileExists("plain.dat"));
  EXPECT_FALSE(kit::FileExists("missing.dat"));
  EXPECT_FALSE(kit::FileExists("readonly.dat"));
  // A directory exists but cannot be opened for writing, so it does not count as a file.
  EXPECT_FALSE(kit::FileExists("adir"));
  EXPECT_FALSE(kit::FileExists(""));
  EXPECT_FALSE(kit::FileExists("nodir/plain.dat"));
  // Five of the six calls above failed, and none of them may show up as the result of the caller's
  // next file operation.
  EXPECT_EQ(kit::TakeIoResult(), 0);  // no error is left behind
}

TEST_F(ScreenTest, BeepSoundsForItsDuration) {
  kit::Beep(510, 500);
  kit::Beep(500, 500);
  // An ASSERT, as both entries are indexed below; the different pitches also show that the tones
  // are kept in the order played.
  ASSERT_EQ(hl::Tones().size(), 2u);
  EXPECT_EQ(hl::Tones()[0].hz, 510);
  EXPECT_EQ(hl::Tones()[0].ms, 500);
  EXPECT_EQ(hl::Tones()[1].hz, 500);
  EXPECT_EQ(hl::Tones()[1].ms, 500);
  EXPECT_EQ(hl::Clock().second, 1);  // the virtual clock moved by the two waits
}
