// The callinfo editor: stepping with "+" and "-", the four fields, and the
// bytes it writes back.
#include "support/test_support.h"

#include "callinfo/callinfo_editor.h"
#include "frame/setup_menu.h"
#include "kit/cp437.h"
#include "kit/shared.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

// One 54-byte record laid out by hand; the bytes past each text are filled
// with `rest`, so that a rewrite that loses them shows up.
std::string RawInfo(const std::string& call, const std::string& district, const std::string& name,
                    const std::string& year, char reserved = '\x11', char rest = '\x7e') {
  std::string b(54, rest);
  auto put = [&](size_t off, size_t cap, const std::string& s) {
    b[off] = char(std::min(s.size(), cap));
    for (size_t i = 0; i < s.size() && i < cap; ++i) b[off + 1 + i] = s[i];
  };
  put(0, 13, call);
  put(14, 2, district);
  for (size_t i = 17; i < 38; ++i) b[i] = reserved;
  put(38, 12, name);
  put(51, 2, year);
  return b;
}

const std::string kThree = RawInfo("OE1ABC       ", "WI", "HANS", "24") +
                           RawInfo("OE3XYZ       ", "KR", "EVA", "25") +
                           RawInfo("OE6QQ        ", "GR", "", "26");

}  // namespace

class EditCallInfoTest : public ProgramTest {};

TEST_F(EditCallInfoTest, PlusAndMinusStopAtBothEnds) {
  WriteFile("callinfo.dat", kThree);
  std::vector<std::string> shown;  // number and call of the record shown
  auto look = [&] { hl::Then([&] { shown.push_back(hl::TextAt(9, 9, 1) + hl::TextAt(16, 9, 6)); }); };
  for (const char* k : {"-", "+", "+", "+", "-", "-", "-"}) {
    look();
    hl::TypeText(k);
  }
  look();
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunScreen(callinfo::EditCallInfo);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(shown, (std::vector<std::string>{"1OE1ABC", "1OE1ABC", "2OE3XYZ", "3OE6QQ ", "3OE6QQ ", "2OE3XYZ",
                                             "1OE1ABC", "1OE1ABC"}));
  EXPECT_EQ(ReadFile("callinfo.dat"), kThree);  // looked at only: every byte kept
  EXPECT_EQ(kit::Ui.LastKey, 27);
}

TEST_F(EditCallInfoTest, ScreenShowsTheRecordInItsFrame) {
  WriteFile("callinfo.dat", kThree);
  std::vector<std::string> rows;
  hl::Then([&] {
    rows = {hl::Utf8At(25, 3, 20), hl::Utf8At(7, 6, 52), hl::Utf8At(7, 7, 52), hl::Utf8At(7, 9, 52),
            hl::Utf8At(7, 10, 52), hl::Utf8At(7, 12, 14)};
  });
  hl::TypeScan(kit::key::kF10);
  RunScreen(callinfo::EditCallInfo);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Editieren INFO Datei",
                      "╔════════════F1══════════════F2═════════F3═════F4══╗",
                      "║ Nr.  │ Rufzeichen   │     Name     │Kenner│ Jahr ║",
                      "║ 1    │ OE1ABC       │ HANS         │  WI  │  24  ║",
                      "╚══════════════════════════════════════════════════╝",
                      " F10 : E N D E",
                  }));
}

