// The cover sheet: every line as printed, the widths and columns of the
// score block, and values longer than their fields.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>

#include "contest/stats.h"
#include "data/settings.h"
#include "kit/cp437.h"
#include "kit/shared.h"
#include "post/cover_sheet.h"
#include "post/post_fixture.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;

namespace {

// Feeds the sheet its one key and runs it to the end. The key is queued before RunScreen because
// the sheet waits for it while running. Settings and Stats are globals, so a test assigns its
// values first and then calls this. Output of repeated calls in one test adds up rather than being
// replaced.
void Print() {
  hl::TypeText("x");  // closes the confirmation
  RunResult r = RunScreen(post::PrintCoverSheet);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
}

}  // namespace

// Gives each test the same filled-in form to start from; a test then overwrites just the values it
// is about.
class CoverSheetTest : public PostTest {
 protected:
  // The base class is set up first, so that the values here are laid over its state. ClubOperator
  // and InfoLines[1] get no value here, and the full form expects both rows to be printed with
  // blanks rather than left out.
  void SetUp() override {
    PostTest::SetUp();
    auto& s = data::Settings;
    s.OwnCall = "OE1XYZ";
    s.OpName = "Max Muster";
    // In UTF-8 the ß takes two bytes, in code page 437 one. The conversion makes the length of the
    // text equal its printed columns, which the right-aligned address depends on.
    s.OpStreet = "Hauptstraße 1"_cp;
    s.OpTown = "1010 Wien";
    s.Radio = "IC-7300";
    s.Antenna = "Dipol";
    s.Power = "100 W";
    s.InfoLines[0] = "Erster Test";
    s.InfoLines[2] = "Zeile drei";
    // Class 2 is printed as CW. The class text fills three columns, so CW is followed by one blank
    // more than MIX is.
    s.ScoringClass = 2;
    auto& st = contest::Stats;
    st.ValidQsoCount = 123;
    st.DistrictMultCount = 45;
    st.StateMultCount = 12;
    // Set by hand to match the figures above: 123 x (45 + 2 x 12) = 123 x 69 = 8487.
    st.Score = 8487;
  }
};

