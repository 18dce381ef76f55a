// Online printing from the entry screen: the printer file receives the
// header and one row per QSO; a printer that is not ready or fails while
// printing never costs the QSO.
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/online_print.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/startup.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/printer.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

const char* const kLog = "NOCALL26.LOG";

class OnlinePrintTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    UseSampleDistricts();
    hl::SetClock({2026, 3, 14, 14, 30, 15});
  }
  void StartLog(const std::vector<data::QsoRecord>& records = {}) {
    data::Settings.OwnDistrict = "WI";
    data::Options.OnlinePrint = true;
    data::Log.LogFileName = kLog;
    WriteLog(kLog, records);
    frame::OpenLogFile();
    contest::LoadDistrictTable();
  }
  static void TypeQso(const std::string& callAfterOE, const std::string& district) {
    hl::TypeText(callAfterOE);
    hl::TypeKey(kit::key::kEnter);
    hl::TypeText(district);
    hl::TypeKey(kit::key::kEnter);
  }
};

const std::string kHeader = "┌─NR──┬──DATUM───┬──UTC──┬BAND─┬MODE─┬──CALL────────┬──EMPF──┬──SEND──┐\r\n"_cp;

}  // namespace

TEST_F(OnlinePrintTest, FirstQsosOfANewLogPrintTheHeaderOnce) {
  StartLog();
  TypeQso("1ABC", "AM");
  hl::TypeScan(kit::key::kF2);
  TypeQso("3XYZ", "IN");
  hl::Then([] {});
  RunScreen([] { contest::ContestScreen(); });
  // Each print job first tests the printer with a blank and takes it back.
  EXPECT_EQ(ReadFile("LPT1.PRN"),
            " \b" + kHeader +
                "│   1 │ 14.03.26 │ 12:30 │ 80m │ SSB │ OE1ABC       │ 59 -AM │ 59 -WI │ \r\n"_cp + " \b" +
                "│   2 │ 14.03.26 │ 12:30 │ 80m │ CW  │ OE3XYZ       │ 599-IN │ 599-WI │ \r\n"_cp);
  EXPECT_EQ(ReadLog(kLog).size(), 2u);
}

TEST_F(OnlinePrintTest, SwitchedOnLaterPrintsNoHeaderAndWideNumbersPushTheRow) {
  std::vector<data::QsoRecord> records;
  for (int i = 0; i < 20; ++i) records.push_back(MakeQso("OE1X" + std::to_string(i), "IN"));
  StartLog(records);
  TypeQso("1ABC", "AM");
  hl::Then([] {});
  RunScreen([] { contest::ContestScreen(); });
  std::string printed = ReadFile("LPT1.PRN");
  EXPECT_EQ(printed, " \b" + "│  21 │ 14.03.26 │ 12:30 │ 80m │ SSB │ OE1ABC       │ 59 -AM │ 59 -WI │ \r\n"_cp);

  data::QsoRecord r = MakeQso("OE1ABC", "AM");
  EXPECT_EQ(contest::OnlineRow(r, 999).substr(0, 10), "│ 1000 │ 1"_cp);
}

TEST_F(OnlinePrintTest, PrinterNotReadyShowsTheDialogAndTheQsoIsLogged) {
  StartLog();
  kit::SetPrinterPath("no-such-dir/LPT1.PRN");
  std::vector<std::string> dialogs;
  TypeQso("1ABC", "AM");
  hl::Then([&] { dialogs.push_back(hl::RowUtf8(18)); });
  hl::TypeKey(' ');
  TypeQso("3XYZ", "IN");
  hl::Then([&] { dialogs.push_back(hl::RowUtf8(18)); });
  hl::TypeKey(' ');
  hl::Then([] {});
  RunResult r = RunScreen([] { contest::ContestScreen(); });
  EXPECT_TRUE(r.scriptEnded);
  ASSERT_EQ(dialogs.size(), 2u);
  for (const std::string& row : dialogs)
    EXPECT_NE(row.find("Druckerfehler Code Nr.:48 - Drucker ist nicht eingesteckt!"), std::string::npos) << row;
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].Call.Str(), "OE3XYZ       ");
  // The screen below the dialog came back: the newest QSO in row 18.
  EXPECT_EQ(hl::TextAt(26, 18, 6), "OE3XYZ");
}

TEST_F(OnlinePrintTest, PrinterFailingInTheMiddleOfTheRowDoesNotCostTheQso) {
  // The printer file may grow by the test blank and its backspace, then
  // the file size limit stops it, as a printer that jams after the test.
  constexpr rlim_t kLimit = 1 << 20;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < kLimit) GTEST_SKIP() << "file size already limited";
  WriteFile("LPT1.PRN", std::string(kLimit - 2, 'x'));
  StartLog();
  std::string dialog;
  TypeQso("1ABC", "AM");
  hl::Then([&] { dialog = hl::RowUtf8(18); });
  hl::TypeKey(' ');
  TypeQso("3XYZ", "IN");  // logging goes on
  hl::TypeKey(' ');
  hl::Then([] {});

  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  RunResult r = RunScreen([] { contest::ContestScreen(); });
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_TRUE(r.scriptEnded);
  EXPECT_FALSE(r.runtimeError) << r.code << " " << r.place;
  EXPECT_NE(dialog.find("Druckerfehler Code Nr.:"), std::string::npos) << dialog;
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Call.Str(), "OE1ABC       ");
  EXPECT_EQ(log[1].Call.Str(), "OE3XYZ       ");
  EXPECT_EQ(ReadFile("LPT1.PRN").size(), size_t(kLimit));
}
