// The contest entry screen end to end: scripted keys, a set clock, the log
// file read back record by record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "callinfo/callinfo_file.h"
#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/exchange_entry.h"
#include "contest/qso_rows.h"
#include "contest/stats.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/main_menu.h"
#include "frame/startup.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

using kit::key::kEnter, kit::key::kEsc, kit::key::kTab, kit::key::kBackspace;
const char* const kLog = "NOCALL26.LOG";

class EntryScreenTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    UseSampleDistricts();
    hl::SetClock({2026, 3, 14, 14, 30, 15});  // 12:30:15 UTC with the offset -2
  }
  // The state start-up leaves: settings, the log file open, the table loaded.
  void StartLog(const std::vector<QsoRecord>& records = {}) {
    if (kit::IsOpen(data::Log.LogFile)) kit::CloseRecordFile(data::Log.LogFile);
    data::Settings.OwnDistrict = "WI";
    data::Log.LogFileName = kLog;
    WriteLog(kLog, records);
    frame::OpenLogFile();
    contest::LoadDistrictTable();
  }
  // What ended the screen in the last Run.
  static inline contest::ContestAction ended = contest::ContestAction::Stay;
  static RunResult Run() {
    ended = contest::ContestAction::Stay;
    return RunScreen([] { ended = frame::RunContestScreen(); });
  }
  // Call (after the "OE" the field opens with), Enter, district, Enter.
  static void TypeQso(const std::string& callAfterOE, const std::string& district) {
    hl::TypeText(callAfterOE);
    hl::TypeKey(kEnter);
    hl::TypeText(district);
    hl::TypeKey(kEnter);
  }
  static std::string Panel(int row) { return kit::TrimRight(hl::TextAt(69, row, 10)); }
  // Logs one QSO at the clock set and checks its date and time, in the
  // record and on the panel's clock.
  void ExpectOneQsoAt(const std::string& date, const std::string& time) {
    std::string panelClock;
    hl::Then([&] { panelClock = Panel(13); });
    TypeQso("1ABC", "AM");
    hl::Then([] {});
    Run();
    auto log = ReadLog(kLog);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Day.Str() + "." + log[0].Month.Str() + "." + log[0].Year.Str(), date);
    EXPECT_EQ(log[0].Time.Str(), time);
    EXPECT_EQ(panelClock, time);
  }
};

std::string Cell(int col, int row, int len) { return hl::Utf8At(col, row, len); }

QsoRecord Earlier(const std::string& call, const std::string& district, const std::string& band = "80m",
                  const std::string& mode = "SSB") {
  return MakeQso(call, district, band, mode, "11:00", 0);
}

}  // namespace

TEST_F(EntryScreenTest, LogsAQsoWithEveryField) {
  StartLog();
  std::string screen;
  TypeQso("1abc", "am");
  hl::Then([&] { screen = hl::ScreenUtf8(); });
  RunResult r = Run();
  ASSERT_TRUE(r.scriptEnded);

  std::string bytes = ReadFile(kLog);
  ASSERT_EQ(bytes.size(), 71u);
  EXPECT_EQ(uint8_t(bytes[0]), 13);
  EXPECT_EQ(bytes.substr(1, 13), "OE1ABC       ");
  EXPECT_EQ(uint8_t(bytes[68]), 3);
  EXPECT_EQ(uint8_t(bytes[69]), 0);
  EXPECT_EQ(uint8_t(bytes[70]), 0);
  QsoRecord q = ReadLog(kLog)[0];
  EXPECT_EQ(q.Call.Str(), "OE1ABC       ");
  EXPECT_EQ(q.Day.Str(), "14");
  EXPECT_EQ(q.Month.Str(), "03");
  EXPECT_EQ(q.Year.Str(), "26");
  EXPECT_EQ(q.Time.Str(), "12:30");
  EXPECT_EQ(q.Seconds.Str(), "15");
  EXPECT_EQ(q.Freq.Str(), "3.5");
  EXPECT_EQ(q.Band.Str(), "80m");
  EXPECT_EQ(q.Mode.Str(), "SSB");
  EXPECT_EQ(q.RstSent.Str(), "59 -WI");
  EXPECT_EQ(q.RstRcvd.Str(), "59 -");
  EXPECT_EQ(q.District.Str(), "AM");
  EXPECT_EQ(q.State, 3);
  EXPECT_FALSE(q.Dupe);

  // The table row, the panel, the grid mark and the star under OE3.
  EXPECT_EQ(Cell(2, 18, 54), "║12:30 │ 80m   │ SSB  │ OE1ABC       │59 -WI │59 -AM ║");
  EXPECT_EQ(Cell(2, 17, 54), "║      │ 80m   │ SSB  │ OE           │59 -WI │59 -   ║");  // the next QSO
  EXPECT_EQ(Cell(58, 5, 22), "│ QSO Nr.: 2         │");
  EXPECT_EQ(Panel(7), "1");
  EXPECT_EQ(Panel(8), "1");
  EXPECT_EQ(Panel(9), "1");
  EXPECT_EQ(Panel(11), "3");
  EXPECT_EQ(Panel(13), "12:30");
  EXPECT_EQ(hl::Fg(12, 3), 11);
  EXPECT_EQ(hl::TextAt(17, 11, 1), "*");
  EXPECT_EQ(Cell(68, 21, 11), "AM (3) =   ");
  EXPECT_NE(screen.find("Amstetten"), std::string::npos);
}

TEST_F(EntryScreenTest, ScreenLayoutAtTheStart) {
  StartLog();
  hl::Then([] {});
  Run();
  EXPECT_EQ(Cell(2, 10, 54), "╔════╦OE1═OE2═OE3═OE4═OE5═OE6═OE7═OE8═OE9╦OEC═OEH═OEP╗");
  EXPECT_EQ(Cell(2, 14, 54), "╔══F7═════F1══════F2══════F3:EDIT═══════F4══════F5═══╗");
  EXPECT_EQ(Cell(2, 25, 54), "╚════════════════════════════════════════════════════╝");
  EXPECT_EQ(Cell(58, 3, 22), "│  V1.09 von QQ0XQX  │");
  EXPECT_EQ(Cell(58, 5, 22), "│ QSO Nr.: 1         │");
  EXPECT_EQ(Cell(58, 25, 22), "└────────────────────┘");
  EXPECT_EQ(Cell(59, 17, 21), "SSB │   a   │       │");
  EXPECT_EQ(hl::TextAt(3, 2, 2), "IN");
  EXPECT_EQ(hl::Fg(3, 2), 7);   // pair 0
  EXPECT_EQ(hl::TextAt(3 + 3 * 14, 2 + 98 % 7, 2), "FC");  // entry 99
  EXPECT_EQ(hl::Fg(51, 6), 12);
  EXPECT_EQ(hl::Fg(51, 7), 11);
  EXPECT_EQ(hl::TextAt(51, 8, 6), "40&80m");
  EXPECT_EQ(Cell(26, 17, 12), "OE          ");
  EXPECT_EQ(Panel(7), "0");
}