TEST_F(CoverSheetTest, PrintsEveryLineOfTheForm) {
  Print();
  // Values stand right-aligned in their fields, so a shorter value moves its start and never the
  // border. The last entry is the form feed alone: no line end follows it.
  const std::vector<std::string> expected = {
      "",
      "",
      "",
      "     ╔═════════════════════════════════════════════════════════════════════╗",
      "     ║    Q U A R N O - C O N T E S T   2026      40/80 m     TEMV         ║",
      "     ╚═════════════════════════════════════════════════════════════════════╝",
      "     ",
      "     ",
      "     ",
      "     ┌─────────────────────────────────────────────────────────────────────┐",
      "     │ Wertungsklasse:                            CW                       │",
      "     └─────────────────────────────────────────────────────────────────────┘",
      "     ┌─────────────────────────────────────────────────────────────────────┐",
      "     │ Rufzeichen:                             OE1XYZ                      │",
      "     ├─────────────────────────────────────────────────────────────────────┤",
      "     │ Operator bei Clubrufzeichen:                                        │",
      "     └─────────────────────────────────────────────────────────────────────┘",
      "     ┌─────────────────────────────────────────────────────────────────────┐",
      "     │ Name:                               Max Muster                      │",
      "     ├─────────────────────────────────────────────────────────────────────┤",
      "     │ Adresse:                         Hauptstraße 1                      │",
      "     │                                      1010 Wien                      │",
      "     └─────────────────────────────────────────────────────────────────────┘",
      "     ┌─────────────────────────────────────────────────────────────────────┐",
      "     │ Station:                               IC-7300          100 W       │",
      "     │ Antenne:                                 Dipol                      │",
      "     └─────────────────────────────────────────────────────────────────────┘",
      "     ",
      "     ",
      "     ┌────────────────────────────────────────────────────┬───korr. TEMV───┐",
      "     │ Summe der wertbaren QSO's     (QSO)            123 │                │",
      "     ├────────────────────────────────────────────────────┼────────────────┤",
      "     │ Bezirkskenner-Multiplikatoren (BEZ)             45 │                │",
      "     ├────────────────────────────────────────────────────┼────────────────┤",
      "     │ Bundesländer-Multiplikatoren  (BLD)             12 │                │",
      "     │ und Staatsfunkstellen                              │                │",
      "     ├────────────────────────────────────────────────────┼────────────────┤",
      "     │ SUMME: QSO x (BEZ + 2 x BLD)                  8487 │                │",
      "     └────────────────────────────────────────────────────┴────────────────┘",
      "     ",
      "     ┌─ZUSÄTZLICHE INFOS───────────────────────────────────────────────────┐",
      "     │                                                         Erster Test │",
      "     │                                                                     │",
      "     │                                                          Zeile drei │",
      "     └─────────────────────────────────────────────────────────────────────┘",
      "     ",
      "     ┌─────────────────────────────────────────────────────────────────────┐",
      "     │    Ich erkläre hiermit, dass ich die Kontestregeln, sowie die       │",
      "     │    Fernmelderechtlichen Bestimmungen für den Amateurfunkdienst      │",
      "     │    strikt befolgt habe.                                             │",
      "     └─────────────────────────────────────────────────────────────────────┘",
      "     ",
      "     ┌─DATUM:────────────────────┐┌─UNTERSCHRIFT:──────────────────────────┐",
      "     │                           ││                                        │",
      "     │                           ││                                        │",
      "     └───────────────────────────┘└────────────────────────────────────────┘",
      "\f",
  };
  ExpectLines(PrintedUtf8Lines(), expected);
  // Computed numbers end in column 57, the cell border stands in column 59.
  auto lines = PrintedLines();
  // Zero-based indexes of the four rows with a number: valid QSOs, BEZ, BLD and the sum. Row 35
  // only continues the BLD caption and has no number to check.
  for (int i : {30, 32, 34, 37}) {
    SCOPED_TRACE(i);
    ASSERT_GT(lines.size(), size_t(i));
    // These are the raw code page bytes, one a column, so index 56 is column 57; in the UTF-8
    // lines the border characters before it would shift the index. The cast keeps bytes from 0x80
    // up from turning negative where char is signed.
    EXPECT_TRUE(isdigit(uint8_t(lines[size_t(i)][56])));
    EXPECT_EQ(uint8_t(lines[size_t(i)][57]), ' ');
    EXPECT_EQ(uint8_t(lines[size_t(i)][58]), 179);  // │
  }
  // The sheet was closed with x, yet a blank is expected here: the closing key must not remain as
  // the last key.
  EXPECT_EQ(kit::Ui.LastKey, ' ');
}

TEST_F(CoverSheetTest, LongerValuesArePrintedWholeAndWidenTheirLine) {
  data::Settings.ClubOperator = "Franz Ferdinand Habsburg";  // 24 characters in a field of 16
  data::Settings.ScoringClass = 3;
  Print();
  auto lines = PrintedUtf8Lines();
  ASSERT_GT(lines.size(), 15u);
  EXPECT_EQ(lines[10], "     │ Wertungsklasse:                            MIX                      │");
  // The value is 8 characters longer than its field, so the right border stands 8 columns further
  // right than in the other rows, and nothing is cut off.
  EXPECT_EQ(lines[15],
            "     │ Operator bei Clubrufzeichen:  Franz Ferdinand Habsburg                      │");
}

