// The log printout: pages of 50 rows, the header variants, the closing
// lines, the first-occurrence marks and "DUPE" rows, the empty log, a
// printer that is not ready, and the confirmation window.
#include <chrono>
#include <iostream>
#include <random>
#include <set>

#include "contest/district_table.h"
#include "data/settings.h"
#include "kit/config.h"
#include "kit/cp437.h"
#include "kit/memory.h"
#include "kit/printer.h"
#include "kit/shared.h"
#include "post/log_printout.h"
#include "post/post_fixture.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

const std::string kTop = "     ╔═════════════════════════════════════════════════════════════════════╗";
const std::string kBottom = "     ╚═════════════════════════════════════════════════════════════════════╝";
const std::string kFirstHeader =
    "┌─NR──┬──DATUM───┬──UTC──┬BAND─┬MODE─┬──CALL────────┬──EMPF──┬──SEND──┬BEZ┬BLD┐";
const std::string kNextHeader =
    "┌─NR──┬──DATUM───┬──UTC──┬BAND─┬MODE─┬──CALL────────┬──EMPF──┬──GES───┬BEZ┬BLD┐";
const std::string kClosing =
    "└─────┴──────────┴───────┴─────┴─────┴──────────────┴────────┴────────┴───┴───┘";

std::vector<std::string> Head(const std::string& pageText, const std::string& header) {
  return {"", kTop, "     ║  QUARNO CONTEST 2026    LOGAUSDRUCK  von    NOCALL       Seite " + pageText + "  ║",
          kBottom, "     ", header};
}

void Print() {
  hl::TypeText("x");  // closes the confirmation
  RunResult r = RunScreen(post::PrintLog);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
}

std::vector<QsoRecord> Qsos(int n) {
  std::vector<QsoRecord> log;
  for (int i = 0; i < n; ++i) log.push_back(MakeQso("OE1A" + std::to_string(i), "IN", "80m", "SSB", "12:00", 1));
  return log;
}

}  // namespace

class LogPrintoutTest : public PostTest {};

TEST_F(LogPrintoutTest, MarksFirstOccurrencesPerBandAndPrintsDupeRows) {
  OpenLog({
      MakeQso("OE1AAA", "IN", "80m", "SSB", "12:00", 1),
      MakeQso("OE1BBB", "IN", "80m", "CW ", "12:01", 1),
      MakeQso("OE1CCC", "IN", "40m", "SSB", "12:02", 1),
      MakeQso("OE3DDD", "AM", "80m", "SSB", "12:03", 3, true),
      MakeQso("OE3EEE", "AM", "80m", "SSB", "12:04", 3),
      MakeQso("OEA12", "BU", "80m", "SSB", "12:05", 4),
      MakeQso("OE4GGG", "GR", "80m", "SSB", "12:06", 4),
      MakeQso("OEA12", "EF", "80m", "SSB", "12:07", 4),
      MakeQso("OEA12", "FE", "40m", "SSB", "12:08", 4),
      MakeQso("OEA12", "GU", "30m", "SSB", "12:09", 4),
      MakeQso("OE9HHH", "KL", "30m", "SSB", "12:10", 9),
      MakeQso("OE3III", "XX", "80m", "SSB", "12:11", 0),
  });
  Print();
  std::vector<std::string> expected = Head("1/1", kFirstHeader);
  for (const char* row : {
           "│   1 │ 14.03.26 │ 12:00 │ 80m │ SSB │ OE1AAA       │ 59 -IN │ 59 -AA │ 1 │ 1 │",
           "│   2 │ 14.03.26 │ 12:01 │ 80m │ CW  │ OE1BBB       │ 599-IN │ 599-AA │   │   │",
           "│   3 │ 14.03.26 │ 12:02 │ 40m │ SSB │ OE1CCC       │ 59 -IN │ 59 -AA │ 1 │ 1 │",
           "│   4 │ 14.03.26 │ 12:03 │ 80m │ SSB │ OE3DDD       │ 59 -AM │ 59 -AA │  DUPE │",
           "│   5 │ 14.03.26 │ 12:04 │ 80m │ SSB │ OE3EEE       │ 59 -AM │ 59 -AA │ 1 │ 1 │",
           // An official station on 80 m marks its letter, not its state ...
           "│   6 │ 14.03.26 │ 12:05 │ 80m │ SSB │ OEA12        │ 59 -BU │ 59 -AA │ 1 │ 1 │",
           "│   7 │ 14.03.26 │ 12:06 │ 80m │ SSB │ OE4GGG       │ 59 -GR │ 59 -AA │ 1 │ 1 │",
           "│   8 │ 14.03.26 │ 12:07 │ 80m │ SSB │ OEA12        │ 59 -EF │ 59 -AA │ 1 │   │",
           // ... on 40 m its state, on 30 m its letter again; no district on 30 m.
           "│   9 │ 14.03.26 │ 12:08 │ 40m │ SSB │ OEA12        │ 59 -FE │ 59 -AA │ 1 │ 1 │",
           "│  10 │ 14.03.26 │ 12:09 │ 30m │ SSB │ OEA12        │ 59 -GU │ 59 -AA │   │ 1 │",
           "│  11 │ 14.03.26 │ 12:10 │ 30m │ SSB │ OE9HHH       │ 59 -KL │ 59 -AA │   │   │",
           "│  12 │ 14.03.26 │ 12:11 │ 80m │ SSB │ OE3III       │ 59 -XX │ 59 -AA │   │   │",
       })
    expected.push_back(row);
  expected.push_back(kClosing);
  expected.push_back("\f");
  ExpectLines(PrintedUtf8Lines(), expected);
  for (const auto& line : PrintedLines()) {
    if (line.size() > 70) {
      EXPECT_TRUE(line.size() == 79 || line.size() == 76) << kit::Cp437ToUtf8(line);
    }
  }
  EXPECT_EQ(kit::Ui.LastKey, ' ');
}

