// Loading BEZIRKE.DAT: fixed positions of each line, and files that are
// short, long, binary or missing.
#include "support/test_support.h"

#include <random>

#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/stats.h"
#include "kit/cp437.h"
#include "kit/shared.h"

using namespace testing_support;
namespace hl = kit::headless;
using contest::DistrictTable;

namespace {

// The number is kept beside the text because StateNumber derives it: "x" and "0" both give 0. The
// worked marks are not part of the comparison.
struct Want {
  std::string code, stateText, name;
  int state;
};

// Copies the global table in its order, so comparing two vectors checks the count, the sequence
// and the derived state numbers at once.
std::vector<Want> Loaded() {
  std::vector<Want> out;
  for (const auto& e : DistrictTable.Entries) out.push_back({e.Code, e.StateText, e.Name, contest::StateNumber(e)});
  return out;
}

bool operator==(const Want& a, const Want& b) {
  return a.code == b.code && a.stateText == b.stateText && a.name == b.name && a.state == b.state;
}
// Found by gtest through the type's namespace; without it a failed comparison would print raw
// bytes instead of the fields.
std::ostream& operator<<(std::ostream& os, const Want& w) {
  return os << "{" << w.code << "|" << w.stateText << "|" << w.name << "|" << w.state << "}";
}

}  // namespace

class DistrictTableTest : public ProgramTest {};

TEST_F(DistrictTableTest, TheSampleTableLoadsWithFreshMarks) {
  UseSampleDistricts();
  // Stale entries with their marks turned over: a load that appended would end at 102 entries, and
  // one that reused entries would keep the wrong marks.
  DistrictTable.Entries.assign(3, contest::DistrictEntry{});
  DistrictTable.Entries[0].Worked80 = true;
  DistrictTable.Entries[0].New40 = false;
  contest::LoadDistrictTable();
  ASSERT_EQ(DistrictTable.Entries.size(), 99u);
  EXPECT_EQ(Loaded()[0], (Want{"IN", "1", "Innere Stadt", 1}));
  EXPECT_EQ(Loaded()[2], (Want{"LA", "1", "Landstraße"_cp, 1}));
  // Slot 0 collects entries whose state is no digit from 1 to 9; the sample table must leave it
  // empty.
  int perState[10] = {};
  for (const auto& e : DistrictTable.Entries) {
    EXPECT_FALSE(e.Worked40 || e.Worked80) << e.Code;
    EXPECT_TRUE(e.New40 && e.New80) << e.Code;
    EXPECT_EQ(e.Code.size(), 2u);
    EXPECT_LE(e.Name.size(), 20u);
    perState[contest::StateNumber(e)]++;
  }
  EXPECT_EQ(perState[0], 0);
  for (int s = 1; s <= 9; ++s) EXPECT_GT(perState[s], 0) << s;
  EXPECT_FALSE(kit::Ui.ErrorReported);
}