// Two sheets in one run: the second shows its own values in every field
// and is otherwise the first line for line, so that nothing of one sheet's
// values stays behind in the lines every sheet shares.
TEST_F(CoverSheetTest, ASecondSheetShowsItsOwnValues) {
  Print();
  const std::vector<std::string> first = PrintedUtf8Lines();
  ASSERT_GT(first.size(), 40u);
  data::Settings.OwnCall = "OE9ABC";
  data::Settings.OpTown = "6900 Bregenz";
  data::Settings.Power = "5 W";
  data::Settings.InfoLines[0] = "Anders";
  contest::Stats.ValidQsoCount = 7;
  // Deliberately not the product of the other figures, which would be 7 x (45 + 2 x 12) = 483: the
  // sheet has to print the stored score and not work it out again.
  contest::Stats.Score = 1000000;
  Print();
  const std::vector<std::string> both = PrintedUtf8Lines();
  // The two sheets share one line, the form feed with the second sheet's first line behind it. Two
  // sheets of 57 lines therefore give 113.
  ASSERT_GE(both.size(), 2 * first.size() - 1);
  // The form feed ends the first sheet's last line; the second starts after it.
  std::vector<std::string> second(both.end() - std::ptrdiff_t(first.size()), both.end());
  std::vector<std::string> expected = first;
  // Each line with a value that changed, as the first sheet has it and as the second must.
  const std::pair<const char*, const char*> changed[] = {
      {"     │ Rufzeichen:                             OE1XYZ                      │",
       "     │ Rufzeichen:                             OE9ABC                      │"},
      {"     │                                      1010 Wien                      │",
       "     │                                   6900 Bregenz                      │"},
      {"     │ Station:                               IC-7300          100 W       │",
       "     │ Station:                               IC-7300            5 W       │"},
      {"     │ Summe der wertbaren QSO's     (QSO)            123 │                │",
       "     │ Summe der wertbaren QSO's     (QSO)              7 │                │"},
      {"     │ SUMME: QSO x (BEZ + 2 x BLD)                  8487 │                │",
       "     │ SUMME: QSO x (BEZ + 2 x BLD)               1000000 │                │"},
      {"     │                                                         Erster Test │",
       "     │                                                              Anders │"},
  };
  // Lines are found by their whole text and replaced in place, so the order stays that of the
  // first sheet. The assertion stops the test before a missing line would lead to writing through
  // the end iterator.
  for (const auto& [was, now] : changed) {
    auto at = std::find(expected.begin(), expected.end(), std::string(was));
    ASSERT_NE(at, expected.end()) << was;
    *at = now;
  }
  expected[0] = second[0];  // the first sheet's form feed ends the line the second begins on
  EXPECT_EQ(second, expected);
}

// A score past 32 bits: 30 million valid QSOs (a sparse log file of that
// length, no records written) times 340 multiplier points, computed both
// from the program's figures and from a counting pass's tally, and
// printed whole in its box.
TEST_F(CoverSheetTest, ScoreBeyondThirtyTwoBitsIsComputedAndPrintedWhole) {
  constexpr uint32_t kRecords = 30000000;
  // One factor is widened before multiplying, as the product in 32 bits would wrap: 30000000 x 340
  // = 10200000000, while 32 bits end at 4294967295.
  constexpr int64_t kScore = int64_t(kRecords) * (200 + 2 * 70);
  static_assert(kScore > int64_t(UINT32_MAX));
  // The log is closed while its file is replaced under the same name, and opened again afterwards
  // so that the record count comes from the new length.
  kit::CloseRecordFile(data::Log.LogFile);
  {
    std::FILE* f = std::fopen(data::Log.LogFileName.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), off_t(kRecords) * data::kQsoRecordSize), 0);
    std::fclose(f);
  }
  kit::OpenRecordFile(data::Log.LogFile, data::Log.LogFileName, data::kQsoRecordSize);
  ASSERT_EQ(data::LogRecordCount(), kRecords);
  auto& st = contest::Stats;
  // The record count, the duplicates and the valid QSOs are kept consistent: 30000000 records less
  // 0 duplicates are 30000000 valid ones.
  st.DupeCount = 0;
  st.ValidQsoCount = int32_t(kRecords);
  st.DistrictMultCount = 200;
  st.StateMultCount = 70;
  contest::ComputeScore();
  EXPECT_EQ(st.Score, kScore);

  contest::LogTally t;
  t.Records = kRecords;
  // The tally is given no count of valid QSOs; it has to take the duplicate off the records
  // itself. One duplicate costs its 340 multiplier points, which leaves 10199999660.
  t.DupeCount = 1;
  t.DistrictMultCount = 200;
  t.StateMultCount = 70;
  EXPECT_EQ(t.Score(), kScore - 340);

  // The tally is separate from Stats, so the sheet shows the full score without the deduction for
  // the duplicate.
  Print();
  std::string scoreRow;
  for (const std::string& line : PrintedUtf8Lines())
    if (line.find("SUMME: QSO") != std::string::npos) scoreRow = line;
  // Eleven digits still fit the field, so the number ends in its usual column and the border does
  // not move. Had no line matched, scoreRow would be empty and fail here.
  EXPECT_EQ(scoreRow, "     │ SUMME: QSO x (BEZ + 2 x BLD)           10200000000 │                │");
}