TEST_F(EntryScreenTest, DuplicateIsRefusedOnTheSameBandAndModeAndTakenOnAnother) {
  StartLog({Earlier("OE1ABC", "AM")});
  std::string window, dupeCell;
  bool blinks = false;
  hl::TypeText("1ABC");
  hl::TypeKey(kEnter);
  hl::Then([&] {
    window = hl::ScreenUtf8();
    dupeCell = Cell(65, 17, 4);
    blinks = hl::Blinks(65, 17);
  });
  hl::TypeKey(' ');  // closes the window
  hl::Then([&] {
    EXPECT_EQ(Cell(26, 17, 12), "OE          ");
    EXPECT_EQ(Cell(59, 17, 21), "SSB │   a   │       │");  // marks gone
  });
  hl::TypeScan(kit::key::kF1);  // 40 m
  TypeQso("1ABC", "");   // the district comes from the earlier QSO
  hl::Then([] {});
  Run();
  EXPECT_EQ(dupeCell, "DUPE");
  EXPECT_TRUE(blinks);
  EXPECT_NE(window.find("STATION      OE1ABC       DOPPELT!"), std::string::npos) << window;
  EXPECT_NE(window.find("11:00   80m   SSB   59 -AA    59 -AM"), std::string::npos) << window;
  ASSERT_GE(hl::Tones().size(), 1u);
  EXPECT_EQ(hl::Tones()[0].hz, 500);
  EXPECT_EQ(hl::Tones()[0].ms, 500);

  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].Band.Str(), "40m");
  EXPECT_EQ(log[1].Freq.Str(), "7.0 ");
  EXPECT_EQ(log[1].District.Str(), "AM");
}

TEST_F(EntryScreenTest, WorkedBeforeMarksAndTheLastEarlierDistrict) {
  StartLog({Earlier("OE1ABC", "IN"), Earlier("OE1ABC", "AM", "40m", "CW "), Earlier("OE1ABC", "EI", "30m")});
  std::string ssbRow, cwRow, district;
  hl::TypeScan(kit::key::kF2);  // CW on 80 m: worked on 80 m SSB, 40 m CW and 30 m SSB
  hl::TypeText("1ABC");
  hl::TypeKey(kEnter);
  hl::Then([&] {
    ssbRow = Cell(59, 17, 21);
    cwRow = Cell(59, 19, 21);
    district = hl::TextAt(52, 17, 3);
  });
  hl::TypeKey(kEnter);
  hl::Then([] {});
  Run();
  EXPECT_EQ(ssbRow, "SSB │   X   │       │");
  EXPECT_EQ(cwRow, "CW  │   a   │   X   │");
  EXPECT_EQ(district, "EI ");  // the last earlier QSO decides
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3].District.Str(), "EI");
  EXPECT_EQ(log[3].Mode.Str(), "CW ");
  EXPECT_EQ(log[3].RstSent.Str(), "599-WI");
}

TEST_F(EntryScreenTest, AreaSuffixIsTheSameStationPortableIsNot) {
  StartLog({Earlier("OE1ABC", "AM")});
  std::string afterSuffix, afterPortable;
  hl::TypeText("1ABC/3");
  hl::TypeKey(kEnter);
  hl::Then([&] { afterSuffix = Cell(65, 17, 4); });
  hl::TypeKey(' ');
  hl::TypeText("1ABC/P");
  hl::TypeKey(kEnter);
  hl::Then([&] { afterPortable = Cell(65, 17, 4) + "|" + hl::TextAt(52, 17, 3); });
  hl::TypeText("IN");
  hl::TypeKey(kEnter);
  hl::Then([] {});
  Run();
  EXPECT_EQ(afterSuffix, "DUPE");
  EXPECT_EQ(afterPortable, "  a |   ");
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].Call.Str(), "OE1ABC/P     ");
}

TEST_F(EntryScreenTest, TooShortEntriesAndAnUnknownDistrictAreOfferedAgain) {
  StartLog();
  std::string afterUnknown, fieldAfterUnknown;
  hl::TypeKey(kEnter);   // "OE" alone is too short
  hl::TypeText("1ABC");
  hl::TypeKey(kEnter);
  hl::TypeText("A");
  hl::TypeKey(kEnter);   // one character: the field again, empty as it was offered
  hl::TypeText("AQ");
  hl::TypeKey(kEnter);   // no district of the table
  hl::Then([&] {
    afterUnknown = Cell(68, 21, 10) + "|" + Cell(59, 22, 13);
    fieldAfterUnknown = hl::TextAt(52, 17, 3);
  });
  hl::TypeKey(kBackspace);  // the rejected text is offered: "A"
  hl::TypeText("M");
  hl::TypeKey(kEnter);
  hl::Then([] {});
  Run();
  EXPECT_EQ(afterUnknown, "Ungültiger|Bezirkskenner");
  EXPECT_EQ(fieldAfterUnknown, "AQ ");
  ASSERT_EQ(hl::Tones().size(), 1u);
  EXPECT_EQ(hl::Tones()[0].hz, 510);
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Call.Str(), "OE1ABC       ");
  EXPECT_EQ(log[0].District.Str(), "AM");
}

TEST_F(EntryScreenTest, OePrefixTypedAgainIsKeptOnce) {
  StartLog();
  TypeQso("oe3xyz", "AM");
  hl::Then([] {});
  Run();
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Call.Str(), "OE3XYZ       ");
}

