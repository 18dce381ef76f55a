// The statistics window of the contest screen (F8) on fixture logs with
// known times: its rates, hour table, totals and multipliers against
// figures this test computes from the fixture itself; the window cell by
// cell once; the pages of districts not yet worked; keys typed before the
// window could be seen; the field going on afterwards; the figures kept
// QSO by QSO against a reading of the whole log.
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/rate_stats.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/main_menu.h"
#include "frame/startup.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/headless.h"
#include "kit/screen.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

using kit::key::kEnter;
const char* const kLog = "NOCALL26.LOG";

// One QSO of a fixture: UTC date and time as stored, band, mode, district.
struct Fx {
  int day, hour, minute, second;
  std::string band = "80m";
  std::string mode = "SSB";
  std::string district = "IN";
  bool dupe = false;
};

// Seconds since 1970 of a UTC time in March 2026, counted here by hand.
long long Utc(int day, int hour, int minute, int second) {
  // 2026-03-01 is day 20513 since 1970-01-01.
  return (20513LL + day - 1) * 86400 + hour * 3600LL + minute * 60LL + second;
}

std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

QsoRecord RecordOf(const Fx& f, int i) {
  QsoRecord r = MakeQso("OE1R" + std::string(1, char('A' + i % 26)) + char('A' + i / 26 % 26), f.district, f.band,
                        f.mode, Two(f.hour) + ":" + Two(f.minute), 0, f.dupe);
  r.Day.Set(Two(f.day));
  r.Seconds.Set(Two(f.second));
  return r;
}

// The sample district table: identifier -> state character, in file order.
std::vector<std::pair<std::string, char>> SampleDistricts() {
  std::ifstream in(std::string(QUARNO_SOURCE_DIR) + "/data/BEZIRKE.DAT", std::ios::binary);
  std::vector<std::pair<std::string, char>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back({line.substr(0, 2), line.size() > 3 ? line[3] : ' '});
  }
  return out;
}

// What the window must show, worked out from the fixture.
struct Expected {
  int in10 = 0, in60 = 0, last10 = -1;
  std::vector<std::vector<std::string>> hours;  // "dd.mm.", "hhh", 80m, 40m, 30m, SSB, CW, total
  std::vector<std::string> totals;              // "Gesamt" and the six numbers
  int dupes = 0, states80 = 0, states40 = 0, districts80 = 0, districts40 = 0;
  std::vector<std::string> missing80, missing40;
};

Expected Work(const std::vector<Fx>& log, long long now) {
  Expected e;
  std::vector<long long> valid;
  struct H { int n80 = 0, n40 = 0, n30 = 0, ssb = 0, cw = 0, all = 0; };
  std::map<long long, H> hours;
  H total;
  std::set<std::string> d80, d40;
  std::set<char> s80, s40;
  const auto table = SampleDistricts();
  auto stateOf = [&](const std::string& d) {
    for (auto& [code, st] : table)
      if (code == d) return st;
    return ' ';
  };
  for (const Fx& f : log) {
    if (f.band == "80m") d80.insert(f.district), s80.insert(stateOf(f.district));
    if (f.band == "40m") d40.insert(f.district), s40.insert(stateOf(f.district));
    if (f.dupe) {
      ++e.dupes;
      continue;
    }
    const long long t = Utc(f.day, f.hour, f.minute, f.second);
    valid.push_back(t);
    for (H* h : {&hours[t / 3600], &total}) {
      h->n80 += f.band == "80m";
      h->n40 += f.band == "40m";
      h->n30 += f.band == "30m";
      h->ssb += f.mode == "SSB";
      h->cw += f.mode != "SSB";
      ++h->all;
    }
    if (t <= now && now - t < 600) ++e.in10;
    if (t <= now && now - t < 3600) ++e.in60;
  }
  std::sort(valid.rbegin(), valid.rend());
  valid.erase(std::remove_if(valid.begin(), valid.end(), [&](long long t) { return t > now; }), valid.end());
  if (valid.size() >= 10) e.last10 = int(36000 / std::max(60LL, now - valid[9]));
  auto numbers = [](const H& h) {
    return std::vector<std::string>{std::to_string(h.n80), std::to_string(h.n40), std::to_string(h.n30),
                                    std::to_string(h.ssb), std::to_string(h.cw),  std::to_string(h.all)};
  };
  for (auto it = hours.begin(); it != hours.end(); ++it) {
    if (std::distance(it, hours.end()) > 12) continue;
    const long long day = it->first / 24 - 20513 + 1;  // day of March
    std::vector<std::string> row = {Two(int(day)) + ".03.", Two(int(it->first % 24)) + "h"};
    for (auto& n : numbers(it->second)) row.push_back(n);
    e.hours.push_back(row);
  }
  e.totals = {"Gesamt"};
  for (auto& n : numbers(total)) e.totals.push_back(n);
  for (char s : s80) e.states80 += s >= '1' && s <= '9';
  for (char s : s40) e.states40 += s >= '1' && s <= '9';
  e.districts80 = int(d80.size());
  e.districts40 = int(d40.size());
  for (auto& [code, st] : table) {
    if (code.empty()) continue;
    if (!d80.count(code)) e.missing80.push_back(code);
    if (!d40.count(code)) e.missing40.push_back(code);
  }
  return e;
}

