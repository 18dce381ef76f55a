// The district checklist: two columns of the district table with their
// worked marks, for an even and an odd number of districts, the totals, and
// the recount that only a ready printer lets run.
#include "data/settings.h"
#include "kit/console.h"
#include "kit/printer.h"
#include "kit/shared.h"
#include "post/checklist.h"
#include "post/post_fixture.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;

namespace {

const std::vector<std::string> kHead = {
    "",
    "     ╔═════════════════════════════════════════════════════════════════════╗",
    "     ║  QUARNO CONTEST BEZIRKSKENNER CHECKLISTE  von       NOCALL          ║",
    "     ╚═════════════════════════════════════════════════════════════════════╝",
    "     ",
    " ┌────┬────────────────────────┬80m┬40m╥────┬────────────────────────┬80m┬40m┐",
};
const std::string kFoot = " └────┴────────────────────────┴───┴───╨────┴────────────────────────┴───┴───┘";

// AA on both bands, CC on 40 m, DD only on 30 m (no mark), EE on 80 m; the
// stored State values are stale and the recount puts them right.
std::vector<data::QsoRecord> WorkedLog() {
  return {MakeQso("OE1A", "AA", "80m"), MakeQso("OE1B", "AA", "40m"), MakeQso("OE3C", "CC", "40m", "CW "),
          MakeQso("OE4D", "DD", "30m"), MakeQso("OE5E", "EE", "80m"), MakeQso("OE1F", "AA", "80m")};
}

void Print() {
  hl::TypeText("x");  // closes the confirmation
  RunResult r = RunScreen(post::PrintChecklist);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
}

}  // namespace

class ChecklistTest : public PostTest {};

TEST_F(ChecklistTest, EvenNumberOfDistrictsSplitsTheTableInHalves) {
  UseDistricts({"AA 1 Alpha", "BB 2 Bravo", "CC 3 Charlie", "DD 4 Delta"});
  OpenLog(WorkedLog());
  kit::WriteAt(1, 2, "screen below");
  Print();
  std::vector<std::string> expected = kHead;
  expected.push_back(" │ AA │ Alpha               (1)│ X │ X ║ CC │ Charlie             (3)│   │ X │");
  expected.push_back(" │ BB │ Bravo               (2)│   │   ║ DD │ Delta               (4)│   │   │");
  expected.push_back(kFoot);
  expected.push_back("  Gesammt:   3 Bezirke                                                  1   2");
  expected.push_back("\f");  // without a line end
  ExpectLines(PrintedUtf8Lines(), expected);
  EXPECT_EQ(Printed().back(), '\f');
  // The recount ran on the log: State taken from the table.
  auto log = ReadLog("NOCALL26.LOG");
  EXPECT_EQ(log[0].State, 1);
  EXPECT_EQ(log[3].State, 4);
  EXPECT_EQ(hl::TextAt(1, 2, 12), "screen below");  // the recount's grid is gone again
  EXPECT_EQ(kit::Ui.LastKey, ' ');
}

TEST_F(ChecklistTest, OddNumberOfDistrictsLeavesTheLastRightCellEmpty) {
  UseDistricts({"AA 1 Alpha", "BB 2 Bravo", "CC 3 Charlie", "DD 4 Delta", "EE 5 Echo"});
  data::Settings.OwnCall = "OE1234567890";  // longer than its 10 columns
  OpenLog(WorkedLog());
  Print();
  auto lines = PrintedUtf8Lines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[2], "     ║  QUARNO CONTEST BEZIRKSKENNER CHECKLISTE  von   OE1234567890          ║");
  EXPECT_EQ(lines[6], " │ AA │ Alpha               (1)│ X │ X ║ DD │ Delta               (4)│   │   │");
  EXPECT_EQ(lines[7], " │ BB │ Bravo               (2)│   │   ║ EE │ Echo                (5)│ X │   │");
  EXPECT_EQ(lines[8], " │ CC │ Charlie             (3)│   │ X ║  │                  ()│   │   │");
  EXPECT_EQ(lines[9], kFoot);
  EXPECT_EQ(lines[10], "  Gesammt:   4 Bezirke                                                  2   2");
}

TEST_F(ChecklistTest, PrinterNotReadySkipsTheRecountAndPrintsNothing) {
  UseDistricts({"AA 1 Alpha", "BB 2 Bravo"});
  OpenLog({MakeQso("OE1A", "AA", "80m", "SSB", "12:00", 7)});
  kit::SetPrinterPath("no-such-dir/LPT1.PRN");
  hl::TypeText("x");  // closes the printer dialog
  RunResult r = RunScreen(post::PrintChecklist);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_EQ(hl::KeysLeft(), 0);
  EXPECT_EQ(ReadLog("NOCALL26.LOG")[0].State, 7);
  EXPECT_FALSE(kit::Ui.ErrorReported);
}

TEST_F(ChecklistTest, EmptyLogListsEveryDistrictWithoutMarks) {
  UseDistricts({"AA 1 Alpha", "BB 2 Bravo", "CC 3 Charlie"});
  OpenLog({});
  Print();
  std::vector<std::string> expected = kHead;
  expected.push_back(" │ AA │ Alpha               (1)│   │   ║ CC │ Charlie             (3)│   │   │");
  expected.push_back(" │ BB │ Bravo               (2)│   │   ║  │                  ()│   │   │");
  expected.push_back(kFoot);
  expected.push_back("  Gesammt:   0 Bezirke                                                  0   0");
  expected.push_back("\f");
  ExpectLines(PrintedUtf8Lines(), expected);
}

// Names of every length around the 20 columns of the name: a short one is
// filled with at most 17 blanks, a long one is cut at 20 characters.
TEST_F(ChecklistTest, NamesOfEveryLengthAreFilledOrCutToTheirColumns) {
  const std::vector<std::string> names = {"N", "Nm", "Nam", "Nordburgenland12", "Nordburgenlandxyz",
                                          "Nordburgenlandxyz1", "Nordburgenlandxyz12", "Nordburgenlandxyz123",
                                          "Nordburgenlandxyz1234", "Nordburgenlandxyz12345678"};
  std::vector<std::string> lines;
  for (size_t i = 0; i < names.size(); ++i)
    lines.push_back(std::string(1, char('A' + i)) + "Q " + std::to_string(1 + i % 9) + " " + names[i]);
  UseDistricts(lines);
  OpenLog({});
  Print();
  auto cell = [&](size_t i) {
    return std::string(1, char('A' + i)) + "Q │ " + (names[i] + std::string(17, ' ')).substr(0, 20) + "(" +
           std::to_string(1 + i % 9) + ")│   │  ";
  };
  std::vector<std::string> expected = kHead;
  const size_t rows = names.size() / 2;
  for (size_t r = 0; r < rows; ++r) expected.push_back(" │ " + cell(r) + " ║ " + cell(rows + r) + " │");
  expected.push_back(kFoot);
  expected.push_back("  Gesammt:   0 Bezirke                                                  0   0");
  expected.push_back("\f");
  ExpectLines(PrintedUtf8Lines(), expected);
}