TEST_F(LogPrintoutTest, FiftyRowsFillOnePageAndTheFiftyFirstStartsPageTwo) {
  for (int n : {50, 51, 100}) {
    SCOPED_TRACE(n);
    WriteFile("LPT1.PRN", "");
    kit::ClosePrinter();
    OpenLog(Qsos(n));
    Print();
    auto lines = PrintedUtf8Lines();
    int pages = (n + 49) / 50;
    std::vector<std::string> expected;
    for (int p = 1; p <= pages; ++p) {
      auto head = Head(std::to_string(p) + "/" + std::to_string(pages), p == 1 ? kFirstHeader : kNextHeader);
      expected.insert(expected.end(), head.begin(), head.end());
      for (int i = (p - 1) * 50; i < std::min(n, p * 50); ++i) {
        std::string call = "OE1A" + std::to_string(i);
        call.resize(13, ' ');
        std::string number = std::to_string(i + 1);
        number.insert(0, 3 - number.size(), ' ');
        expected.push_back("│ " + number + " │ 14.03.26 │ 12:00 │ 80m │ SSB │ " + call +
                           "│ 59 -IN │ 59 -AA │ " + (i == 0 ? "1 │ 1 │" : "  │   │"));
      }
      expected.push_back(kClosing);
      expected.push_back("\f");
    }
    ExpectLines(lines, expected);
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

TEST_F(LogPrintoutTest, EmptyLogPrintsOnePageNumberedOneOfOne) {
  data::Settings.OwnCall = "OE1234567890";  // longer than its field: printed whole
  OpenLog({});
  Print();
  auto lines = PrintedUtf8Lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2], "     ║  QUARNO CONTEST 2026    LOGAUSDRUCK  von OE1234567890       Seite 1/1  ║");
  EXPECT_EQ(lines[5], kFirstHeader);
  EXPECT_EQ(lines[6], kClosing);
  EXPECT_EQ(lines[7], "\f");
}