TEST_F(DistrictTableTest, LinesOfEveryShape) {
  const std::string longName = "Ein sehr langer Bezirksname ueber zwanzig";
  // 5 + 295 = 300 characters, so the line passes 255. Only the first 20 of the n's may survive as
  // the name, and the remainder must not become an entry of its own.
  std::string line300 = "LX 4 " + std::string(295, 'n');
  std::string lines150;
  // The codes repeat after ten lines, so only the names tell which lines were kept: "Ort 139" is
  // the last one in, "Ort 140" the first one out.
  for (int i = 0; i < 150; ++i) lines150 += "Z" + std::to_string(i % 10) + " 5 Ort " + std::to_string(i) + "\r\n";
  std::vector<Want> first140;
  for (int i = 0; i < 140; ++i)
    first140.push_back({"Z" + std::to_string(i % 10), "5", "Ort " + std::to_string(i), 5});
  struct Case {
    const char* what;
    std::string file;
    std::vector<Want> table;
  };
  // Positions count from 1: code at 1 to 2, state at 4, name at 6 to 25. The line without any line
  // end therefore yields the 20 characters "Eins BB 2 Zwei CC 3 " as its name. The binary case
  // passes its length, 12, because a plain literal would stop at the zero byte. One Ctrl-Z literal
  // is split because the B's after \x1A would be read as further hex digits.
  const Case cases[] = {
      {"three lines give three entries", "AA 1 Eins\r\nBB 2 Zwei\r\nCC 3 Drei\r\n",
       {{"AA", "1", "Eins", 1}, {"BB", "2", "Zwei", 2}, {"CC", "3", "Drei", 3}}},
      {"a two-character line: no state, no name", "AB\r\n", {{"AB", "", "", 0}}},
      {"short lines give short fields", "A\r\nAB 7\r\nAB 7 X\r\n",
       {{"A", "", "", 0}, {"AB", "7", "", 7}, {"AB", "7", "X", 7}}},
      {"an empty line is an entry", "AA 1 Eins\r\n\r\nBB 2 Zwei\r\n",
       {{"AA", "1", "Eins", 1}, {"", "", "", 0}, {"BB", "2", "Zwei", 2}}},
      {"a name is cut after position 25", "WI 9 " + longName + "\r\n", {{"WI", "9", longName.substr(0, 20), 9}}},
      {"a state that is no digit is state 0", "AA x Eins\r\nBB 0 Null\r\n",
       {{"AA", "x", "Eins", 0}, {"BB", "0", "Null", 0}}},
      {"separators are not looked at", "AB-3:Name\r\n", {{"AB", "3", "Name", 3}}},
      {"no line end at the end", "AA 1 Eins\r\nBB 2 Zwei", {{"AA", "1", "Eins", 1}, {"BB", "2", "Zwei", 2}}},
      {"no line end at all", "AA 1 Eins BB 2 Zwei CC 3 Drei", {{"AA", "1", "Eins BB 2 Zwei CC 3 ", 1}}},
      {"lone LF and lone CR end lines too", "AA 1 Eins\nBB 2 Zwei\rCC 3 Drei",
       {{"AA", "1", "Eins", 1}, {"BB", "2", "Zwei", 2}, {"CC", "3", "Drei", 3}}},
      {"a Ctrl-Z ends the data", "AA 1 Eins\r\n\x1A" "BB 2 Zwei\r\n", {{"AA", "1", "Eins", 1}}},
      {"a Ctrl-Z inside a line ends it and the data", "AA 1 Ei\x1Ans\r\nBB 2 Zwei\r\n", {{"AA", "1", "Ei", 1}}},
      {"a line over 255 characters: its rest is skipped", line300 + "\r\nBB 2 Zwei\r\n",
       {{"LX", "4", std::string(20, 'n'), 4}, {"BB", "2", "Zwei", 2}}},
      {"binary bytes are characters", std::string("\0\xFF 3 N\0me\xDB\r\n", 12),
       {{std::string("\0\xFF", 2), "3", std::string("N\0me\xDB", 5), 3}}},
      {"more than 140 lines: the table stops at 140", lines150, first140},
      {"an empty file is an empty table", "", {}},
  };
  // Nothing is reset between the cases, so each load must replace the table before it; the empty
  // file comes last and has to clear 140 entries.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("BEZIRKE.DAT", c.file);
    contest::LoadDistrictTable();
    EXPECT_EQ(Loaded(), c.table);
    EXPECT_FALSE(kit::Ui.ErrorReported);
  }
}

TEST_F(DistrictTableTest, AMissingFileIsReportedThenEndsTheProgram) {
  std::string line8;
  const std::string want8 = "Dos ERROR Nr.: 2  -  BEZIRKE.DAT Datei nicht gefunden!";
  // Queued ahead of the key, so that row 8 is read while the message still stands; the blank then
  // answers it.
  hl::Then([&] { line8 = ShownAt(2, 8, want8); });
  hl::TypeKey(' ');
  RunResult r = RunScreen(contest::LoadDistrictTable);
  EXPECT_EQ(line8, want8);
  // Two numbers are involved: the message on the screen carries DOS error 2, while the program
  // ends with runtime error 103 and the place where it happened.
  EXPECT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 103);
  EXPECT_EQ(r.place, "Lesen von BEZIRKE.DAT");
}