// A row of the window (inside its frame), code page 437.
std::string WindowRow(int row) { return hl::RowText(row + 1).substr(2, 76); }

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The number that follows `label` in a window row.
std::string After(const std::string& row, const std::string& label) {
  size_t at = row.find(label);
  if (at == std::string::npos) return "<" + label + " missing>";
  auto w = Words(row.substr(at + label.size()));
  return w.empty() ? "" : w[0];
}

class RateWindowTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    UseSampleDistricts();
  }
  void StartLog(const std::vector<Fx>& fixture) {
    data::Settings.OwnDistrict = "WI";
    data::Log.LogFileName = kLog;
    std::vector<QsoRecord> records;
    for (size_t i = 0; i < fixture.size(); ++i) records.push_back(RecordOf(fixture[i], int(i)));
    WriteLog(kLog, records);
    frame::OpenLogFile();
    contest::LoadDistrictTable();
  }
  static std::string Panel(int row) { return kit::TrimRight(hl::TextAt(69, row, 10)); }
};

struct Case {
  const char* name;
  kit::DateTime pcClock;  // local time of the PC; UTC is two hours earlier
  long long utcNow;
  std::vector<Fx> log;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // QSOs exactly 10 and 60 minutes old, one a second younger each, one of
  // age 0 and one in the future (a clock set back, a typed time).
  cases.push_back({"edges", {2026, 3, 14, 14, 30, 0}, Utc(14, 12, 30, 0),
                   {{14, 11, 30, 0}, {14, 11, 30, 1, "40m"}, {14, 12, 20, 0, "40m", "CW ", "AM"},
                    {14, 12, 20, 1, "30m", "CW ", "GR"}, {14, 12, 30, 0, "80m", "SSB", "AM"},
                    {14, 12, 31, 0, "80m", "CW ", "BA"}}});
  // Midnight UTC inside the last hour; the PC clock is already on the 15th
  // at 02:20, UTC 00:20.
  cases.push_back({"midnight", {2026, 3, 15, 2, 20, 0}, Utc(15, 0, 20, 0),
                   {{14, 23, 19, 59}, {14, 23, 20, 0, "40m"}, {14, 23, 50, 0}, {14, 23, 59, 59, "40m", "CW "},
                    {15, 0, 5, 0}, {15, 0, 15, 30, "80m", "CW ", "AM"}}});
  cases.push_back({"empty log", {2026, 3, 14, 14, 30, 0}, Utc(14, 12, 30, 0), {}});
  // Duplicates are no QSOs, but their districts and states count.
  cases.push_back({"only duplicates", {2026, 3, 14, 14, 30, 0}, Utc(14, 12, 30, 0),
                   {{14, 12, 25, 0, "80m", "SSB", "IN", true}, {14, 12, 26, 0, "40m", "CW ", "AM", true},
                    {14, 12, 27, 0, "80m", "CW ", "GR", true}}});
  // Fourteen hours of QSOs: only the last twelve hours are listed; more
  // than ten QSOs give the rate of the last ten, the tenth 25 minutes old.
  Case busy{"busy", {2026, 3, 14, 23, 0, 0}, Utc(14, 21, 0, 0), {}};
  for (int h = 7; h <= 20; ++h)
    busy.log.push_back({14, h, 10, 0, h % 3 == 0 ? "40m" : "80m", h % 2 ? "CW " : "SSB", h % 4 ? "IN" : "KC"});
  for (int m = 0; m < 10; ++m) busy.log.push_back({14, 20, 35 + 2 * m, 7, "40m", "SSB", "LE"});
  cases.push_back(busy);
  return cases;
}

}  // namespace

