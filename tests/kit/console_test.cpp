// The text window of the console: positions relative to the window, wrap
// at its right edge, scrolling on a line break in its last row, clearing,
// and the colour attribute.
#include "support/test_support.h"

#include <random>
#include <string>

#include "kit/console.h"
#include "kit/cp437.h"

using namespace testing_support;
namespace hl = kit::headless;

class ConsoleTest : public ProgramTest {};

TEST_F(ConsoleTest, WindowPositionsWrapAndClear) {
  kit::SetTextColor(14);
  kit::SetTextBackground(1);
  for (int r = 1; r <= 25; ++r) kit::WriteAt(1, r, std::string(80, '.'));  // to keep outside the window
  kit::SetWindow(11, 5, 20, 7);
  EXPECT_EQ(kit::WhereX(), 1);
  EXPECT_EQ(kit::WhereY(), 1);
  kit::ClearWindow();
  for (int r : {5, 6, 7}) EXPECT_EQ(hl::TextAt(10, r, 12), "." + std::string(10, ' ') + ".");
  EXPECT_EQ(hl::TextAt(10, 4, 12), std::string(12, '.'));
  EXPECT_EQ(hl::TextAt(10, 8, 12), std::string(12, '.'));
  kit::WriteAt(8, 2, "abcdef");  // three fit, three go on at the next row
  EXPECT_EQ(hl::TextAt(18, 6, 3), "abc");
  EXPECT_EQ(hl::TextAt(11, 7, 3), "def");
  EXPECT_EQ(kit::WhereX(), 4);
  EXPECT_EQ(kit::WhereY(), 3);
  // A position outside the window is ignored.
  kit::GotoXY(11, 1);
  EXPECT_EQ(kit::WhereX(), 4);
  kit::GotoXY(1, 4);
  EXPECT_EQ(kit::WhereY(), 3);
  // Clearing blanks only the window, in the current colours.
  kit::SetTextBackground(4);
  kit::ClearWindow();
  EXPECT_EQ(hl::TextAt(11, 6, 10), std::string(10, ' '));
  EXPECT_EQ(hl::Bg(11, 6), 4);
  EXPECT_EQ(hl::Bg(21, 6), 1);
  EXPECT_EQ(hl::TextAt(1, 1, 80), std::string(80, '.'));
  EXPECT_EQ(kit::WhereX(), 1);
  EXPECT_EQ(kit::WhereY(), 1);
}

TEST_F(ConsoleTest, ALineBreakOnTheLastRowScrollsTheWindowOnly) {
  for (int r = 1; r <= 25; ++r) kit::WriteAt(1, r, std::string(80, char('A' + r - 1)));
  kit::SetWindow(5, 10, 14, 12);
  kit::SetTextBackground(2);
  kit::GotoXY(1, 3);
  kit::Write("last");  // text on the last row does not scroll by itself
  EXPECT_EQ(hl::TextAt(5, 12, 4), "last");
  EXPECT_EQ(hl::TextAt(5, 10, 1), "J");
  kit::WriteLn();  // the line break does
  EXPECT_EQ(hl::TextAt(5, 11, 4), "last");
  EXPECT_EQ(hl::TextAt(5, 10, 10), std::string(10, 'K'));
  EXPECT_EQ(hl::TextAt(5, 12, 10), std::string(10, ' '));
  EXPECT_EQ(hl::Bg(5, 12), 2);
  EXPECT_EQ(kit::WhereX(), 1);
  EXPECT_EQ(kit::WhereY(), 3);
  // Rows and columns outside the window stay.
  EXPECT_EQ(hl::RowText(9), std::string(80, 'I'));
  EXPECT_EQ(hl::RowText(13), std::string(80, 'M'));
  EXPECT_EQ(hl::TextAt(4, 11, 1), "K");
  EXPECT_EQ(hl::TextAt(15, 12, 1), "L");
}

TEST_F(ConsoleTest, FillingTheLastCellDoesNotScrollUntilMoreFollows) {
  kit::SetWindow(1, 1, 80, 25);
  kit::WriteAt(1, 1, "top");
  kit::WriteAt(1, 25, std::string(80, 'z'));
  EXPECT_EQ(hl::TextAt(1, 1, 3), "top");
  EXPECT_EQ(hl::RowText(25), std::string(80, 'z'));
  kit::Write("!");  // the 81st character wraps and scrolls
  EXPECT_EQ(hl::TextAt(1, 24, 1), "z");
  EXPECT_EQ(hl::RowText(25), "!" + std::string(79, ' '));
}

