// A log of a million records (32-bit counts) through the printouts and
// the evaluations' result windows: every running number and count is
// printed or shown whole, nothing wraps round.
#include <iostream>

#include "contest/district_table.h"
#include "contest/stats.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/shared.h"
#include "post/class_eval.h"
#include "post/cover_sheet.h"
#include "post/duplicate_eval.h"
#include "post/log_printout.h"
#include "post/post_fixture.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

constexpr uint32_t kMillion = 1000000;

// Record n (1-based) of a log where each station is worked twice, once on
// 80 m and once on 40 m, in SSB and CW by turns; districts and states go
// round the table.
QsoRecord RecordOf(uint32_t n) {
  const auto& table = contest::DistrictTable.Entries;
  const auto& d = table[(n - 1) / 2 % table.size()];
  return MakeQso("OE" + std::to_string((n + 1) / 2), d.Code, n % 2 ? "80m" : "40m", n % 4 < 2 ? "SSB" : "CW ",
                 "12:00", contest::StateNumber(d));
}

class MillionRecordsTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    UseConfig("pdf = off\n");
    std::string bytes(size_t(kMillion) * data::kQsoRecordSize, '\0');
    for (uint32_t n = 1; n <= kMillion; ++n)
      data::EncodeQso(RecordOf(n), reinterpret_cast<uint8_t*>(&bytes[size_t(n - 1) * data::kQsoRecordSize]));
    WriteFile(data::Log.LogFileName, bytes);
    kit::OpenRecordFile(data::Log.LogFile, data::Log.LogFileName, data::kQsoRecordSize);
    ASSERT_EQ(kit::TakeIoResult(), 0);
  }
};

// 20 000 pages of 50 rows: the last row carries 1000000, the last title
// "Seite 20000/20000".
TEST_F(MillionRecordsTest, LogPrintoutNumbersEveryRowAndPage) {
  hl::TypeText("x");
  RunResult r = RunScreen(post::PrintLog);
  ASSERT_FALSE(r.scriptEnded || r.runtimeError);
  const std::vector<std::string> lines = PrintedUtf8Lines();
  std::string lastRow, lastTitle;
  size_t rows = 0;
  for (const std::string& line : lines) {
    if (line.rfind("│ ", 0) == 0) {
      ++rows;
      lastRow = line;
    }
    if (line.find("LOGAUSDRUCK") != std::string::npos) lastTitle = line;
  }
  EXPECT_EQ(rows, size_t(kMillion));
  EXPECT_EQ(lastRow.rfind("│ 1000000 │ 14.03.26 │ 12:00 │ 40m │", 0), 0u) << lastRow;
  EXPECT_NE(lastTitle.find("Seite 20000/20000  ║"), std::string::npos) << lastTitle;
  std::cout << "printout, last row:   [" << lastRow << "]\nprintout, last title: [" << lastTitle << "]\n";
}

// Each station twice, on two bands: no duplicate pair among a million.
// Then the same log with every record on 80 m SSB: 500 000 pairs; then
// every record of one station: 499 999 500 000 pairs, a count of twelve
// digits, for which the window grows to the right. Each count whole, in
// its window's frame.
TEST_F(MillionRecordsTest, DuplicateEvaluationCountsPairsWhole) {
  struct Case {
    bool oneBandAndMode, oneStation;
    uint64_t pairs;
    int frameColumn;
  };
  for (const Case c : {Case{false, false, 0, 66}, Case{true, false, 500000, 66},
                       Case{true, true, 499999500000ull, 70}}) {
    SCOPED_TRACE(c.pairs);
    std::string bytes(size_t(kMillion) * data::kQsoRecordSize, '\0');
    for (uint32_t n = 1; n <= kMillion; ++n) {
      QsoRecord q = RecordOf(n);
      if (c.oneBandAndMode) {
        q.Band.Set("80m");
        q.Mode.Set("SSB");
      }
      if (c.oneStation) q.Call.Set("OE1AAA       ");
      data::EncodeQso(q, reinterpret_cast<uint8_t*>(&bytes[size_t(n - 1) * data::kQsoRecordSize]));
    }
    kit::CloseRecordFile(data::Log.LogFile);
    WriteFile(data::Log.LogFileName, bytes);
    kit::OpenRecordFile(data::Log.LogFile, data::Log.LogFileName, data::kQsoRecordSize);
    std::string row12;
    hl::Then([&] { row12 = hl::RowText(12); });
    hl::TypeText("x");
    RunScreen(post::EvaluateDuplicates);
    const std::string line = "  Alle Daten durchsucht! - " + std::to_string(c.pairs) + " gefunden!";
    SCOPED_TRACE(kit::Cp437ToUtf8(row12));
    EXPECT_EQ(row12.find(line), 20u);
    EXPECT_EQ(row12.find('\xBA', 20), size_t(c.frameColumn - 1));  // the frame's right edge
    if (c.oneStation) std::cout << "duplicate evaluation: [" << kit::Cp437ToUtf8(row12) << "]\n";
  }
}

// The class evaluation's two lines: 500 000 QSOs in each mode, counted
// and shown whole.
TEST_F(MillionRecordsTest, ClassEvaluationShowsTheCountsWhole) {
  std::vector<std::string> rows;
  hl::Then([&] {
    for (int row = 1; row <= 25; ++row) rows.push_back(kit::TrimRight(hl::RowUtf8(row)));
  });
  hl::TypeKey('x');
  RunResult r = RunScreen(post::EvaluateClass);
  ASSERT_FALSE(r.scriptEnded || r.runtimeError);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_NE(rows[11].find("bei 500000 QSO's in SSB"), std::string::npos) << rows[11];
  EXPECT_NE(rows[12].find("bei 500000 QSO's in CW"), std::string::npos) << rows[12];
  std::cout << "class evaluation:\n[" << rows[11] << "]\n[" << rows[12] << "]\n";
}

// The cover sheet after its recount: a million valid QSOs and the score,
// each whole in its box.
TEST_F(MillionRecordsTest, CoverSheetPrintsTheCountsWhole) {
  auto& st = contest::Stats;
  contest::TakeStateMarks(contest::RecountLog());
  st.ValidQsoCount = int32_t(data::LogRecordCount()) - st.DupeCount;
  contest::ComputeScore();
  ASSERT_EQ(st.ValidQsoCount, int32_t(kMillion));
  const long long score = (long long)kMillion * (st.DistrictMultCount + 2LL * st.StateMultCount);
  ASSERT_EQ(st.Score, score);
  hl::TypeText("x");
  RunResult r = RunScreen(post::PrintCoverSheet);
  ASSERT_FALSE(r.scriptEnded || r.runtimeError);
  std::string qsoRow, scoreRow;
  for (const std::string& line : PrintedUtf8Lines()) {
    if (line.find("(QSO)") != std::string::npos) qsoRow = line;
    if (line.find("SUMME: QSO") != std::string::npos) scoreRow = line;
  }
  EXPECT_NE(qsoRow.find(" 1000000 │"), std::string::npos) << qsoRow;
  EXPECT_NE(scoreRow.find(" " + std::to_string(score) + " │"), std::string::npos) << scoreRow;
  std::cout << "cover sheet:\n[" << qsoRow << "]\n[" << scoreRow << "]\n";
}

}  // namespace