TEST_F(RateWindowTest, FiguresOnFixtureLogsAreTheOnesWorkedOutFromTheLog) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    frame::ResetProgramState();
    hl::Install();
    kit::ResetConsole(0x07);
    kit::InitScreenKit();
    hl::SetClock(c.pcClock);
    StartLog(c.log);
    const Expected e = Work(c.log, c.utcNow);

    std::vector<std::string> window(24);
    std::string panel[4];
    std::string before, after;
    hl::Then([&] {
      panel[0] = Panel(7), panel[1] = Panel(8), panel[2] = Panel(9), panel[3] = Panel(11);
      before = hl::ScreenUtf8();
    });
    hl::TypeScan(kit::key::kF8);
    hl::Then([&] {
      for (int r = 1; r <= 23; ++r) window[size_t(r)] = WindowRow(r);
    });
    hl::TypeKey('x');  // closes the window and is dropped
    hl::Then([&] { after = hl::ScreenUtf8(); });
    ASSERT_TRUE(RunScreen([] { frame::RunContestScreen(); }).scriptEnded);

    EXPECT_EQ(before, after);
    EXPECT_EQ(After(window[3], "10 Min.:"), std::to_string(6 * e.in10));
    EXPECT_EQ(After(window[3], "60 Min.:"), std::to_string(e.in60));
    EXPECT_EQ(After(window[3], "letzte 10 QSOs:"), e.last10 < 0 ? "-" : std::to_string(e.last10));
    EXPECT_EQ(After(window[4], "10 Min.:"), std::to_string(e.in10));
    EXPECT_EQ(After(window[4], "60 Min.:"), std::to_string(e.in60));
    for (size_t i = 0; i < 12; ++i) {
      const std::vector<std::string> shown = Words(window[7 + i].substr(0, 44));
      if (i < e.hours.size()) EXPECT_EQ(shown, e.hours[i]) << "hour row " << i;
      else EXPECT_TRUE(shown.empty()) << "hour row " << i;
    }
    EXPECT_EQ(Words(window[19].substr(0, 44)), e.totals);

    EXPECT_EQ(Words(window[7].substr(46))[1], std::to_string(e.states80));
    EXPECT_EQ(Words(window[7].substr(46))[2], std::to_string(e.states40));
    EXPECT_EQ(Words(window[9].substr(46)),
              (std::vector<std::string>{"Bezirke", std::to_string(e.districts80), std::to_string(e.districts40), "-"}));
    EXPECT_EQ(Words(window[10].substr(46)),
              (std::vector<std::string>{"fehlen", std::to_string(e.missing80.size()), std::to_string(e.missing40.size()),
                                        "-"}));
    EXPECT_EQ(After(window[13], "Doppelt :"), std::to_string(e.dupes));
    // The totals are the panel's.
    EXPECT_EQ(After(window[12], "W.QSO's :"), panel[0]);
    EXPECT_EQ(After(window[12], "W.QSO's :"), e.totals.back());
    EXPECT_EQ(After(window[14], "Länder  :"_cp), panel[1]);
    EXPECT_EQ(After(window[14], "Länder  :"_cp), std::to_string(e.states80 + e.states40));
    EXPECT_EQ(After(window[15], "Bezirke :"), panel[2]);
    EXPECT_EQ(After(window[15], "Bezirke :"), std::to_string(e.districts80 + e.districts40));
    EXPECT_EQ(After(window[16], "Punkte  :"), panel[3]);
  }
}

TEST_F(RateWindowTest, TheWindowCellByCell) {
  hl::SetClock({2026, 3, 14, 14, 30, 0});
  StartLog(Cases()[0].log);
  std::string screen;
  std::vector<int> colours;
  hl::TypeScan(kit::key::kF8);
  hl::Then([&] {
    screen = hl::ScreenUtf8();
    for (int row = 1; row <= 25; ++row)
      for (int col = 2; col <= 79; ++col) colours.push_back(hl::Fg(col, row) + 16 * hl::Bg(col, row));
  });
  hl::TypeKey('x');
  ASSERT_TRUE(RunScreen([] { frame::RunContestScreen(); }).scriptEnded);
  std::vector<std::string> rows;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 25u);
  // The window covers columns 2-79; column 1 and 80 stay the screen's.
  const std::vector<std::string> expected = {
      "╔════════════════════════════════════════════════════════════════════════════╗",
      "║                              STATISTIK                  UTC 14.03. 12:30   ║",
      "║                                                                            ║",
      "║ QSOs pro Stunde:  10 Min.:   12   60 Min.:    4   letzte 10 QSOs:    -     ║",
      "║ QSOs gearbeitet:  10 Min.:    2   60 Min.:    4                            ║",
      "║                                                                            ║",
      "║ UTC-Stunde   80m  40m  30m  SSB   CW  Summe   Multis       80m  40m  30m   ║",
      "║ 14.03. 11h     1    1    0    2    0      2   Länder          2    2    -  ║",
      "║ 14.03. 12h     2    1    1    1    3      4   OE-Stat.        0    -    0  ║",
      "║                                               Bezirke         3    2    -  ║",
      "║                                               fehlen         96   97    -  ║",
      "║                                                                            ║",
      "║                                               W.QSO's : 6                  ║",
      "║                                               Doppelt : 0                  ║",
      "║                                               Länder  : 4                  ║",
      "║                                               Bezirke : 5                  ║",
      "║                                               Punkte  : 78                 ║",
      "║                                                                            ║",
      "║                                                                            ║",
      "║ Gesamt         3    2    1    3    3      6                                ║",
      "║                                                                            ║",
      "║                                                                            ║",
      "║                                                                            ║",
      "║ Bild ▼: fehlende Bezirke                      Eine andere Taste: zurück    ║",
      "╚════════════════════════════════════════════════════════════════════════════╝",
  };
  for (int row = 0; row < 25; ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    std::string inner = kit::Cp437ToUtf8(kit::Utf8ToCp437(rows[size_t(row)]).substr(1, 78));
    EXPECT_EQ(inner, expected[size_t(row)]);
  }
  // Black on grey throughout, frame included (pair 3).
  EXPECT_TRUE(std::all_of(colours.begin(), colours.end(), [](int c) { return c == 0 + 16 * 7; }));
}