TEST_F(EntryScreenTest, DoubledPrefixAtTheFieldStartLeavesTheCursorInTheField) {
  // "EOE", then an O inserted in front: the doubled prefix is taken out
  // while the cursor stands on the second column; it stays on the first.
  StartLog();
  data::Options.AutoPrefixOE = false;
  std::string field;
  hl::TypeText("EOE");
  hl::TypeScan(kit::key::kHome);
  hl::TypeScan(kit::key::kIns);
  hl::TypeText("O");
  hl::Then([&] { field = hl::TextAt(26, 17, 12); });
  hl::TypeText("X");           // lands on the first column, inserted
  hl::TypeScan(kit::key::kEnd);
  hl::TypeText("1ABC");
  hl::TypeKey(kEnter);
  hl::TypeText("AM");
  hl::TypeKey(kEnter);
  hl::Then([] {});
  RunResult r = Run();
  EXPECT_TRUE(r.scriptEnded);
  EXPECT_EQ(field, "OE          ");
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Call.Str(), "XOE1ABC      ");
}

TEST_F(EntryScreenTest, BandAndModeCycleWithFrequenciesAndReports) {
  StartLog();
  std::vector<std::string> seen;
  auto look = [&] {
    seen.push_back(hl::TextAt(11, 17, 3) + "|" + contest::Entry.CurFreq + "|" + hl::TextAt(19, 17, 3) + "|" +
                   hl::TextAt(40, 17, 6) + "|" + hl::TextAt(48, 17, 4) + "|" + Cell(59, 17, 21) + "|" +
                   Cell(59, 19, 21));
  };
  hl::TypeScan(kit::key::kF1);
  hl::Then(look);
  hl::TypeScan(kit::key::kF1);
  hl::Then(look);
  hl::TypeScan(kit::key::kF1);
  hl::Then(look);
  hl::TypeScan(kit::key::kF2);
  hl::Then(look);
  hl::TypeScan(kit::key::kF1);
  hl::TypeText("1ABC");
  hl::TypeKey(kEnter);
  hl::TypeText("AM");
  hl::TypeKey(kEnter);
  hl::Then(look);
  hl::TypeScan(kit::key::kF2);
  hl::Then(look);
  Run();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], "40m|7.0 |SSB|59 -WI|59 -|SSB │       │   a   │|CW  │       │       │");
  EXPECT_EQ(seen[1], "30m|10.|SSB|59 -WI|59 -|SSB │       │       │|CW  │       │       │");
  EXPECT_EQ(seen[2], "80m|3.5 |SSB|59 -WI|59 -|SSB │   a   │       │|CW  │       │       │");
  EXPECT_EQ(seen[3], "80m|3.5 |CW |599-WI|599-|SSB │       │       │|CW  │   a   │       │");
  // After the QSO on 40 m CW the entry row shows the CW defaults again.
  EXPECT_EQ(seen[4], "40m|7.0 |CW |599-WI|599-|SSB │       │       │|CW  │       │   a   │");
  EXPECT_EQ(seen[5], "40m|7.0 |SSB|59 -WI|59 -|SSB │       │   a   │|CW  │       │       │");
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Band.Str(), "40m");
  EXPECT_EQ(log[0].Freq.Str(), "7.0 ");
  EXPECT_EQ(log[0].Mode.Str(), "CW ");
  EXPECT_EQ(log[0].RstSent.Str(), "599-WI");
  EXPECT_EQ(log[0].RstRcvd.Str(), "599-");
}

TEST_F(EntryScreenTest, ReportsChangedWithF4AndF5HoldForOneQso) {
  StartLog();
  hl::TypeText("1ABC");          // typed before the report change; the call field keeps it
  hl::TypeScan(kit::key::kF4);          // field "59 ", cursor on its third place
  hl::TypeKey(kBackspace);       // "5"
  hl::TypeText("7");             // "57"
  hl::TypeKey(kEnter);           // two characters get a blank: "57 -"
  hl::TypeScan(kit::key::kF5);
  hl::TypeScan(kit::key::kHome);
  hl::TypeText("4");             // "49 "
  hl::TypeScan(kit::key::kDel);         // "4  "
  hl::TypeKey(kEnter);           // one character: "4-"
  hl::TypeKey(kEnter);
  hl::TypeText("AM");
  hl::TypeKey(kEnter);
  TypeQso("3XYZ", "IN");
  hl::Then([] {});
  Run();
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Call.Str(), "OE1ABC       ");
  EXPECT_EQ(log[0].RstSent.Str(), "57 -WI");
  EXPECT_EQ(log[0].RstRcvd.Str(), "4-");
  EXPECT_EQ(log[1].RstSent.Str(), "59 -WI");
  EXPECT_EQ(log[1].RstRcvd.Str(), "59 -");
}

TEST_F(EntryScreenTest, ManualTimeWithF7AndItsEscCase) {
  StartLog();
  hl::TypeScan(kit::key::kF7);
  hl::TypeKey(kEsc);             // first QSO of the run: nothing to offer, clock time
  TypeQso("1AAA", "AM");
  hl::TypeScan(kit::key::kF7);         // offers 12:30, the time of the last QSO
  hl::TypeScan(kit::key::kHome);
  hl::TypeText("11:55");
  hl::TypeKey(kEnter);
  TypeQso("1BBB", "AM");
  hl::TypeScan(kit::key::kAltZ);
  hl::TypeKey(kEsc);             // Esc gives back the last time: logged with it
  TypeQso("1CCC", "AM");
  TypeQso("1DDD", "AM");         // and then the clock again
  hl::Then([] {});
  Run();
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].Time.Str() + "/" + log[0].Seconds.Str(), "12:30/15");
  EXPECT_EQ(log[1].Time.Str() + "/" + log[1].Seconds.Str(), "11:55/00");
  EXPECT_EQ(log[2].Time.Str() + "/" + log[2].Seconds.Str(), "11:55/00");
  EXPECT_EQ(log[3].Time.Str() + "/" + log[3].Seconds.Str(), "12:30/15");
  EXPECT_EQ(contest::Entry.LastTime, "12:30");
}

