// The line editor: what a plain field hands back for the key sequences
// that matter, what it shows while editing, and what its hooks change.
#include "support/test_support.h"

#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/screen.h"
#include "kit/shared.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

// A key of a script: a character, or an extended key as Ext(scan).
constexpr int Ext(int scan) { return kit::kExtended | scan; }
// Ints, so that a script of keys is a vector<int>.
constexpr int kEnter = kit::key::kEnter, kEsc = kit::key::kEsc, kBackspace = kit::key::kBackspace;
// The flag keeps extended keys apart from characters of the same number: the scan code of End is
// 79, which is also the character 'O'.
constexpr int kF10 = Ext(kit::key::kF10), kLeft = Ext(kit::key::kLeft), kRight = Ext(kit::key::kRight), kHome = Ext(kit::key::kHome),
              kEnd = Ext(kit::key::kEnd), kIns = Ext(kit::key::kIns), kDel = Ext(kit::key::kDel);

std::vector<int> Chars(std::string_view s) {
  std::vector<int> keys;
  // Unsigned, because code page bytes from 0x80 up could otherwise become negative ints: 0x84
  // would be -124, whose high bits are all set, and Type would take it for an extended key.
  for (unsigned char c : s) keys.push_back(c);
  return keys;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Puts the keys in the queue only; they are read once a screen runs. The flag decides the kind of
// key, and the mask strips it to leave the scan code.
void Type(const std::vector<int>& keys) {
  for (int k : keys) (k & kit::kExtended) ? hl::TypeScan(k & 0xFF) : hl::TypeKey(k);
}

struct Edit {
  int maxLen;
  std::string initial;
  std::vector<int> keys;
};

// Runs one field at column 5, row 3 and returns what it gave. The keys are queued before the
// screen starts, behind whatever the caller has queued already, so a test can put its own steps in
// front.
kit::FieldResult RunEdit(const Edit& e) {
  Type(e.keys);
  // Static, so that the lambda handed to RunScreen can reach them without a capture.
  static Edit current;
  static kit::FieldResult result;
  current = e;
  // The result is static and would keep the last call's answer. "unset" makes a run that ends
  // before EditField returns visible.
  result = {"unset", 0};
  RunResult r = RunScreen([] { result = kit::EditField(5, 3, current.maxLen, current.initial); });
  EXPECT_FALSE(r.scriptEnded) << "EditField wanted more keys";
  return result;
}

}  // namespace

class EditFieldTest : public ProgramTest {};