TEST_F(RateWindowTest, PgDnAndPgUpPageThroughTheMissingDistrictsOfEachBand) {
  hl::SetClock({2026, 3, 14, 14, 30, 0});
  // Worked on 80 m: IN, AM; on 40 m: AM, GR and FC, the last of the table.
  const std::vector<Fx> log = {{14, 12, 0, 0, "80m", "SSB", "IN"}, {14, 12, 1, 0, "80m", "SSB", "AM"},
                               {14, 12, 2, 0, "40m", "SSB", "AM"}, {14, 12, 3, 0, "40m", "SSB", "GR"},
                               {14, 12, 4, 0, "40m", "SSB", "FC"}};
  StartLog(log);
  const Expected e = Work(log, Utc(14, 12, 30, 0));
  ASSERT_EQ(e.missing80.size(), 97u);
  ASSERT_EQ(e.missing40.size(), 96u);

  // Each page as the list of identifiers it shows, and its heading.
  std::vector<std::vector<std::string>> shown;
  std::vector<std::string> headings;
  std::string firstRow;
  auto take = [&] {
    hl::Then([&] {
      if (headings.empty()) firstRow = WindowRow(5);
      headings.push_back(WindowRow(3));
      std::vector<std::string> codes;
      for (int col = 0; col < 3; ++col)
        for (int r = 5; r <= 22; ++r) {
          std::string code = WindowRow(r).substr(size_t(1 + 25 * col), 2);
          if (code != "  ") codes.push_back(code);
        }
      shown.push_back(codes);
    });
  };
  hl::TypeScan(kit::key::kF8);
  for (int scan : {kit::key::kPgDn, kit::key::kPgDn, kit::key::kPgDn, kit::key::kPgDn, kit::key::kPgDn, kit::key::kPgUp, kit::key::kPgUp, kit::key::kPgUp, kit::key::kPgUp,
                   kit::key::kPgUp, kit::key::kPgDn}) {
    hl::TypeScan(scan);
    take();
  }
  hl::TypeScan(kit::key::kF1);  // a function key closes the window and does nothing else
  hl::Then([&] { headings.push_back(hl::TextAt(11, 17, 3)); });
  ASSERT_TRUE(RunScreen([] { frame::RunContestScreen(); }).scriptEnded);

  auto slice = [](const std::vector<std::string>& v, size_t from, size_t to) {
    return std::vector<std::string>(v.begin() + long(from), v.begin() + long(std::min(to, v.size())));
  };
  const std::vector<std::string> p80a = slice(e.missing80, 0, 54), p80b = slice(e.missing80, 54, 108);
  const std::vector<std::string> p40a = slice(e.missing40, 0, 54), p40b = slice(e.missing40, 54, 108);
  ASSERT_EQ(shown.size(), 11u);
  EXPECT_EQ(shown[0], p80a);
  EXPECT_EQ(shown[0].front(), "LE");  // IN was worked on 80 m
  EXPECT_EQ(shown[1], p80b);
  EXPECT_EQ(shown[1].back(), "FC");
  EXPECT_EQ(shown[2], p40a);
  EXPECT_EQ(shown[2].front(), "IN");
  EXPECT_EQ(shown[3], p40b);
  EXPECT_EQ(shown[3].back(), "SN");  // FC, the last entry, was worked on 40 m
  EXPECT_EQ(shown[4], p40b);         // PgDn on the last page stays there
  EXPECT_EQ(shown[5], p40a);
  EXPECT_EQ(shown[6], p80b);
  EXPECT_EQ(shown[7], p80a);
  EXPECT_EQ(shown[9], shown[8]);     // the overview, PgUp stays there
  EXPECT_EQ(shown[10], p80a);
  EXPECT_EQ(headings[0].substr(1, 43), "Noch nicht gearbeitete Bezirke auf 80m: 97 ");
  EXPECT_EQ(kit::TrimRight(headings[0].substr(63)), "Seite 1/2");
  EXPECT_EQ(kit::TrimRight(headings[3].substr(63)), "Seite 2/2");
  EXPECT_EQ(headings[3].substr(1, 43), "Noch nicht gearbeitete Bezirke auf 40m: 96 ");
  EXPECT_EQ(headings[8].substr(1, 16), "QSOs pro Stunde:");
  // Names stand beside the identifiers.
  EXPECT_EQ(kit::TrimRight(firstRow.substr(1, 24)), "LE Leopoldstadt");
  // F1 closed the window without changing the band.
  EXPECT_EQ(headings.back(), "80m");
}