TEST_F(ConsoleTest, ColoursAndTheStartAttribute) {
  kit::ResetConsole(0x1E);
  kit::SetTextColor(4 + 128);
  kit::SetTextBackground(7);
  EXPECT_EQ(kit::TextAttr(), 0xF4);
  kit::SetTextColor(10);
  EXPECT_EQ(kit::TextAttr(), 0x7A);
  kit::SetTextBackground(9);  // only 0..7 are backgrounds
  EXPECT_EQ(kit::TextAttr(), 0x1A);
  kit::ResetStartColors();
  EXPECT_EQ(kit::TextAttr(), 0x1E);
}

TEST_F(ConsoleTest, CodePageTextsConvertBothWays) {
  EXPECT_EQ("Zurück ╔═╗ ▲▼ ß"_cp, "Zur\x81" "ck \xC9\xCD\xBB \x1E\x1F \xE1");
  EXPECT_EQ(kit::Cp437ToUtf8("\x84\x94\x81\x8E\x99\x9A\xE1"), "äöüÄÖÜß");
  for (int b = 1; b < 256; ++b) {
    std::string one(1, char(b));
    if (b >= 32) {
      EXPECT_EQ(kit::Utf8ToCp437(kit::Cp437ToUtf8(one)), one) << b;
    }
  }
  // Broken UTF-8 gives one '?' per broken character and loses nothing else.
  EXPECT_EQ(kit::Utf8ToCp437("a\x80" "b\xC3"), "a?b?");
  EXPECT_EQ(kit::Utf8ToCp437("x\xE2\x95" "y"), "x?y");
  EXPECT_EQ(kit::Utf8ToCp437("€"), "?");  // no code page 437 form
}

// A text goes into its rows in stretches; one character at a time is the
// plain rule it must agree with: the same cells, colours and cursor, for
// random texts with carriage returns and line feeds, in random windows,
// from random cursor places, through wraps and scrolls.
TEST_F(ConsoleTest, WritingATextInOneGoEqualsWritingItCharacterByCharacter) {
  std::mt19937 rng(18);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const int left = 1 + int(rng() % 80), top = 1 + int(rng() % 25);
    const int right = left + int(rng() % (81 - left)), bottom = top + int(rng() % (26 - top));
    std::string text(rng() % 200, ' ');
    for (char& c : text) {
      const unsigned pick = rng() % 20;
      c = pick == 0 ? '\r' : pick == 1 ? '\n' : char(rng() % 256);
    }
    const int col = 1 + int(rng() % (right - left + 1)), row = 1 + int(rng() % (bottom - top + 1));
    const uint8_t attr = uint8_t(rng());
    auto place = [&] {
      kit::ResetConsole(0x07);
      for (int r = 1; r <= 25; ++r) kit::WriteAt(1, r, std::string(80, char('a' + r)));
      kit::SetWindow(left, top, right, bottom);
      kit::GotoXY(col, row);
      kit::SetTextAttr(attr);
    };
    place();
    kit::Write(text);
    const kit::CellBuffer whole = kit::VideoMemory();
    const int wholeX = kit::WhereX(), wholeY = kit::WhereY();
    place();
    for (char c : text) kit::Write(std::string_view(&c, 1));
    EXPECT_TRUE(kit::VideoMemory() == whole);
    EXPECT_EQ(kit::WhereX(), wholeX);
    EXPECT_EQ(kit::WhereY(), wholeY);
    // What follows goes on where the text ended.
    kit::Write("z");
    const kit::CellBuffer after = kit::VideoMemory();
    place();
    kit::Write(text);
    kit::Write("z");
    EXPECT_TRUE(kit::VideoMemory() == after);
  }
  kit::SetWindow(1, 1, 80, 25);
}

// The look-up table behind every conversion to the code page agrees with
// the plain search of the page's 256 characters for every code point: the
// first byte that shows it, the blank for U+0020, 0xFF for U+00A0.
TEST_F(ConsoleTest, EveryCodePointFindsTheByteTheWholePageWouldGive) {
  auto plain = [](char32_t cp) {
    if (cp == 0x20) return 0x20;
    if (cp == 0xA0) return 0xFF;
    for (int b = 0; b < 256; ++b)
      if (kit::Cp437ToUnicode(uint8_t(b)) == cp) return b;
    return -1;
  };
  int found = 0;
  for (char32_t cp = 0; cp < 0x11000; ++cp) {
    const int expected = plain(cp);
    ASSERT_EQ(kit::UnicodeToCp437(cp), expected) << std::hex << uint32_t(cp);
    found += expected >= 0;
  }
  EXPECT_EQ(found, 255);  // code 0 is drawn as the blank
  for (char32_t cp : {char32_t(0x2670), char32_t(0x1F600), char32_t(0x10FFFF), char32_t(0x110000)})
    EXPECT_EQ(kit::UnicodeToCp437(cp), -1);
}