TEST_F(EditFieldTest, ResultsOfTheKeySequencesThatMatter) {
  struct Case {
    const char* what;
    Edit edit;
    std::string text;
    int key;
  };
  // The last number is the key that ended the field: 13 for Enter, 27 for Esc, and the bare scan
  // code for End (79) and F10 (68). Two rows differ only in that key: after Home and Del on
  // "OE1ABC", Enter gives "E1ABC" but F10 the text before the Del. In the row with width 3, 'c'
  // fills column 3 and the cursor stays there, so 'd' and 'e' each replace it: "ABE".
  const Case cases[] = {
      {"typing lower case appends a capital", {13, "NOCALL", Chars("x") + std::vector{kEnter}}, "NOCALLX", 13},
      {"o and e become OE", {13, "", Chars("oe") + std::vector{kEnter}}, "OE", 13},
      {"umlauts and other bytes stay", {13, "", Chars("ä1/ß"_cp) + std::vector{kEnter}}, "ä1/ß"_cp, 13},
      {"control characters are stored", {5, "", std::vector{1, 9, 10, kEnter}}, "\x01\x09\x0A", 13},
      {"Esc after changes gives the initial text", {13, "OE1A", Chars("XYZ") + std::vector{kBackspace, kEsc}}, "OE1A", 27},
      {"Esc trims the initial text", {13, "AB  ", std::vector{kEsc}}, "AB", 27},
      {"Enter after cursor moves only", {13, "OE1A", {kLeft, kHome, kRight, kEnd, kEnter}}, "OE1A", 13},
      {"a full initial text ends at once on End", {4, "OE1A", {kEnd}}, "OE1A", 79},
      {"End on a full field after a change", {4, "OE1A", {kHome, 'x', kEnd}}, "XE1A", 79},
      {"End on a part-filled field moves only", {6, "AB", {kHome, kEnd, 'c', kEnter}}, "ABC", 13},
      {"End on a blank field keeps the cursor", {6, "", {kEnd, 'q', kEnter}}, "Q", 13},
      {"typing in the last column replaces it", {3, "AB", Chars("cde") + std::vector{kEnter}}, "ABE", 13},
      {"Backspace in column 1 changes nothing", {6, "AB", {kHome, kBackspace, kEnter}}, "AB", 13},
      {"Backspace closes the gap", {6, "ABCD", {kLeft, kLeft, kBackspace, kEnter}}, "ACD", 13},
      {"Del takes the character under the cursor", {6, "ABCD", {kHome, kDel, kEnter}}, "BCD", 13},
      {"Del in the last column makes it a blank", {4, "ABCD", {kDel, kEnter}}, "ABC", 13},
      {"Del then Enter returns the shortened text", {8, "OE1ABC", {kHome, kDel, kEnter}}, "E1ABC", 13},
      {"Del then F10 returns the text before the Del", {8, "OE1ABC", {kHome, kDel, kF10}}, "OE1ABC", 68},
      {"F10 keeps the trailing blanks of the buffer", {5, "AB", Chars("c") + std::vector{kF10}}, "ABC  ", 68},
      {"F10 without typing returns the initial text", {5, "AB ", {kF10}}, "AB ", 68},
      {"insert pushes the last character out", {4, "ABCD", {kHome, kIns, 'x', kEnter}}, "XABC", 13},
      {"Ins twice is overwrite again", {4, "ABCD", {kHome, kIns, kIns, 'x', kEnter}}, "XBCD", 13},
      {"only blanks give an empty text", {6, "   ", {kEnter}}, "", 13},
      {"leading and inner blanks stay", {8, " A B", {kEnter}}, " A B", 13},
      {"Left stops at column 1", {4, "AB", {kLeft, kLeft, kLeft, kLeft, 'z', kEnter}}, "ZB", 13},
      {"Right stops at the last column", {3, "", {kRight, kRight, kRight, kRight, 'z', kEnter}}, "  Z", 13},
      {"an initial text longer than the field is cut on Enter", {5, "ABCDEFGH", {kEnter}}, "ABCDE", 13},
      {"and kept whole on Esc", {5, "ABCDEFGH", {kEsc}}, "ABCDEFGH", 27},
      {"other extended keys do nothing", {6, "AB", {Ext(kit::key::kF1), Ext(kit::key::kPgUp), Ext(kit::key::kUp), kEnter}}, "AB", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hl::Install();
    const kit::FieldResult f = RunEdit(c.edit);
    EXPECT_EQ(f.Text, c.text);
    EXPECT_EQ(f.Key, c.key);
    // A key left over would mean that the field ended too early; together with the check in
    // RunEdit this fixes the exact key that ends it.
    EXPECT_EQ(hl::KeysLeft(), 0);
  }
}

TEST_F(EditFieldTest, CursorStartsAfterTheTextOrOnTheLastColumn) {
  struct Case {
    int maxLen;
    std::string initial;
    int cursorCol;  // screen column of the cursor at the first key
  };
  // The field starts at column 5, so six letters put the cursor on 11. "OE1A" fills a field of 4
  // and would put it on 9, just outside, so it is held on column 8.
  const Case cases[] = {{13, "NOCALL", 5 + 6}, {4, "OE1A", 5 + 3}, {4, "OE1ABC", 5 + 3}, {6, "", 5}};
  for (const Case& c : cases) {
    hl::Install();
    int col = 0, row = 0;
    // Queued ahead of Enter, so it looks at the cursor while the editor waits for its first key.
    hl::Then([&] {
      col = kit::WhereX();
      row = kit::WhereY();
    });
    RunEdit({c.maxLen, c.initial, {kEnter}});
    EXPECT_EQ(col, c.cursorCol) << c.initial;
    EXPECT_EQ(row, 3);
  }
}

TEST_F(EditFieldTest, KeysTypedBeforeTheCallAreDropped) {
  // Either key would show if it were kept: 'q' as a letter in the text, Esc as an end with key 27.
  hl::TypeAhead('q');
  hl::TypeAhead(kEsc);
  const kit::FieldResult f = RunEdit({6, "AB", Chars("c") + std::vector{kEnter}});
  EXPECT_EQ(f.Text, "ABC");
  EXPECT_EQ(f.Key, 13);
}

TEST_F(EditFieldTest, DrawsTheFieldInTheCurrentColoursInsideTheWindow) {
  kit::SetWindow(10, 5, 70, 20);
  kit::SetColors(3);
  std::string shown;
  int fg = -1, bg = -1;
  hl::Then([&] {
    shown = hl::TextAt(14, 7, 8);  // window (5, 3) is screen (14, 7)
    // Column 21 is the last of the eight cells, 14 + 8 - 1, and holds a blank: the colours must
    // cover the unused part of the field too.
    fg = hl::Fg(21, 7);
    bg = hl::Bg(21, 7);
  });
  hl::TypeText("x");
  hl::Then([&] { EXPECT_EQ(hl::TextAt(14, 7, 8), "OE1X    "); });
  hl::TypeKey(kEsc);
  // No keys are passed, because they are queued above already, with the looks at the screen
  // between them.
  const kit::FieldResult f = RunEdit({8, "OE1", {}});
  EXPECT_EQ(shown, "OE1     ");
  EXPECT_EQ(fg, 0);
  EXPECT_EQ(bg, 7);
  // Esc writes the initial text back over the field's start.
  EXPECT_EQ(hl::TextAt(14, 7, 8), "OE1X    ");
  EXPECT_EQ(f.Text, "OE1");
}

// The hooks a screen hands the editor, and a field taken up again after a
// hook ended it.
TEST_F(EditFieldTest, HooksMapKeysEndTheFieldAndChangeTheColumns) {
  // What the hooks record is static, so the lambdas reach it without captures. It is emptied first
  // because it would keep its contents if the test ran again in the same process.
  static std::vector<uint8_t> commands;
  static std::vector<int> waitedAt;
  static int afterCommands;
  static kit::LineState state;
  static kit::FieldResult first, second;
  commands.clear();
  waitedAt.clear();
  afterCommands = 0;
  hl::TypeAhead('a');  // kept: the hooks keep what was typed ahead
  // The '!' ends the first EditLine; 'c' and Enter are left for the second.
  Type(Chars("b;") + std::vector{Ext(kit::key::kF2), Ext(kit::key::kF3), int('!'), int('c'), kEnter});
  RunResult r = RunScreen([] {
    kit::LineHooks hooks;
    hooks.DropTypedAhead = false;
    hooks.Wait = [](int cursorCol) { waitedAt.push_back(cursorCol); };
    // The key comes by reference, so a hook can change it before it is typed. For '!' it returns
    // End, and the character does not enter the text.
    hooks.OnCharKey = [](uint8_t& k) {
      if (k == ';') k = 'X';                              // mapped, then typed
      return k == '!' ? kit::KeyStep::End : kit::KeyStep::Edit;
    };
    hooks.OnExtendedKey = [](uint8_t scan) {
      commands.push_back(scan);
      return kit::KeyStep::Stay;
    };
    hooks.AfterCommand = [] { ++afterCommands; };
    // A doubled "AB" at the start keeps one.
    hooks.AfterTyping = [](std::string& buf, int& cursor) {
      // After "a" and "b" the buffer is "ABAB  " with the cursor at 4; the rule makes it "AB    "
      // with the cursor at 2. Four characters replace four, so the buffer keeps the field's width
      // of 6.
      if (buf.compare(0, 4, "ABAB") == 0) buf.replace(0, 4, "AB  "), cursor -= 2;
    };
    state = kit::StartLine("AB", 6);
    first = kit::EditLine(5, 3, 6, state, hooks);
    // The same state is passed again without StartLine, so text and cursor carry on from where '!'
    // stopped.
    second = kit::EditLine(5, 3, 6, state, hooks);
  });
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(hl::KeysLeft(), 0);
  // "a", "b" make "ABAB" and the rule leaves "AB"; ";" is typed as "X".
  EXPECT_EQ(first.Text, "ABX   ");  // ended by a hook: as it stood, blanks and all
  EXPECT_EQ(first.Key, '!');
  EXPECT_EQ(commands, (std::vector<uint8_t>{uint8_t(kit::key::kF2), uint8_t(kit::key::kF3)}));
  // Once for each of the two extended keys, F2 and F3; the typed characters do not count.
  EXPECT_EQ(afterCommands, 2);
  // One entry per wait, as column 5 plus the cursor: 7 at the start, 8 after "a", back to 7 when
  // the doubled "AB" shrinks, 8 after "X". F2 and F3 leave it at 8, the second call starts there,
  // and 'c' moves it to 9.
  EXPECT_EQ(waitedAt, (std::vector<int>{7, 8, 7, 8, 8, 8, 8, 9}));
  // Taken up again where it stood: the cursor after "ABX".
  EXPECT_EQ(second.Text, "ABXC");
  EXPECT_EQ(second.Key, 13);
  // The text offered at the start stays in the state, whatever was typed over it.
  EXPECT_EQ(state.Offered, "AB");
}