TEST_F(RateWindowTest, KeysTypedBeforeTheWindowIsSeenGoToTheField) {
  hl::SetClock({2026, 3, 14, 14, 30, 0});
  StartLog({});
  std::string field, screenBefore, screenAfter;
  hl::Then([&] { screenBefore = hl::ScreenUtf8(); });
  hl::TypeScan(kit::key::kF8);
  hl::TypeAhead('1');
  hl::TypeAhead('a');
  hl::Then([&] { screenAfter = hl::ScreenUtf8(); });
  hl::TypeText("bc");
  hl::Then([&] { field = hl::TextAt(26, 17, 12); });
  ASSERT_TRUE(RunScreen([] { frame::RunContestScreen(); }).scriptEnded);
  EXPECT_EQ(field, "OE1ABC      ");
  EXPECT_EQ(screenAfter.find("STATISTIK"), std::string::npos);
}

TEST_F(RateWindowTest, TheClosingKeyIsDroppedAndTheQsoGoesOnWhereItWas) {
  hl::SetClock({2026, 3, 14, 14, 30, 0});
  StartLog({});
  hl::TypeText("1ab");
  hl::TypeKey(kEnter);
  hl::TypeText("a");  // the district field holds "A"
  hl::TypeScan(kit::key::kF8);
  hl::TypeText("7");  // closes the window
  hl::TypeText("m");
  hl::TypeKey(kEnter);
  ASSERT_TRUE(RunScreen([] { frame::RunContestScreen(); }).scriptEnded);
  const std::vector<QsoRecord> log = ReadLog(kLog);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Call.Str(), "OE1AB        ");
  EXPECT_EQ(log[0].District.Str(), "AM");
}

// The figures the screen keeps QSO by QSO against a reading of the whole
// log, after QSOs are logged, after a record is appended behind the
// screen's back, after a quick edit moves a QSO to another band and time,
// and after the browser deletes one.
TEST_F(RateWindowTest, TheKeptFiguresAreTheFiguresOfTheWholeLog) {
  hl::SetClock({2026, 3, 14, 14, 30, 0});
  std::vector<Fx> log;
  for (int i = 0; i < 40; ++i)
    log.push_back({i < 20 ? 13 : 14, (i * 7) % 24, (i * 13) % 60, i % 60, i % 3 == 0 ? "40m" : "80m",
                   i % 2 ? "CW " : "SSB", i % 5 ? "IN" : "GR", i % 9 == 4});
  StartLog(log);
  {
    // Times the window cannot place: typed without the colon but short,
    // and a day the month does not have.
    std::vector<QsoRecord> records = ReadLog(kLog);
    records[3].Time.Set("12");
    records[7].Day.Set("31");
    records[7].Month.Set("04");
    WriteLog(kLog, records);
  }
  std::vector<contest::RateFigures> kept, read;
  auto compare = [&] {
    hl::Then([&] {
      kept.push_back(contest::Rates);
      read.push_back(contest::RatesOfLog(data::Log.LogFile, data::LogRecordCount()));
    });
  };
  compare();  // after the start recount
  for (const char* call : {"1xa", "2xb", "3xc"}) {
    hl::TypeText(call);
    hl::TypeKey(kEnter);
    hl::TypeText("am");
    hl::TypeKey(kEnter);
    hl::AdvanceClockAt(95);
    compare();
  }
  // A record appended behind the screen's back: the window reads the log
  // again before it shows anything.
  std::string shownValid;
  hl::Then([] {
    std::ofstream out(kLog, std::ios::binary | std::ios::app);
    out << EncodeLog({MakeQso("OE9BEH", "FC", "80m", "CW ", "14:00")});
  });
  hl::TypeScan(kit::key::kF8);
  hl::Then([&] { shownValid = After(WindowRow(12), "W.QSO's :"); });
  hl::TypeKey('x');
  compare();
  // The newest QSO to 30 m at 09:30; the restart recounts.
  hl::TypeScan(kit::key::kDown);
  hl::TypeScan(kit::key::kF7);
  hl::TypeScan(kit::key::kHome);
  for (int i = 0; i < 6; ++i) hl::TypeScan(kit::key::kDel);
  hl::TypeText("0930");
  hl::TypeKey(kEnter);
  hl::TypeScan(kit::key::kF1);
  hl::TypeScan(kit::key::kF1);
  hl::TypeScan(kit::key::kF10);
  ASSERT_FALSE(RunScreen([] { frame::RunContestScreen(); }).scriptEnded);
  compare();
  // The browser deletes its newest entry; the restart recounts again.
  hl::TypeScan(kit::key::kF3);
  hl::TypeScan(kit::key::kF4);
  hl::TypeText("j");
  hl::TypeScan(kit::key::kF10);
  ASSERT_FALSE(RunScreen([] { frame::RunContestScreen(); }).scriptEnded);
  compare();
  ASSERT_TRUE(RunScreen([] { frame::RunContestScreen(); }).scriptEnded);

  ASSERT_EQ(kept.size(), 7u);
  for (size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(kept[i], read[i]);
  }
  // The steps did change the figures the way they were meant to.
  EXPECT_EQ(kept[0].Records, 40u);
  EXPECT_EQ(kept[0].Untimed, 2);
  EXPECT_EQ(kept[0].Dupes, 4);
  EXPECT_EQ(kept[3].Records, 43u);
  EXPECT_EQ(kept[4].Records, 44u);
  EXPECT_EQ(shownValid, std::to_string(read[4].Totals.Total));
  EXPECT_EQ(kept[4].Totals.Band30, 0);
  EXPECT_EQ(kept[5].Totals.Band30, 1);
  auto at0930 = [](const contest::RateFigures& f) {
    const std::vector<int64_t> times = f.AllTimes();
    return std::count_if(times.begin(), times.end(),
                         [](int64_t t) { return t >= Utc(14, 9, 30, 0) && t < Utc(14, 9, 31, 0); });
  };
  EXPECT_EQ(at0930(kept[4]), 0);
  EXPECT_EQ(at0930(kept[5]), 1);
  EXPECT_EQ(kept[6].Records, 43u);
  EXPECT_EQ(kept[6].Totals.Band30, 0);
}