TEST_F(LogPrintoutTest, PrinterNotReadyPrintsNothingAndShowsNoConfirmation) {
  OpenLog(Qsos(3));
  kit::SetPrinterPath("no-such-dir/LPT1.PRN");
  std::string dialog;
  hl::Then([&] { dialog = hl::RowUtf8(18); });
  hl::TypeKey(kit::key::kEsc);  // closes the printer dialog; Esc must not leave the menu
  RunResult r = RunScreen(post::PrintLog);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_NE(dialog.find("Druckerfehler Code Nr.:48 - Drucker ist nicht eingesteckt!"), std::string::npos) << dialog;
  EXPECT_FALSE(Exists("no-such-dir"));
  EXPECT_FALSE(kit::Ui.ErrorReported);
  EXPECT_EQ(kit::Ui.LastKey, ' ');
}

TEST_F(LogPrintoutTest, ConfirmationWindowWaitsForAKeyAndRestoresTheScreen) {
  OpenLog(Qsos(1));
  std::vector<std::string> rows;
  hl::Then([&] {
    for (int row = 9; row <= 16; ++row) rows.push_back(hl::Utf8At(11, row, 61));
  });
  hl::TypeScan(kit::key::kF1);
  RunResult r = RunScreen(post::PrintLog);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  ASSERT_EQ(rows.size(), 8u);
  std::string top = "╔";
  for (int i = 0; i < 59; ++i) top += "═";
  EXPECT_EQ(rows[0], top + "╗");
  EXPECT_EQ(rows[1].rfind("║    Die Daten wurden zum Drucken in Auftrag gegeben!", 0), 0u) << rows[1];
  EXPECT_EQ(rows[3].rfind("║    Wenn dieses Programm unter Windows läuft, dann", 0), 0u) << rows[3];
  EXPECT_EQ(rows[4].rfind("║    kann es bis zu einer Minute dauern bis Windows", 0), 0u) << rows[4];
  EXPECT_EQ(rows[5].rfind("║    diesen Auftrag bearbeitet hat - Good old DOS!", 0), 0u) << rows[5];
  EXPECT_EQ(rows[6].rfind("║    Eine Taste... ", 0), 0u) << rows[6];
  EXPECT_EQ(hl::RowText(12), std::string(80, ' '));  // the cleared screen is back
  EXPECT_EQ(kit::Ui.LastKey, ' ');
  EXPECT_EQ(kit::CurrentWindow().left, 1);
}

TEST_F(LogPrintoutTest, FullLogOf32767QsosPrintsQuickly) {
  OpenLog(Qsos(32767));
  // The raw stream alone; its PDF is timed with the other PDF tests.
  kit::config::Values v = kit::config::Effective();
  v.Set("pdf", "off", "test");
  kit::config::SetEffective(v);
  auto start = std::chrono::steady_clock::now();
  Print();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string out = Printed();
  std::cout << "PrintLog, 32767 records: " << seconds << " s, " << out.size() << " bytes\n";
  auto lines = PrintedLines();
  EXPECT_EQ(lines.size(), size_t(32767 + 656 * 8));  // rows + per page head, closing line, form feed
  EXPECT_NE(kit::Cp437ToUtf8(lines[lines.size() - 23]).find("Seite 656/656"), std::string::npos);
  if (kTimingsCount) {
    EXPECT_LT(seconds, 1.0);
  }
}

// What the printout and its PDF freed is handed back once the PDF is made.
// A printout of one QSO runs first, so that what the allocator and the
// PDF's libraries set up once does not count; kept, what the PDF of the
// full log freed would add some 2.5 MiB.
TEST_F(LogPrintoutTest, PrintoutGivesItsBuffersBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "built with AddressSanitizer: its allocator keeps freed memory by design";
#endif
  OpenLog(Qsos(1));
  Print();
  const size_t before = kit::ResidentBytes();
  OpenLog(Qsos(32767));
  Print();
  const size_t after = kit::ResidentBytes();
  ASSERT_GT(before, 0u) << "the resident size cannot be read";
  EXPECT_LT(after, before + 384 * 1024) << "before " << before << " bytes, after " << after;
}