// The district check against the plain search of the whole table: tables
// with repeated, empty, short and upper-half identifiers and worked marks
// already set, looked up on every band.
TEST_F(DistrictTableTest, TheCheckFindsAndMarksWhatAPlainSearchOfTheTableDoes) {
  // The fixed seed makes a failing round repeatable, and the trace names the round.
  std::mt19937 rng(3);
  const std::vector<std::string> codes = {"", "A", "AM", "AN", "MA", "WI", "W", "\x8E\x99", "A\0"};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // From 0 to 19 entries, so the empty table occurs too; with so few codes to draw from,
    // repeated identifiers are common.
    std::vector<contest::DistrictEntry> table(rng() % 20);
    for (auto& e : table) {
      e.Code = codes[rng() % codes.size()];
      // The draw reaches one past '9', to ':', which is a state that is no digit.
      e.StateText = std::string(1, char('0' + rng() % 11));
      e.Name = "N" + std::to_string(rng() % 100);
      e.Worked80 = rng() % 3 == 0;
      e.Worked40 = rng() % 3 == 0;
    }
    // CheckDistrict is given only the identifier and takes the band from here, so this must be set
    // before the call. On 30m a district is still found, but no mark is set.
    contest::Entry.CurBand = std::vector<std::string>{"80m", "40m", "30m"}[rng() % 3];
    const std::string d = codes[rng() % codes.size()];
    // The plain search: every entry of the identifier marked, the last one kept.
    std::vector<contest::DistrictEntry> plain = table;
    contest::DistrictCheck want;
    int32_t mults = 0;
    for (auto& e : plain) {
      if (e.Code == d) {
        if (contest::Entry.CurBand == "80m") e.Worked80 = true;
        if (contest::Entry.CurBand == "40m") e.Worked40 = true;
        want.Found = true;
        want.State = int16_t(contest::StateNumber(e));
        // Copied after the marking, so the match already carries the mark of the current band. A
        // later entry of the same code overwrites it together with the state.
        want.Match = e;
      }
      // Counts marks of the whole table, not just of the matches, and only after this entry was
      // marked: an entry worked on both bands adds 2, and two entries of one code count
      // separately.
      mults += e.Worked40 + e.Worked80;
    }
    // The plain search worked on a copy, so the check starts from the same unchanged marks.
    DistrictTable.Entries = table;
    const contest::DistrictCheck got = contest::CheckDistrict(d);
    EXPECT_EQ(got.Found, want.Found);
    EXPECT_EQ(got.State, want.State);
    EXPECT_EQ(got.Match.Code + "|" + got.Match.StateText + "|" + got.Match.Name, want.Match.Code + "|" + want.Match.StateText + "|" + want.Match.Name);
    EXPECT_EQ(got.Match.Worked80, want.Match.Worked80);
    EXPECT_EQ(got.Match.Worked40, want.Match.Worked40);
    // The statistics are not cleared between rounds, so the check has to set the total afresh
    // rather than add to it.
    EXPECT_EQ(contest::Stats.DistrictMultCount, mults);
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(DistrictTable.Entries[i].Worked80, plain[i].Worked80) << i;
      EXPECT_EQ(DistrictTable.Entries[i].Worked40, plain[i].Worked40) << i;
    }
  }
  // The entry state is global; this drops the band the last round drew.
  contest::Entry = contest::EntryState{};
}

// The name line of a found district over its 20 columns for names of every
// length the table may hold (a damaged file's too), bytes of the whole code
// page included: a shorter name padded with blanks, a longer one cut, the
// panel's edge beside it untouched.
TEST_F(DistrictTableTest, TheFoundDistrictsNameFillsItsTwentyColumns) {
  for (size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(19), size_t(20), size_t(21), size_t(40)}) {
    SCOPED_TRACE(length);
    // Fills columns 58 to 80: one cell before the name, its 20 columns 59 to 78, and two after it.
    // A cell the drawing misses or oversteps shows by its '#'.
    kit::WriteAt(58, 22, std::string(23, '#'));
    contest::DistrictCheck check;
    check.Found = true;
    check.Match.Code = "AM";
    check.Match.StateText = "3";
    // Letters alternate with bytes from 0x81 up, so neighbouring characters differ and a name
    // shifted by one column would not match.
    for (size_t i = 0; i < length; ++i) check.Match.Name += char(i % 2 ? 0x80 + i : 'a' + i % 26);
    // "ZZ" differs from the code of the match on purpose: the line expected below shows "AM", so
    // the text comes from the entry found and not from the first argument.
    contest::ShowDistrictCheck("ZZ", check);
    // Cut first, then padded: 15 characters get 5 blanks, 40 are cut to 20, and an empty name must
    // blank the whole field.
    std::string want = check.Match.Name.substr(0, 20);
    want.resize(20, ' ');
    EXPECT_EQ(hl::TextAt(59, 22, 20), want);
    EXPECT_EQ(hl::TextAt(58, 22, 1), "#");
    EXPECT_EQ(hl::TextAt(79, 22, 2), "##");
    EXPECT_EQ(hl::TextAt(68, 21, 11), "AM (3) =   ");
  }
}