namespace {

// A record of the given stored date and time texts, each with its length.
std::vector<uint8_t> TimedRecord(const std::string& day, const std::string& month, const std::string& year,
                                 const std::string& time, const std::string& seconds) {
  std::vector<uint8_t> bytes(data::kQsoRecordSize, 0);
  auto put = [&](data::TextField f, const std::string& s) {
    bytes[size_t(f.offset)] = uint8_t(s.size());
    for (size_t i = 0; i < s.size() && int(i) < f.capacity; ++i) bytes[size_t(f.offset) + 1 + i] = uint8_t(s[i]);
  };
  namespace f = data::qso_field;
  put(f::kDay, day);
  put(f::kMonth, month);
  put(f::kYear, year);
  put(f::kTime, time);
  put(f::kSeconds, seconds);
  put(f::kBand, "80m");
  put(f::kMode, "SSB");
  return bytes;
}


// The way a record's time was read before: the C library's calendar, and
// a date the month does not have caught by reading the time back.
bool CalendarTimeOf(int day, int month, int year, int hour, int minute, int second, int64_t& out) {
  const int fullYear = year >= 80 ? 1900 + year : 2000 + year;
  const kit::DateTime t{fullYear, month, day, hour, minute, second};
  const int64_t s = kit::CalendarSeconds(t);
  const kit::DateTime back = kit::CalendarTime(s);
  if (back.day != day || back.month != month) return false;
  out = s;
  return true;
}

}  // namespace

// Every day of every month of the hundred two-digit years, and the days a
// month does not have, against the C library's calendar; the date of one
// record read again for the next must not carry over to a record of
// another date.
TEST(QsoTime, EveryDateOfTheHundredYearsIsTheCalendarsTime) {
  int64_t previous = 0;
  for (int year = 0; year <= 99; ++year)
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= 31; ++day) {
        const int hour = (day * 7 + month) % 24, minute = (year + day) % 60, second = (month * 5) % 60;
        int64_t expected = 0;
        const bool valid = CalendarTimeOf(day, month, year, hour, minute, second, expected);
        int64_t got = -1;
        const std::vector<uint8_t> r = TimedRecord(Two(day), Two(month), Two(year), Two(hour) + ":" + Two(minute), Two(second));
        ASSERT_EQ(contest::QsoTime(r.data(), got), valid) << day << "." << month << "." << year;
        if (valid) {
          ASSERT_EQ(got, expected) << day << "." << month << "." << year;
          ASSERT_NE(got, previous);
          previous = got;
        }
      }
}

