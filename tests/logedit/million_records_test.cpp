// A log of a million records (32-bit counts) in the browser and in the
// correction of one entry: the running numbers are shown whole, the rows
// belong to the records they number, and a search finds the last record.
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

class MillionRecordsTest : public LogEditTest {
 protected:
  void SetUp() override {
    LogEditTest::SetUp();
    std::string bytes(size_t(kMillion) * data::kQsoRecordSize, '\0');
    QsoRecord r = MakeQso("OE1", "WI", "80m", "SSB", "23:59");
    for (uint32_t n = 1; n <= kMillion; ++n) {
      std::string call = CallOf(n);
      call.resize(13, ' ');
      r.Call.Set(call);
      data::EncodeQso(r, reinterpret_cast<uint8_t*>(&bytes[size_t(n - 1) * data::kQsoRecordSize]));
    }
    WriteFile(kLogName, bytes);
    data::Log.LogFileName = kLogName;
    kit::OpenRecordFile(data::Log.LogFile, kLogName, data::kQsoRecordSize);
    ASSERT_EQ(kit::TakeIoResult(), 0);
  }
  static int edited_;
  static void EditOne() { logedit::EditEntry(edited_); }
};
int MillionRecordsTest::edited_ = 1;

// The browser opens on the last page: rows 999 986 to 1 000 000, each
// number whole beside its own record's call. (Numbers wider than the
// column's six cells run on into the time column.)
TEST_F(MillionRecordsTest, BrowserShowsTheLastNumbersWhole) {
  std::vector<std::string> rows;
  hl::Then([&] {
    for (int row = 5; row <= 19; ++row) rows.push_back(hl::RowText(row));
  });
  hl::TypeScan(kit::key::kF10);
  RunResult r = RunScreen(logedit::BrowseLog);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  ASSERT_EQ(rows.size(), 15u);
  for (size_t k = 0; k < rows.size(); ++k) {
    const uint32_t n = kMillion - 14 + uint32_t(k);
    SCOPED_TRACE(rows[k]);
    EXPECT_EQ(rows[k].substr(3, std::to_string(n).size()), std::to_string(n));
    EXPECT_EQ(rows[k].substr(30, 13), CallOf(n) + std::string(13 - CallOf(n).size(), ' '));
  }
  std::cout << "browser, last row: [" << kit::Cp437ToUtf8(rows.back()) << "]\n";
}

// A search for the last record's call walks the whole log and puts the
// cursor on record 1 000 000.
TEST_F(MillionRecordsTest, SearchFindsTheLastRecord) {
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
  EXPECT_EQ(cursorRow.substr(3, 7), "1000000") << cursorRow;
  EXPECT_EQ(cursorRow.substr(30, 9), CallOf(kMillion)) << cursorRow;
}

// The correction of entry 1 000 000 shows its number whole and its call.
TEST_F(MillionRecordsTest, CorrectionOfTheLastEntryShowsItsNumberWhole) {
  std::string row9;
  hl::Then([&] { row9 = hl::RowText(9); });
  hl::TypeScan(kit::key::kF10);
  edited_ = int(kMillion);
  RunResult r = RunScreen(EditOne);
  EXPECT_FALSE(r.runtimeError);
  EXPECT_EQ(row9.substr(8, 7), "1000000") << row9;
  EXPECT_EQ(row9.substr(38, 9), CallOf(kMillion)) << row9;
  std::cout << "correction, row 9: [" << kit::Cp437ToUtf8(row9) << "]\n";
}

}  // namespace
