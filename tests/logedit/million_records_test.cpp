// Logs of a million records and more (32-bit counts) in the browser and in
// the correction of one entry: the running numbers are shown whole inside
// their column, every separator and the time stay whole, the rows belong
// to the records they number, and a search finds the last record. The
// logs past a million are sparse files: their records are all zero bytes,
// empty fields, and cost no disk.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "kit/cp437.h"
#include "logedit/entry_edit.h"
#include "logedit_fixture.h"

using namespace logedit_test;
using namespace testing_support;
namespace hl = kit::headless;

namespace {

constexpr uint32_t kMillion = 1000000;

// The call of record n (1-based): every record its own station.
std::string CallOf(uint32_t n) { return "OE" + std::to_string(n); }

const char kBar = '\xB3';  // │

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The cells of a table row between its separators (│ and the frame's ║),
// each with its blanks cut, after the row's ║ on the left.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  size_t from = row.find('\xBA');
  while (from != std::string::npos) {
    size_t to = row.find_first_of("\xB3\xBA", from + 1);
    if (to == std::string::npos) break;
    cells.push_back(Trim(row.substr(from + 1, to - from - 1)));
    from = to;
  }
  return cells;
}

// Where the separators of a table row stand.
std::vector<size_t> Bars(const std::string& row, char bar) {
  std::vector<size_t> at;
  for (size_t i = 0; i < row.size(); ++i)
    if (row[i] == bar) at.push_back(i);
  return at;
}

class MillionRecordsTest : public LogEditTest {
 protected:
  // A log of `records` records: with `filled`, record n holds CallOf(n)
  // at 23:59; otherwise a sparse file of zero bytes.
  void MakeLog(uint32_t records, bool filled) {
    data::Log.LogFileName = kLogName;
    if (filled) {
      std::string bytes(size_t(records) * data::kQsoRecordSize, '\0');
      QsoRecord r = MakeQso("OE1", "WI", "80m", "SSB", "23:59");
      for (uint32_t n = 1; n <= records; ++n) {
        std::string call = CallOf(n);
        call.resize(13, ' ');
        r.Call.Set(call);
        data::EncodeQso(r, reinterpret_cast<uint8_t*>(&bytes[size_t(n - 1) * data::kQsoRecordSize]));
      }
      WriteFile(kLogName, bytes);
    } else {
      std::FILE* f = std::fopen(kLogName, "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(ftruncate(fileno(f), off_t(records) * data::kQsoRecordSize), 0);
      std::fclose(f);
    }
    kit::OpenRecordFile(data::Log.LogFile, kLogName, data::kQsoRecordSize);
    ASSERT_EQ(kit::TakeIoResult(), 0);
  }
  static int edited_;
  static void EditOne() { logedit::EditEntry(edited_); }
};
int MillionRecordsTest::edited_ = 1;

// The browser opens on the last page. For each log size the rows stand
// under the heading's separators, the number whole in its column (which
// grows by a cell per digit past six), the time whole in its own, the
// call beside its number; a log below a million keeps the usual table.
TEST_F(MillionRecordsTest, BrowserShowsTheLastNumbersWholeInsideTheirColumn) {
  struct Case {
    uint32_t records;
    bool filled;
    size_t timeAt;  // 0-based screen index of the time's first character
  };
  for (const Case c : {Case{kMillion - 1, true, 9}, Case{kMillion, true, 10}, Case{10 * kMillion, false, 11},
                       Case{100 * kMillion, false, 12}}) {
    SCOPED_TRACE(c.records);
    MakeLog(c.records, c.filled);
    std::vector<std::string> rows;
    hl::Then([&] {
      for (int row = 2; row <= 20; ++row) rows.push_back(hl::RowText(row).substr(0, 60));
    });
    hl::TypeScan(kit::key::kF10);
    RunResult r = RunScreen(logedit::BrowseLog);
    EXPECT_FALSE(r.scriptEnded || r.runtimeError);
    ASSERT_EQ(rows.size(), 19u);
    const std::string& heading = rows[1];
    EXPECT_EQ(Cells(heading), (std::vector<std::string>{"QSO Nr", "Zeit", "Band", "Mode", "Rufzeichen", "S-Rep", "R-Rep"}));
    EXPECT_EQ(Bars(rows[2], kBar), Bars(heading, kBar));
    EXPECT_EQ(heading.find('\xBA', 2), 59u);  // the right edge stays where it was
    for (size_t k = 0; k < 15; ++k) {
      const std::string& row = rows[3 + k];
      const uint32_t n = c.records - 14 + uint32_t(k);
      SCOPED_TRACE(kit::Cp437ToUtf8(row));
      EXPECT_EQ(Bars(row, kBar), Bars(heading, kBar));
      const std::vector<std::string> cells = Cells(row);
      ASSERT_EQ(cells.size(), 7u);
      EXPECT_EQ(cells[0], std::to_string(n));
      if (c.filled) {
        EXPECT_EQ(row.substr(c.timeAt, 5), "23:59");
        EXPECT_EQ(cells[4], CallOf(n));
        EXPECT_EQ(row.substr(30, CallOf(n).size()), CallOf(n));  // the call's column stays
      }
    }
    if (c.records == kMillion)
      std::cout << "browser at 1000000:\n[" << kit::Cp437ToUtf8(heading) << "]\n[" << kit::Cp437ToUtf8(rows[17]) << "]\n";
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

// The largest log of 16-bit numbers shows its rows and its correction
// exactly as these tables have always looked: the number column of six
// cells unwidened, five digits from its second cell.
TEST_F(MillionRecordsTest, LogOf32767RecordsKeepsTheTablesAsTheyWere) {
  MakeLog(32767, true);
  std::string lastRow, frameTop;
  hl::Then([&] {
    lastRow = hl::Utf8At(2, 19, 59);
    frameTop = hl::Utf8At(2, 3, 59);
  });
  hl::TypeScan(kit::key::kF10);
  RunScreen(logedit::BrowseLog);
  EXPECT_EQ(frameTop, "║QSO Nr│ Zeit │ Band │Mode │ Rufzeichen   │ S-Rep │ R-Rep ║");
  EXPECT_EQ(lastRow, "║ 32767│23:59 │ 80m  │ SSB │ OE32767      │59 -AA │59 -WI ║");

  std::string row6, row7, row9;
  hl::Then([&] {
    row6 = hl::Utf8At(7, 6, 65);
    row7 = hl::Utf8At(7, 7, 65);
    row9 = hl::Utf8At(7, 9, 65);
  });
  hl::TypeScan(kit::key::kF10);
  edited_ = 32767;
  RunScreen(EditOne);
  EXPECT_EQ(row6, "╔═════════F1══════F2══════F3════════F4═════════F5════F6═════F7══╗");
  EXPECT_EQ(row7, "║QSO Nr│  Zeit │ Band  │ Mode │ Rufzeichen   │S-Rep│R-Rep│Bezirk║");
  EXPECT_EQ(row9, "║ 32767│ 23:59 │ 80m   │ SSB  │ OE32767      │ 59  │ 59  │  WI  ║");
}

// Moving the window up over the step from 1 000 000 to 999 999 leaves
// no digit of the longer number in any row.
TEST_F(MillionRecordsTest, ShorterNumbersLeaveNothingOfTheLongerOnes) {
  MakeLog(kMillion, true);
  for (int i = 0; i < 15; ++i) hl::TypeScan(kit::key::kUp);  // the 15th moves the window
  std::vector<std::string> numbers;
  hl::Then([&] {
    for (int row = 5; row <= 19; ++row) numbers.push_back(hl::TextAt(3, row, 7));
  });
  hl::TypeScan(kit::key::kF10);
  RunScreen(logedit::BrowseLog);
  ASSERT_EQ(numbers.size(), 15u);
  for (size_t k = 0; k < 15; ++k) EXPECT_EQ(numbers[k], " " + std::to_string(kMillion - 15 + k)) << k;
}

// The delete question names the entry whole, and a "no" takes all of it
// off the line again, for a number of nine digits too.
TEST_F(MillionRecordsTest, DeleteQuestionOfALongNumberIsShownAndClearedWhole) {
  MakeLog(100 * kMillion, false);
  std::string asked, after;
  hl::TypeScan(kit::key::kF4);
  hl::Then([&] { asked = hl::RowText(23); });
  hl::TypeKey('n');
  hl::Then([&] { after = hl::RowText(23); });
  hl::TypeScan(kit::key::kF10);
  RunScreen(logedit::BrowseLog);
  EXPECT_EQ(asked.substr(9, 53), "Wollen Sie wirklich Eintrag 100000000 l\x94schen? (J/N) ");
  EXPECT_EQ(after.substr(0, 62), std::string(62, ' '));  // up to the key panel
  EXPECT_EQ(data::LogRecordCount(), 100 * kMillion);
}

// A search for the last record's call walks the whole log and puts the
// cursor on record 1 000 000.
TEST_F(MillionRecordsTest, SearchFindsTheLastRecord) {
  MakeLog(kMillion, true);
  hl::TypeScan(kit::key::kHome);
  hl::TypeScan(kit::key::kF1);
  hl::TypeText(std::to_string(kMillion));  // after the "OE" the field opens with
  hl::TypeKey(kit::key::kEnter);
  std::string cursorRow;
  hl::Then([&] {
    for (int row = 5; row <= 19; ++row)
      if (hl::Fg(31, row) == 15) cursorRow = hl::RowText(row);
  });
  hl::TypeScan(kit::key::kF10);
  RunResult r = RunScreen(logedit::BrowseLog);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_EQ(cursorRow.substr(2, 7), "1000000") << cursorRow;
  EXPECT_EQ(cursorRow.substr(30, 9), CallOf(kMillion)) << cursorRow;
}

// The correction of the last entry of each log: its number whole in the
// number column, the table's separators, F-key labels and time with their
// columns, the call where it always stands; the time edited by F1 lands
// in the record.
TEST_F(MillionRecordsTest, CorrectionShowsTheNumberWholeInsideItsColumn) {
  struct Case {
    uint32_t records;
    bool filled;
    size_t timeAt;  // 0-based screen index of the time
  };
  for (const Case c : {Case{kMillion - 1, true, 15}, Case{kMillion, true, 16}, Case{100 * kMillion, false, 18}}) {
    SCOPED_TRACE(c.records);
    MakeLog(c.records, c.filled);
    std::vector<std::string> rows;
    hl::Then([&] {
      for (int row = 6; row <= 10; ++row) rows.push_back(hl::RowText(row).substr(0, 71));
    });
    hl::TypeScan(kit::key::kF1);
    hl::TypeScan(kit::key::kHome);
    for (int i = 0; i < 6; ++i) hl::TypeScan(kit::key::kDel);
    hl::TypeText("01:23");
    std::string editing;
    hl::Then([&] { editing = hl::RowText(9).substr(0, 71); });
    hl::TypeKey(kit::key::kEnter);
    hl::TypeScan(kit::key::kF10);
    edited_ = int(c.records);
    RunResult r = RunScreen(EditOne);
    EXPECT_FALSE(r.runtimeError);
    ASSERT_EQ(rows.size(), 5u);
    const std::string& heading = rows[1];
    EXPECT_EQ(Cells(heading),
              (std::vector<std::string>{"QSO Nr", "Zeit", "Band", "Mode", "Rufzeichen", "S-Rep", "R-Rep", "Bezirk"}));
    EXPECT_EQ(Bars(rows[2], '\xC5'), Bars(heading, kBar));  // ┼ under │
    EXPECT_EQ(Bars(rows[3], kBar), Bars(heading, kBar));
    EXPECT_EQ(heading.find('\xBA', 7), 70u);
    // F1 above the time, F2 above the band.
    const std::vector<size_t> bars = Bars(heading, kBar);
    EXPECT_GT(rows[0].find("F1"), bars[0]);
    EXPECT_LT(rows[0].find("F1"), bars[1]);
    EXPECT_GT(rows[0].find("F2"), bars[1]);
    EXPECT_LT(rows[0].find("F2"), bars[2]);
    SCOPED_TRACE(kit::Cp437ToUtf8(rows[3]));
    EXPECT_EQ(Cells(rows[3])[0], std::to_string(c.records));
    if (c.filled) {
      EXPECT_EQ(rows[3].substr(c.timeAt, 5), "23:59");
      EXPECT_EQ(rows[3].substr(38, CallOf(c.records).size()), CallOf(c.records));
    }
    EXPECT_EQ(data::ReadLogRecord(c.records - 1).Time.Str(), "01:23");
    EXPECT_EQ(editing.substr(c.timeAt, 5), "01:23");  // typed where the time stands
    EXPECT_EQ(Bars(editing, kBar), Bars(heading, kBar));
    if (c.records == kMillion)
      std::cout << "correction at 1000000:\n[" << kit::Cp437ToUtf8(rows[0]) << "]\n[" << kit::Cp437ToUtf8(heading)
                << "]\n[" << kit::Cp437ToUtf8(rows[3]) << "]\n";
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

}  // namespace