TEST_F(EntryScreenTest, AltWDropsTheQsoAndAsksForARestart) {
  StartLog({Earlier("OE1ABC", "AM")});
  hl::TypeText("3XYZ");
  hl::TypeScan(kit::key::kAltW);
  RunResult r = Run();
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(ended, contest::ContestAction::Restart);
  EXPECT_TRUE(contest::Entry.RecountPending);
  EXPECT_EQ(ReadLog(kLog).size(), 1u);
}

TEST_F(EntryScreenTest, EscAndF10LeaveWithoutRestart) {
  for (int way : {0, 1}) {
    SCOPED_TRACE(way ? "F10" : "Esc");
    StartLog();
    contest::Entry = contest::EntryState{};
    hl::TypeText("1ABC");
    hl::TypeKey(kEnter);
    if (way) hl::TypeScan(kit::key::kF10);
    else hl::TypeKey(kEsc);  // in the district field
    RunResult r = Run();
    EXPECT_FALSE(r.scriptEnded);
    EXPECT_EQ(ended, contest::ContestAction::Leave);
    EXPECT_FALSE(contest::Entry.RecountPending);
    EXPECT_EQ(ReadLog(kLog).size(), 0u);
    if (way) {
      EXPECT_EQ(hl::RowText(10), std::string(80, ' '));
    }
  }
}

TEST_F(EntryScreenTest, TabBackToTheCallFieldKeepsTheDistrictText) {
  StartLog();
  std::string callField, districtField;
  hl::TypeText("1ABC");
  hl::TypeKey(kEnter);
  hl::TypeText("A");
  hl::TypeKey(kTab);
  hl::Then([&] { callField = hl::TextAt(26, 17, 12); });
  hl::TypeText("D");           // OE1ABCD
  hl::TypeKey(' ');            // Space ends the call field like Enter
  hl::Then([&] { districtField = hl::TextAt(52, 17, 3); });
  hl::TypeText("M");
  hl::TypeKey(kEnter);
  hl::Then([] {});
  Run();
  EXPECT_EQ(callField, "OE1ABC      ");
  EXPECT_EQ(districtField, "A  ");
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Call.Str(), "OE1ABCD      ");
  EXPECT_EQ(log[0].District.Str(), "AM");
}

TEST_F(EntryScreenTest, BandChangeInTheDistrictFieldRunsTheDuplicateCheckAgain) {
  StartLog({Earlier("OE1ABC", "AM", "40m")});
  std::string marks;
  hl::TypeText("1ABC");
  hl::TypeKey(kEnter);         // 80 m: worked on 40 m, district pre-filled
  hl::TypeScan(kit::key::kF1);        // now 40 m
  hl::TypeKey(kEnter);
  hl::Then([&] { marks = Cell(73, 17, 4); });
  hl::TypeKey(' ');            // the duplicate window
  hl::Then([&] { marks += "|" + Cell(26, 17, 12); });
  Run();
  EXPECT_EQ(marks, "DUPE|OE          ");
  EXPECT_EQ(ReadLog(kLog).size(), 1u);
}