namespace {

// The log printout's rows worked out the plain way, one string per piece
// and the marks from a table of their own, as a reference for the rows
// the printout builds in place.
struct PlainMarks {
  std::set<std::string> districts80, districts40;  // districts of the table already marked
  std::set<int> states80, states40;
  std::set<char> letters80, letters30;
};

std::string PlainRow(uint32_t number, const QsoRecord& r, PlainMarks& m) {
  std::string nr = std::to_string(number);
  if (nr.size() < 3) nr.insert(0, 3 - nr.size(), ' ');
  std::string row = "│ "_cp + nr + " │ "_cp + r.Day.Str() + "." + r.Month.Str() + "." + r.Year.Str() + " │ "_cp +
                    r.Time.Str() + " │ "_cp + r.Band.Str() + " │ "_cp + r.Mode.Str() + " │ "_cp + r.Call.Str() +
                    "│ "_cp + r.RstRcvd.Str() + r.District.Str() + " │ "_cp + r.RstSent.Str() + " │ "_cp;
  if (r.Dupe) return row + " DUPE │"_cp;
  const std::string band = r.Band.Str(), call = r.Call.Str(), district = r.District.Str();
  bool inTable = false;
  for (const auto& e : contest::DistrictTable.Entries) inTable = inTable || e.Code == district;
  const bool letter = call.size() >= 3 && call[0] == 'O' && call[1] == 'E' && uint8_t(call[2]) > '@';
  const bool letterOk = call.size() >= 3 && call[2] >= 'A' && call[2] <= 'Z';
  const bool stateOk = r.State >= 1 && r.State <= 9;
  char bez = ' ', bld = ' ';
  if (band == "80m") {
    if (inTable && m.districts80.insert(district).second) bez = '1';
    if (letter ? letterOk && m.letters80.insert(call[2]).second : stateOk && m.states80.insert(r.State).second)
      bld = '1';
  } else if (band == "40m") {
    if (inTable && m.districts40.insert(district).second) bez = '1';
    if (stateOk && m.states40.insert(r.State).second) bld = '1';
  } else if (band == "30m") {
    if (letter && letterOk && m.letters30.insert(call[2]).second) bld = '1';
  }
  return row + bez + " │ "_cp + bld + " │"_cp;
}

}  // namespace

// Random logs of odd records (overlong length bytes, also the band's,
// districts in and out of the table, states out of range, official
// stations' letters, bands other than the three, duplicates): every
// printed row equals the plain rendering, with its marks, over pages of a
// log past 1 000 rows.
TEST_F(LogPrintoutTest, RandomLogsPrintThePlainRows) {
  std::mt19937 rng(18);
  const std::vector<std::string> bands = {"80m", "40m", "30m", "20m", "80", ""};
  const std::vector<std::string> districts = {"IN", "AM", "WI", "KR", "BU", "GR", "ZZ", "", "I"};
  std::vector<QsoRecord> log;
  PlainMarks marks;
  std::vector<std::string> expected;
  for (int i = 0; i < 1234; ++i) {
    QsoRecord r = MakeQso("OE1AAA", "IN", "80m", "SSB", "12:00", 1);
    const std::string letters = "OEA1Z@[x \x8e";
    if (rng() % 3 == 0) {
      std::string call = std::string("OE") + letters[rng() % letters.size()] + "12";
      call.resize(13, ' ');
      r.Call.Set(call);
    } else {
      RandomText(r.Call, rng, letters);
    }
    RandomText(r.Day, rng, "0123 .");
    RandomText(r.Time, rng, "0129:");
    RandomText(r.RstSent, rng, "59- AB");
    RandomText(r.RstRcvd, rng, "59- ");
    if (rng() % 5 == 0) RandomText(r.Mode, rng, "CWSB "); else r.Mode.Set(rng() % 2 ? "SSB" : "CW ");
    r.Band.Set(bands[rng() % bands.size()]);
    if (rng() % 4 == 0) r.Band.Length = uint8_t(4 + rng() % 252);  // a length byte past the capacity
    r.District.Set(districts[rng() % districts.size()]);
    r.State = int16_t(int(rng() % 13) - 1);
    r.Dupe = rng() % 7 == 0;
    log.push_back(r);
    expected.push_back(kit::Cp437ToUtf8(PlainRow(uint32_t(i + 1), r, marks)));
  }
  OpenLog(log);
  Print();
  std::vector<std::string> rows;
  for (const std::string& line : PrintedUtf8Lines())
    if (line.rfind("│ ", 0) == 0) rows.push_back(line);
  ExpectLines(rows, expected);
}