// Texts that are no time, typed times, seconds that are no number, and the
// same date bytes again after a record without a date.
TEST(QsoTime, TextsThatAreNoTimeAndTypedTimes) {
  struct Case {
    std::string day, month, year, time, seconds;
    bool valid;
    int64_t expected;  // when valid
  };
  int64_t base = 0, nextYear = 0;
  ASSERT_TRUE(CalendarTimeOf(14, 3, 26, 12, 34, 56, base));
  ASSERT_TRUE(CalendarTimeOf(14, 3, 27, 12, 34, 56, nextYear));
  const std::vector<Case> cases = {
      {"14", "03", "26", "12:34", "56", true, base},
      {"14", "03", "26", "1234", "56", true, base},
      {"14", "03", "26", "1234", "5", true, base - 56},
      {"14", "03", "26", "12:34", "x6", true, base - 56},
      {"14", "03", "26", "12:34", "60", true, base - 56},
      {"14", "03", "26", "12", "00", false, 0},
      {"14", "03", "26", "24:00", "00", false, 0},
      {"14", "03", "26", "12:60", "00", false, 0},
      {"14", "03", "26", "12-34", "56", false, 0},
      {"4", "03", "26", "12:34", "56", false, 0},
      {"14", "13", "26", "12:34", "56", false, 0},
      {"00", "03", "26", "12:34", "56", false, 0},
      {"14", "03", "2x", "12:34", "56", false, 0},
      {"29", "02", "25", "12:34", "56", false, 0},
      {"14", "03", "26", "12:34", "56", true, base},
      {"14", "03", "27", "12:34", "56", true, nextYear},  // only the date's last byte differs
      {"14", "03", "2", "12:34", "56", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day + "." + c.month + "." + c.year + " " + c.time + ":" + c.seconds);
    int64_t got = -1;
    const std::vector<uint8_t> r = TimedRecord(c.day, c.month, c.year, c.time, c.seconds);
    ASSERT_EQ(contest::QsoTime(r.data(), got), c.valid);
    if (c.valid) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// The figures kept QSO by QSO with times in any order (earlier ones going
// to the late list, which is merged when it grows) against one pass over
// the same records; the window's view of both at many moments.
TEST(RateFigures, QsosInAnyOrderGiveTheFiguresAndTheViewOfOnePass) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    contest::RateFigures kept, pass;
    contest::RatePass passing(pass);
    const int records = int(contest::RateFigures::kLateTimes) * 3 + 500;
    int lateSeen = 0, merges = 0;
    for (int i = 0; i < records; ++i) {
      // Mostly in time order, often a few minutes back, now and then hours back.
      const int minute = i / 3 - (rng() % 2 == 0 ? int(rng() % 30) : 0) - (rng() % 50 == 0 ? 600 : 0);
      const int m = std::max(0, minute) + 600;
      std::vector<uint8_t> r = TimedRecord(Two(14 + m / 1440), "03", "26", Two(m / 60 % 24) + ":" + Two(m % 60),
                                           Two(int(rng() % 60)));
      if (rng() % 20 == 0) r[data::qso_field::kDupe] = 1;
      const size_t lateBefore = kept.Late.size();
      contest::AddToRates(kept, r.data());
      passing.Add(r.data());
      if (kept.Late.size() > lateBefore) ++lateSeen;
      if (kept.Late.size() < lateBefore) ++merges;
    }
    passing.Finish();
    EXPECT_GT(lateSeen, 100);
    EXPECT_GT(merges, 0);
    EXPECT_FALSE(kept.Late.empty());
    EXPECT_TRUE(pass.Late.empty());
    EXPECT_TRUE(std::is_sorted(pass.Times.begin(), pass.Times.end()));
    EXPECT_TRUE(kept == pass);
    EXPECT_EQ(kept.AllTimes(), pass.Times);
    int64_t first = 0;
    ASSERT_TRUE(CalendarTimeOf(14, 3, 26, 10, 0, 0, first));
    for (int64_t now = first - 3600; now < first + 40 * 3600; now += 317) {
      const contest::RateView a = contest::ViewRates(kept, now), b = contest::ViewRates(pass, now);
      ASSERT_EQ(a.Last10Min, b.Last10Min) << now;
      ASSERT_EQ(a.Last60Min, b.Last60Min) << now;
      ASSERT_EQ(a.PerHourLast10, b.PerHourLast10) << now;
      ASSERT_EQ(a.LastHours, b.LastHours) << now;
    }
  }
}

// Finishing merges the late times into the ascending ones: the result is
// the sorted union, whatever the two lists hold and wherever the late
// times fall (before, among, after, equal to the others, unsorted, many).
TEST(RateFigures, FinishingGivesTheSortedTimesOfBothLists) {
  struct Case {
    std::vector<int64_t> times, late;
  };
  std::vector<Case> cases = {
      {{}, {}},
      {{}, {5, 3, 3}},
      {{1, 2, 3}, {}},
      {{10, 20, 30}, {1, 2}},
      {{10, 20, 30}, {31, 40}},
      {{10, 20, 20, 30}, {20, 20, 10, 30}},
      {{-7200, 0, 3600}, {-3600, -7201, 3601}},
      {{5}, {9, 1, 5, 7, 3}},
  };
  std::mt19937 rng(7);
  for (int i = 0; i < 20; ++i) {
    Case c;
    const int n = int(rng() % 5000), k = 1 + int(rng() % 600);
    for (int j = 0; j < n; ++j) c.times.push_back(int64_t(rng() % 4000));
    std::sort(c.times.begin(), c.times.end());
    for (int j = 0; j < k; ++j) c.late.push_back(int64_t(rng() % 4200) - 100);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.times.size()) + " times, " + std::to_string(c.late.size()) + " late");
    contest::RateFigures f;
    f.Times = c.times;
    f.Late = c.late;
    contest::FinishRates(f);
    std::vector<int64_t> all = c.times;
    all.insert(all.end(), c.late.begin(), c.late.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(f.Times, all);
    EXPECT_TRUE(f.Late.empty());
  }
}