// A band or mode change in a district field entered again after an unknown
// district still meets the duplicate check: no second QSO is logged.
TEST_F(EntryScreenTest, ChangeAfterAnUnknownDistrictStillMeetsTheDuplicateCheck) {
  struct Case {
    const char* name;
    int scan;
    QsoRecord earlier;
  };
  const Case cases[] = {
      {"F1 to 40 m", kit::key::kF1, Earlier("OE1AAA", "IN", "40m", "SSB")},
      {"F2 to CW", kit::key::kF2, Earlier("OE1AAA", "IN", "80m", "CW ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartLog({c.earlier});
    std::string marks;
    hl::TypeText("1AAA");
    hl::TypeKey(kEnter);  // worked on the other band or mode: IN offered
    hl::TypeKey(kBackspace);
    hl::TypeKey(kBackspace);
    hl::TypeText("QQ");
    hl::TypeKey(kEnter);  // unknown district: the field again
    hl::TypeScan(c.scan);
    hl::TypeKey(kBackspace);
    hl::TypeKey(kBackspace);
    hl::TypeText("IN");
    hl::TypeKey(kEnter);
    hl::Then([&] { marks = hl::ScreenUtf8(); });
    hl::TypeKey(' ');  // the duplicate window
    hl::Then([&] { marks += "|" + Cell(26, 17, 12); });
    Run();
    EXPECT_NE(marks.find("DOPPELT!"), std::string::npos) << marks;
    EXPECT_NE(marks.find("|OE          "), std::string::npos);
    auto log = ReadLog(kLog);
    ASSERT_EQ(log.size(), 1u);
    frame::ResetProgramState();
    hl::Install();
    kit::ResetConsole(0x07);
    kit::InitScreenKit();
    hl::SetClock({2026, 3, 14, 14, 30, 15});
  }
}

TEST_F(EntryScreenTest, StartRecountShowsTheLastSevenAndTheScore) {
  std::vector<QsoRecord> records;
  for (int i = 1; i <= 20; ++i) {
    std::string n = std::to_string(i);
    records.push_back(MakeQso("OE1X" + n, i % 2 ? "IN" : "AM", "80m", "SSB", (i < 10 ? "10:0" : "10:") + n));
  }
  records[5].Dupe = true;
  records.push_back(MakeQso("OEC12", "EI", "80m", "SSB", "10:21"));
  records.push_back(MakeQso("OEK12", "EI", "30m", "SSB", "10:22"));
  StartLog(records);
  hl::Then([] {});
  Run();
  // 22 records, 1 duplicate; BEZ IN/80 AM/80 EI/80; BLD 1/80 3/80 C/80 K/30.
  EXPECT_EQ(Panel(7), "21");
  EXPECT_EQ(Panel(8), "4");
  EXPECT_EQ(Panel(9), "3");
  EXPECT_EQ(Panel(11), std::to_string(21 * (3 + 2 * 4)));
  EXPECT_EQ(Cell(58, 5, 22), "│ QSO Nr.: 23        │");
  EXPECT_EQ(hl::TextAt(3, 18, 5) + hl::TextAt(26, 18, 6), "10:22OEK12 ");
  EXPECT_EQ(hl::TextAt(3, 20, 5), "10:20");
  EXPECT_EQ(hl::TextAt(3, 24, 5), "10:16");
  EXPECT_EQ(hl::TextAt(25, 24, 1), " ");
  EXPECT_EQ(hl::Fg(3, 18), 7);
  // Official-station marks: C on 80 m, K (no cell of its own) on 30 m.
  EXPECT_EQ(hl::TextAt(45, 11, 1), "*");
  EXPECT_EQ(hl::TextAt(48, 12, 1), "*");
  EXPECT_EQ(hl::TextAt(48, 13, 3), "OE?");
}

TEST_F(EntryScreenTest, DupeMarkInTheTable) {
  std::vector<QsoRecord> records = {MakeQso("OE1AAA", "IN"), MakeQso("OE1AAA", "IN", "80m", "SSB", "12:01", 1, true)};
  StartLog(records);
  hl::Then([] {});
  Run();
  EXPECT_EQ(hl::TextAt(25, 18, 1), "D");
  EXPECT_EQ(hl::Fg(25, 18), 15);
  EXPECT_EQ(hl::Bg(25, 18), 4);
  EXPECT_EQ(hl::TextAt(25, 19, 1), " ");
}

TEST_F(EntryScreenTest, UtcTimeAndDateAcrossMidnightMonthAndYear) {
  UseConfig("utc = offset\n");
  struct Case {
    kit::DateTime pc;
    int offset;
    const char* date;  // day.month.year of the record
    const char* time;
  };
  const Case cases[] = {
      {{2026, 3, 14, 1, 30, 5}, -2, "13.03.26", "23:30"},
      {{2026, 3, 14, 2, 5, 0}, -2, "14.03.26", "00:05"},
      {{2026, 3, 1, 0, 10, 59}, -1, "28.02.26", "23:10"},
      {{2024, 3, 1, 1, 0, 0}, -2, "29.02.24", "23:00"},
      {{2026, 1, 1, 0, 59, 30}, -1, "31.12.25", "23:59"},
      {{2026, 1, 1, 0, 59, 30}, 0, "01.01.26", "00:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    frame::ResetProgramState();
    StartLog();
    data::Settings.UtcOffset = c.offset;
    hl::SetClock(c.pc);
    ExpectOneQsoAt(c.date, c.time);
  }
}

TEST_F(EntryScreenTest, ClockTicksOncePerMinuteWithoutPolling) {
  StartLog();
  hl::SetClock({2026, 3, 14, 14, 30, 50});
  std::vector<std::string> clock;
  long waitsBefore = 0, waitsAfter = 0;
  hl::Then([&] {
    clock.push_back(Panel(13));
    waitsBefore = hl::WaitCalls();
  });
  hl::Idle(5 * 60);  // five minutes without a key
  hl::Then([&] {
    clock.push_back(Panel(13));
    waitsAfter = hl::WaitCalls();
  });
  TypeQso("1ABC", "AM");
  hl::Then([] {});
  Run();
  ASSERT_EQ(clock.size(), 2u);
  EXPECT_EQ(clock[0], "12:30");
  EXPECT_EQ(clock[1], "12:35");
  // One wait per minute change, not a busy loop.
  EXPECT_LE(waitsAfter - waitsBefore, 7);
  EXPECT_EQ(ReadLog(kLog)[0].Time.Str(), "12:35");
}

TEST_F(EntryScreenTest, DistrictInfoWindowListsAStateAndTheFieldGoesOn) {
  StartLog();
  std::string list, empty;
  hl::TypeScan(kit::key::kF9);
  hl::TypeText("3");
  hl::Then([&] { list = hl::ScreenUtf8() + "|" + hl::Utf8At(13, 7, 14); });
  hl::TypeText("q");
  hl::Then([&] { empty = hl::ScreenUtf8(); });
  hl::TypeKey(kEsc);
  hl::Then([&] { EXPECT_EQ(Cell(2, 10, 6), "╔════╦"); });  // the screen is back
  TypeQso("1ABC", "AM");
  hl::Then([] {});
  Run();
  EXPECT_NE(list.find("Bitte Geben Sie den Anfangsbuchstaben des Bezirks"), std::string::npos);
  EXPECT_NE(list.find("oder eine Zahl für's Bundesland ein!"), std::string::npos);
  // Window (3,3)-(78,23): the first list starts at window (11, 5).
  EXPECT_EQ(list.substr(list.size() - 14), "AM 3 Amstetten");
  EXPECT_EQ(empty.find("Amstetten"), std::string::npos);
  EXPECT_NE(empty.find("ESC - Zurück!"), std::string::npos);
  EXPECT_EQ(ReadLog(kLog).size(), 1u);
}

TEST_F(EntryScreenTest, AutoPrefixOffOpensAnEmptyCallField) {
  StartLog();
  data::Options.AutoPrefixOE = false;
  std::string field;
  hl::Then([&] { field = hl::TextAt(26, 17, 12); });
  TypeQso("DL1ABC", "AM");
  hl::Then([] {});
  Run();
  EXPECT_EQ(field, std::string(12, ' '));
  EXPECT_EQ(ReadLog(kLog)[0].Call.Str(), "DL1ABC       ");
}

TEST_F(EntryScreenTest, WholeProgramRestartsAfterAltWAndRecounts) {
  WriteFile("QUARNOC.DAT", "NOCALL\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n");
  std::string afterRestart;
  hl::TypeScan(kit::key::kF1);
  TypeQso("1ABC", "AM");
  hl::TypeText("3X");
  hl::TypeScan(kit::key::kAltW);
  hl::Then([&] { afterRestart = hl::TextAt(26, 18, 6) + "|" + Panel(7) + "|" + hl::TextAt(26, 17, 12); });
  hl::TypeKey(kEsc);
  hl::TypeScan(kit::key::kAltX);
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(afterRestart, "OE1ABC|1|OE          ");
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Call.Str(), "OE1ABC       ");
}

TEST_F(EntryScreenTest, DownAsksForARestart) {
  StartLog();
  hl::TypeScan(kit::key::kDown);  // an empty log: the quick edit returns at once
  RunResult r = Run();
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(ended, contest::ContestAction::QuickEdit);
  EXPECT_TRUE(contest::Entry.RecountPending);
}

// F3 in either field: the screen ends, the browser runs over it with the
// half-typed QSO dropped, and the screen is to open again with a recount.
TEST_F(EntryScreenTest, F3OpensTheBrowserAndAsksForAReopen) {
  for (bool inDistrict : {false, true}) {
    SCOPED_TRACE(inDistrict ? "district field" : "call field");
    StartLog({Earlier("OE1ABC", "AM")});
    contest::Entry = contest::EntryState{};
    hl::TypeText("3XYZ");
    if (inDistrict) hl::TypeKey(kEnter);
    hl::TypeScan(kit::key::kF3);
    std::string browser;
    hl::Then([&] { browser = hl::TextAt(3, 3, 6) + "|" + hl::TextAt(31, 5, 6); });
    hl::TypeKey(kEsc);  // leaves the browser
    RunResult r = Run();
    EXPECT_FALSE(r.scriptEnded);
    EXPECT_EQ(browser, "QSO Nr|OE1ABC");
    EXPECT_EQ(ended, contest::ContestAction::Browse);
    EXPECT_TRUE(contest::Entry.RecountPending);
    EXPECT_EQ(ReadLog(kLog).size(), 1u);
  }
}

TEST_F(EntryScreenTest, VanishedLogIsCreatedAnew) {
  StartLog({Earlier("OE1ABC", "AM")});
  kit::CloseRecordFile(data::Log.LogFile);
  std::remove(kLog);
  contest::DistrictTable.Entries[0].Worked80 = true;
  TypeQso("1ABC", "AM");  // no duplicate any more
  hl::Then([] {});
  Run();
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(contest::DistrictTable.Entries[0].Worked80);  // the table was loaded again
}

TEST_F(EntryScreenTest, ClockShowsAtOnceWhenTheScreenStartsWithoutARecount) {
  StartLog();
  hl::TypeKey(kEsc);
  Run();  // the first run leaves its clock text behind
  kit::CloseRecordFile(data::Log.LogFile);
  std::remove(kLog);  // no recount at the next start
  std::string clock;
  hl::Then([&] { clock = Panel(13); });
  hl::TypeKey(kEsc);
  Run();
  EXPECT_EQ(clock, "12:30");
}

TEST_F(EntryScreenTest, QsoOnALongLogIsLoggedWithoutANoticeablePause) {
  // 5000 records and a station file of 5000 entries: from the Enter that
  // accepts the district to the next call field (record appended, table,
  // panel and score redrawn, the file put on the disk).
  std::vector<QsoRecord> records;
  for (int i = 0; i < 5000; ++i)
    records.push_back(MakeQso("OE" + std::to_string(1 + i % 9) + "X" + std::to_string(i), i % 2 ? "IN" : "AM",
                              i % 3 ? "80m" : "40m"));
  std::string info(5000 * callinfo::kCallInfoRecordSize, '\0');
  for (int i = 0; i < 5000; ++i) {
    callinfo::CallInfoRecord r;
    r.Call.Set("OE9Q" + std::to_string(i));
    r.District.Set("KL");
    callinfo::EncodeCallInfo(r, reinterpret_cast<uint8_t*>(&info[size_t(i) * callinfo::kCallInfoRecordSize]));
  }
  WriteFile("callinfo.dat", info);
  StartLog(records);
  using Clock = std::chrono::steady_clock;
  Clock::time_point enter, logged;
  hl::TypeText("1ZZZ");
  hl::TypeKey(kEnter);
  hl::TypeText("AM");
  hl::Then([&] { enter = Clock::now(); });
  hl::TypeKey(kEnter);
  hl::Then([&] { logged = Clock::now(); });
  Run();
  double ms = std::chrono::duration<double, std::milli>(logged - enter).count();
  std::cout << "QSO on a log of 5000 records: " << ms << " ms\n";
  auto log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 5001u);
  EXPECT_EQ(log[5000].Call.Str(), "OE1ZZZ       ");
  EXPECT_EQ(Panel(7), "5001");
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(ms, 100.0);
#endif
}

// The record's time on a PC in Vienna, winter and summer, and on one whose
// clock runs on UTC: the system's UTC is true UTC whatever the season, the
// offset is added to the local time as it stands.
TEST_F(EntryScreenTest, UtcFromTheSystemClockOrFromLocalTimePlusTheOffset) {
  struct Case {
    const char* zone;
    const char* utc;   // the configuration's choice
    kit::DateTime at;  // the moment, in UTC
    int offset;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      // 10:30 local in January is 09:30 UTC; the summer offset of -2 gives 08:30.
      {"Europe/Vienna", "system", {2026, 1, 15, 9, 30, 0}, -2, "15.01.26", "09:30"},
      {"Europe/Vienna", "offset", {2026, 1, 15, 9, 30, 0}, -2, "15.01.26", "08:30"},
      {"Europe/Vienna", "offset", {2026, 1, 15, 9, 30, 0}, -1, "15.01.26", "09:30"},
      // 10:30 local in July is 08:30 UTC.
      {"Europe/Vienna", "system", {2026, 7, 15, 8, 30, 0}, -2, "15.07.26", "08:30"},
      {"Europe/Vienna", "offset", {2026, 7, 15, 8, 30, 0}, -2, "15.07.26", "08:30"},
      // New Year's night: 00:30 local is still the old year in UTC.
      {"Europe/Vienna", "system", {2025, 12, 31, 23, 30, 0}, 0, "31.12.25", "23:30"},
      {"Europe/Vienna", "offset", {2025, 12, 31, 23, 30, 0}, 0, "01.01.26", "00:30"},
      // A PC clock on UTC: the offset shifts the QSO two hours early.
      {"UTC", "system", {2026, 3, 14, 10, 30, 0}, -2, "14.03.26", "10:30"},
      {"UTC", "offset", {2026, 3, 14, 10, 30, 0}, -2, "14.03.26", "08:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.utc + " " + c.date + " " + c.time);
    frame::ResetProgramState();
    UseTimeZone(c.zone);
    UseConfig(std::string("utc = ") + c.utc + "\n");
    StartLog();
    data::Settings.UtcOffset = c.offset;
    hl::SetUtcClock(c.at);
    ExpectOneQsoAt(c.date, c.time);
  }
}

// Keys typed while the program works between the fields (the duplicate check
// after the call, the writing of a QSO) are kept, in order: a call and its
// district typed in one burst, and the next call typed while a QSO is
// written, all reach their fields.
TEST_F(EntryScreenTest, KeysTypedAheadBetweenTheFieldsAreKept) {
  struct Case {
    const char* what;
    std::string normal1, ahead, normal2;  // typed, typed ahead, typed
    std::vector<std::pair<std::string, std::string>> logged;  // call, district
  };
  const Case cases[] = {
      {"the district typed with the call", "1abc\r", "in\r", "",
       {{"OE1ABC       ", "IN"}}},
      {"the next call typed while a QSO is written", "1abc\rin\r", "2xyz\r", "am\r",
       {{"OE1ABC       ", "IN"}, {"OE2XYZ       ", "AM"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hl::Install();
    kit::ResetConsole();
    hl::SetClock({2026, 3, 14, 14, 30, 15});
    StartLog();
    hl::TypeText(c.normal1);
    for (unsigned char k : c.ahead) hl::TypeAhead(k);
    hl::TypeText(c.normal2);
    RunResult r = Run();
    ASSERT_TRUE(r.scriptEnded);
    kit::CloseRecordFile(data::Log.LogFile);
    std::vector<std::pair<std::string, std::string>> logged;
    for (const QsoRecord& q : ReadLog(kLog)) logged.push_back({q.Call.Str(), q.District.Str()});
    EXPECT_EQ(logged, c.logged);
  }
}

// The window of a refused duplicate is answered only by a key typed once it
// stands; a key already on its way (the start of the next call) cannot close
// it unseen. An extended key that answers it does not reach the call field.
TEST_F(EntryScreenTest, TheDuplicateWindowIgnoresKeysTypedBeforeIt) {
  StartLog({Earlier("OE1AAA", "IN")});
  hl::TypeText("1aaa\r");
  hl::TypeAhead('x');
  std::string window;
  hl::Then([&] { window = hl::RowUtf8(11); });
  hl::TypeScan(kit::key::kRight);  // the answer: 0 and a scan code
  std::string field;
  hl::Then([&] { field = hl::TextAt(26, 17, 12); });
  RunResult r = Run();
  ASSERT_TRUE(r.scriptEnded);
  EXPECT_NE(window.find("DOPPELT!"), std::string::npos);
  EXPECT_EQ(field, "OE          ");
  EXPECT_EQ(data::LogRecordCount(), 1u);
}

// The table of the newest seven moves down a row with each QSO: a record
// with shorter texts lands on the row of a longer one and shows only its
// own texts.
TEST_F(EntryScreenTest, TheLastSevenShowOnlyWhatEachRecordHolds) {
  QsoRecord shortOne = MakeQso("OE3B", "W", "40m", "CW ", "2", 0);
  shortOne.RstSent.Set("5-WI");
  shortOne.RstRcvd.Set("5-");
  shortOne.Band.Set("2m");
  StartLog({Earlier("OE1AAAAAAAA", "AM"), shortOne});
  std::vector<std::string> row19;
  hl::Then([&] { row19.push_back(hl::Utf8At(3, 19, 51)); });
  TypeQso("1abc", "in");
  hl::Then([&] { row19.push_back(hl::Utf8At(3, 19, 51)); });
  RunResult r = Run();
  ASSERT_TRUE(r.scriptEnded);
  ASSERT_EQ(row19.size(), 2u);
  // Before: the longer record on row 19; after: the short one moved there.
  EXPECT_EQ(row19[0], "11:00 │ 80m   │ SSB  │ OE1AAAAAAAA  │59 -AA │59 -AM");
  EXPECT_EQ(row19[1], "2     │ 2m    │ CW   │ OE3B         │5-WI   │5-  W ");
}

// After F4 or F5 the entry row shows the report as the QSO will get it,
// not the field's text with the rest of the old report behind it.
TEST_F(EntryScreenTest, AChangedReportShowsAsItWillBeLogged) {
  struct Case {
    int scan;
    int col, len;       // the report on the entry row
    const char* shown;  // and so in the record
  };
  const Case cases[] = {
      {kit::key::kF4, 40, 6, "5-WI  "},
      {kit::key::kF5, 48, 4, "5-  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    hl::Install();
    kit::ResetConsole();
    hl::SetClock({2026, 3, 14, 14, 30, 15});
    StartLog();
    hl::TypeText("1abc");
    hl::TypeScan(c.scan);     // "59 ", the cursor on its third place
    hl::TypeKey(kBackspace);  // "5"
    hl::TypeKey(kEnter);
    std::string shown;
    hl::Then([&] { shown = hl::TextAt(c.col, 17, c.len); });
    hl::TypeKey(kEnter);
    hl::TypeText("am\r");
    RunResult r = Run();
    ASSERT_TRUE(r.scriptEnded);
    EXPECT_EQ(shown, c.shown);
    auto log = ReadLog(kLog);
    ASSERT_EQ(log.size(), 1u);
    std::string logged = c.scan == kit::key::kF4 ? log[0].RstSent.Padded() : log[0].RstRcvd.Str();
    logged.resize(size_t(c.len), ' ');
    EXPECT_EQ(logged, c.shown);
  }
}

// A refused duplicate takes its information line with it: the next call is
// typed under a blank line, not under the refused one's.
TEST_F(EntryScreenTest, ARefusedDuplicateLeavesNoInformationLine) {
  callinfo::CallInfoRecord info;
  info.Call.Set("OE1AAA");
  info.District.Set("IN");
  info.Name.Set("Hans");
  info.Year.Set("25");
  std::string bytes(callinfo::kCallInfoRecordSize, '\0');
  callinfo::EncodeCallInfo(info, reinterpret_cast<uint8_t*>(bytes.data()));
  WriteFile("callinfo.dat", bytes);
  StartLog({Earlier("OE1AAA", "IN")});
  hl::TypeText("1aaa\r");
  std::string withWindow, afterWindow;
  hl::Then([&] { withWindow = kit::TrimRight(hl::TextAt(2, 9, 50)); });
  hl::TypeKey(' ');
  hl::TypeText("2b");
  hl::Then([&] { afterWindow = hl::TextAt(2, 9, 50); });
  RunResult r = Run();
  ASSERT_TRUE(r.scriptEnded);
  EXPECT_EQ(withWindow, "Name:Hans Kenner:IN Daten vom Jahr:25");
  EXPECT_EQ(afterWindow, std::string(50, ' '));
}

// The look-up behind the duplicate check reports every earlier QSO of the
// station and judges it on the current band and mode, without drawing or
// beeping; with the call index and without it alike.
TEST_F(EntryScreenTest, EarlierQsosAreFoundWithoutDrawing) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "call index" : "whole log");
    StartLog({Earlier("OE2XYZ", "SA"), Earlier("OE1ABC", "IN", "40m", "CW "), Earlier("OE1ABC", "AM"),
              Earlier("OE1ABC", "EI", "80m", "CW "), Earlier("OE1ABC", "WI")});
    contest::Entry = contest::EntryState{};
    contest::Exchange.Index.Enabled = indexed;
    if (indexed) contest::RecountStates();
    ASSERT_EQ(contest::CallIndexHolds(5), indexed);
    const std::string before = hl::RowText(17) + hl::RowText(19);
    const contest::EarlierQsos found = contest::FindEarlierQsos("OE1ABC       ");
    EXPECT_EQ(hl::RowText(17) + hl::RowText(19), before);
    EXPECT_TRUE(hl::Tones().empty());
    std::vector<std::string> seen;
    for (const auto& q : found.Qsos) seen.push_back(q.Band + (q.Ssb ? " SSB" : " CW") + (q.Dupe ? " dupe" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"40m CW", "80m SSB dupe", "80m CW", "80m SSB dupe"}));
    EXPECT_EQ(found.FirstDupe, 2);
    EXPECT_EQ(found.District, "WI");
    EXPECT_TRUE(contest::FindEarlierQsos("OE9NEW       ").Qsos.empty());
    EXPECT_EQ(contest::FindEarlierQsos("OE9NEW       ").FirstDupe, -1);
  }
  contest::Exchange.Index.Enabled = true;
}

namespace {

// A log of `n` records of random bytes: length bytes of every value,
// zero bytes and bytes of the upper half in the fields, any dupe byte.
std::string RandomRecords(std::mt19937& rng, int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) {
    std::string r(data::kQsoRecordSize, '\0');
    for (char& c : r) c = char(rng() % 4 == 0 ? 0 : rng() % 256);
    // Length bytes often near the capacity of their field.
    for (const auto& f : {data::qso_field::kCall, data::qso_field::kTime, data::qso_field::kBand,
                          data::qso_field::kMode, data::qso_field::kRstSent, data::qso_field::kRstRcvd,
                          data::qso_field::kDistrict})
      if (rng() % 2) r[size_t(f.offset)] = char(rng() % (f.capacity + 3));
    bytes += r;
  }
  return bytes;
}

// The rows of the entry table, characters and colours.
std::string TableCells() {
  std::string s;
  for (int row = 17; row <= 25; ++row) {
    s += hl::RowText(row);
    for (int col = 1; col <= 80; ++col) s += char(hl::AttrAt(col, row));
  }
  return s;
}

// Whether the table shows what a read of the newest seven records gives:
// drawn again from the file, it must stay as it is.
::testing::AssertionResult TableIsWhatTheLogHolds() {
  const std::string shown = TableCells();
  const uint8_t attr = kit::TextAttr();
  const int x = kit::WhereX(), y = kit::WhereY();
  const uint32_t count = data::LogRecordCount();
  // Newest first, as the screen draws them: a stored line feed moves on
  // into the rows below.
  for (uint32_t q = count; q-- > (count > 7 ? count - 7 : 0);)
    contest::DrawQsoRow(contest::kContestTableColumns, 18 + int(count - 1 - q), data::ReadLogRecord(q), 0);
  const std::string read = TableCells();
  kit::SetTextAttr(attr);
  kit::GotoXY(x, y);
  if (read == shown) return ::testing::AssertionSuccess();
  auto rows = [](const std::string& cells) {
    std::string text;
    for (size_t row = 0; row < 9; ++row) text += kit::Cp437ToUtf8(cells.substr(row * 160, 80)) + "\n";
    return text;
  };
  return ::testing::AssertionFailure() << "shown:\n" << rows(shown) << "read:\n" << rows(read);
}

}  // namespace

// After each QSO the table shows the newest seven records as the log holds
// them, byte for byte, on random logs shorter and longer than the table,
// also when another program changed a record or appended one between QSOs.
TEST_F(EntryScreenTest, TheTableAfterEachQsoShowsWhatAReadOfTheLogGives) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    StartLog();
    // From an empty log to one longer than the table, some with a tail
    // shorter than a record.
    std::string bytes = RandomRecords(rng, int(rng() % 12));
    if (rng() % 3 == 0) bytes += std::string(rng() % 70 + 1, '\x80');
    kit::CloseRecordFile(data::Log.LogFile);
    WriteFile(kLog, bytes);
    frame::OpenLogFile();
    int checks = 0;
    for (int i = 0; i < 9; ++i) {
      const std::string call = "1Q" + std::string(1, char('A' + i)) + std::string(1, char('A' + seed));
      TypeQso(call, "AM");
      hl::Then([&, call, i] {
        EXPECT_TRUE(TableIsWhatTheLogHolds()) << "after QSO " << i;
        EXPECT_EQ(hl::TextAt(26, 18, 13), "OE" + call + std::string(13 - 2 - call.size(), ' '));
        ++checks;
      });
      if (i == 3 || i == 6) {
        // Another program writes one of the shown records in place, its
        // modification time set apart from the QSO's.
        hl::Then([&rng] {
          const uint32_t count = data::LogRecordCount();
          const uint32_t q = count - 1 - rng() % std::min<uint32_t>(count, 7);
          std::mt19937 other(rng());
          const std::string changed = RandomRecords(other, 1);
          int fd = ::open(kLog, O_WRONLY);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::pwrite(fd, changed.data(), changed.size(), off_t(q) * data::kQsoRecordSize),
                    ssize_t(changed.size()));
          timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
          ASSERT_EQ(::futimens(fd, times), 0);
          ::close(fd);
        });
      }
      if (i == 5) {
        hl::Then([] {
          std::string log = ReadFile(kLog);
          log.resize(size_t(data::LogRecordCount()) * data::kQsoRecordSize);
          std::mt19937 other(99);
          WriteFile(kLog, log + RandomRecords(other, 1));
        });
      }
    }
    Run();
    EXPECT_EQ(checks, 9);
  }
}