TEST_F(EditCallInfoTest, FieldsAreCutToTheirTextsAndTheRestOfTheRecordIsKept) {
  struct Case {
    int scan;
    const char* typed;
    std::string record;  // the first record afterwards
  };
  const Case cases[] = {
      {kit::key::kF1, "\x08\x08\x08xy\r", RawInfo("OE1XY        ", "WI", "HANS", "24")},
      {kit::key::kF2, "\x08\x08\x08\x08" "abcdefghijklm\r", RawInfo("OE1ABC       ", "WI", "ABCDEFGHIJKL", "24")},
      {kit::key::kF2, "\x08\x08\x08\x08\r", RawInfo("OE1ABC       ", "WI", "", "24")},
      {kit::key::kF3, "\x08\x08" "abc\r", RawInfo("OE1ABC       ", "AB", "HANS", "24")},
      {kit::key::kF4, "\x08\x08" "199\r", RawInfo("OE1ABC       ", "WI", "HANS", "19")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    WriteFile("callinfo.dat", kThree);
    hl::TypeScan(c.scan);
    hl::TypeText(c.typed);
    hl::TypeScan(kit::key::kF10);
    RunResult r = RunScreen(callinfo::EditCallInfo);
    EXPECT_FALSE(r.scriptEnded);
    std::string after = ReadFile("callinfo.dat");
    ASSERT_EQ(after.size(), kThree.size());
    // compare the significant bytes; the bytes past a shortened text keep
    // what was there, so build the expectation over the old record
    std::string expected = kThree.substr(0, 54);
    for (auto [off, cap] : {std::pair{0, 13}, {14, 2}, {38, 12}, {51, 2}}) {
      int len = uint8_t(c.record[size_t(off)]);
      expected[size_t(off)] = char(len);
      for (int i = 0; i < len; ++i) expected[size_t(off + 1 + i)] = c.record[size_t(off + 1 + i)];
      (void)cap;
    }
    EXPECT_EQ(after.substr(0, 54), expected);
    EXPECT_EQ(after.substr(54), kThree.substr(54));
  }
}

TEST_F(EditCallInfoTest, CallFieldStartsWithTheCallUpToItsFirstBlank) {
  WriteFile("callinfo.dat", kThree);
  std::string field;
  hl::TypeScan(kit::key::kF1);
  hl::Then([&] { field = hl::TextAt(16, 9, 13) + "|" + std::to_string(kit::WhereX()); });
  hl::TypeKey(kit::key::kEsc);
  RunScreen(callinfo::EditCallInfo);
  EXPECT_EQ(field, "OE1ABC       |22");
  EXPECT_EQ(ReadFile("callinfo.dat"), kThree);  // Esc stored the preset and ended the editor
  EXPECT_EQ(kit::Ui.LastKey, 27);
}

TEST_F(EditCallInfoTest, EndingTheEditorAlsoEndsTheSetupMenu) {
  WriteFile("callinfo.dat", kThree);
  for (bool f10 : {true, false}) {
    SCOPED_TRACE(f10);
    hl::TypeScan(kit::key::kF8);
    if (f10) hl::TypeScan(kit::key::kF10);
    else hl::TypeKey(kit::key::kEsc);
    RunResult r = RunScreen(frame::SetupMenu);
    EXPECT_FALSE(r.scriptEnded);
    EXPECT_EQ(kit::Ui.LastKey, 27);
  }
}

TEST_F(EditCallInfoTest, MissingOrEmptyFileReturnsAtOnceWithAClearedScreen) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty);
    if (empty) WriteFile("callinfo.dat", "");
    kit::WriteAt(1, 1, "OLD SCREEN");
    kit::Ui.LastKey = 66;
    RunResult r = RunScreen(callinfo::EditCallInfo);
    EXPECT_FALSE(r.scriptEnded);
    EXPECT_EQ(hl::TextAt(1, 1, 10), std::string(10, ' '));
    EXPECT_EQ(kit::Ui.LastKey, 66);
    EXPECT_EQ(Exists("callinfo.dat"), empty);
  }
}

// The setup menu hands the editor its value colours (pair 2); an input field
// is drawn in pair 3 and the screen goes on in pair 2 after it.
TEST_F(EditCallInfoTest, DrawsInTheColoursTheSetupMenuLeavesIt) {
  WriteFile("callinfo.dat", kThree);
  struct Look {
    int titleFg, titleBg, fieldFg, fieldBg;
  };
  std::vector<Look> seen;
  auto look = [&](int fieldCol) {
    hl::Then([&, fieldCol] {
      seen.push_back({hl::Fg(25, 3), hl::Bg(25, 3), hl::Fg(fieldCol, 9), hl::Bg(fieldCol, 9)});
    });
  };
  hl::TypeScan(kit::key::kF8);
  look(16);
  hl::TypeScan(kit::key::kF2);
  look(31);  // inside the name field
  hl::TypeText("x\r");
  look(31);
  hl::TypeScan(kit::key::kF10);
  RunResult r = RunScreen(frame::SetupMenu);
  EXPECT_FALSE(r.scriptEnded);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].titleFg, 14);
  EXPECT_EQ(seen[0].titleBg, 1);
  EXPECT_EQ(seen[0].fieldFg, 14);
  EXPECT_EQ(seen[1].fieldFg, 0);
  EXPECT_EQ(seen[1].fieldBg, 7);
  EXPECT_EQ(seen[2].titleFg, 14);
  EXPECT_EQ(seen[2].fieldFg, 14);  // the record drawn again after the field
  EXPECT_EQ(seen[2].fieldBg, 1);
}