namespace {

// A record of a log full of damage for the pace figures: mostly the texts
// the screen writes, in runs of one hour as a contest has them, and then
// every kind of wrong byte in the fields the figures read: each length
// byte 0..255, zero bytes, bytes from 0x80, digits out of range, a colon
// elsewhere, typed times, dates a month does not have, any Dupe mark.
std::vector<uint8_t> DamagedTimedRecord(std::mt19937& rng, int& minute) {
  namespace f = data::qso_field;
  if (rng() % 8 == 0) minute += int(rng() % 90);  // the next hour now and then
  if (rng() % 40 == 0) minute -= int(rng() % 200);  // back in time
  minute = std::max(minute, 0);
  const int m = minute + int(rng() % 3);
  std::vector<uint8_t> r = TimedRecord(Two(1 + m / 1440 % 28), "03", "26", Two(m / 60 % 24) + ":" + Two(m % 60),
                                       Two(int(rng() % 60)));
  static const char* const kBands[] = {"80m", "40m", "30m", "20m", "8", "40"};
  static const char* const kModes[] = {"SSB", "CW ", "SS", "SSBX", ""};
  auto put = [&](data::TextField field, const std::string& text) {
    std::fill_n(r.begin() + field.offset, field.capacity + 1, uint8_t(' '));
    r[size_t(field.offset)] = uint8_t(text.size());
    std::copy_n(text.begin(), std::min<size_t>(text.size(), size_t(field.capacity)), r.begin() + field.offset + 1);
  };
  put(f::kBand, kBands[rng() % 6]);
  put(f::kMode, kModes[rng() % 5]);
  r[f::kDupe] = rng() % 6 == 0 ? uint8_t(1 + rng() % 255) : 0;
  if (rng() % 4 != 0) return r;
  // One field of the date and time damaged.
  static const data::TextField kFields[] = {f::kDay, f::kMonth, f::kYear, f::kTime, f::kSeconds};
  const data::TextField field = kFields[rng() % 5];
  uint8_t* p = r.data() + field.offset;
  switch (rng() % 8) {
    case 0: p[0] = uint8_t(rng() % 256); break;                                   // any length byte
    case 1: p[1 + rng() % size_t(field.capacity)] = 0; break;                     // a zero byte
    case 2: p[1 + rng() % size_t(field.capacity)] = uint8_t(0x80 + rng() % 128); break;
    case 3: p[1 + rng() % size_t(field.capacity)] = uint8_t('0' + rng() % 10); break;  // another digit
    case 4: p[1 + rng() % size_t(field.capacity)] = ':'; break;
    case 5: put(f::kTime, rng() % 2 ? Two(int(rng() % 30)) + Two(int(rng() % 70)) : "12"); break;  // typed
    case 6: put(f::kDay, rng() % 2 ? "31" : "30"), put(f::kMonth, rng() % 2 ? "02" : "04"); break;
    default: put(f::kTime, Two(int(rng() % 30)) + ":" + Two(int(rng() % 70))); break;  // hours and minutes too high
  }
  return r;
}

}  // namespace

// The pass's pace figures, each record's time read within the hour it
// shares with the records before it, against the figures kept QSO by QSO
// (each time read whole by QsoTime) on damaged logs, in stretches of any
// length as the blocks of the screen's start hand them over.
TEST(RateFigures, APassOverADamagedLogGivesTheFiguresOfEveryRecordAddedOnItsOwn) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int records = 3000 + int(rng() % 9000);
    std::vector<uint8_t> log;
    int minute = 0;
    for (int i = 0; i < records; ++i) {
      const std::vector<uint8_t> r = DamagedTimedRecord(rng, minute);
      log.insert(log.end(), r.begin(), r.end());
    }
    contest::RateFigures kept, pass;
    for (int i = 0; i < records; ++i) contest::AddToRates(kept, log.data() + size_t(i) * data::kQsoRecordSize);
    contest::RatePass passing(pass);
    for (int i = 0; i < records;) {
      const int n = std::min(records - i, 1 + int(rng() % 700));
      passing.Add(log.data() + size_t(i) * data::kQsoRecordSize, uint32_t(n));
      i += n;
    }
    passing.Finish();
    contest::FinishRates(kept);
    EXPECT_EQ(pass.Records, kept.Records);
    EXPECT_EQ(pass.Dupes, kept.Dupes);
    EXPECT_EQ(pass.Untimed, kept.Untimed);
    EXPECT_EQ(pass.Totals, kept.Totals);
    EXPECT_TRUE(pass.Hours == kept.Hours);
    EXPECT_EQ(pass.AllTimes(), kept.AllTimes());
    // The damage reached both sides of the pass's shortcut.
    EXPECT_GT(kept.Untimed, records / 50);
    EXPECT_GT(kept.Dupes, records / 10);
    EXPECT_GT(kept.Hours.size(), 20u);
  }
}
