// Score and statistics recounted from a log file, and the district check.
#include <algorithm>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/exchange_entry.h"
#include "contest/rate_stats.h"
#include "contest/stats.h"
#include "data/qso_record.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;
using contest::Stats;

namespace {

class StatsTest : public ProgramTest {
 protected:
  // Writes the log, opens it as the program's log file and loads the table.
  void OpenLog(const std::vector<data::QsoRecord>& records) {
    OpenTestLog("TEST.LOG", records);
    if (!Exists("BEZIRKE.DAT")) UseSampleDistricts();
    contest::LoadDistrictTable();
  }
  void RecountAll() {
    contest::CountDistrictMults();
    contest::CountStateMults();
    Stats.ValidQsoCount = int32_t(data::LogRecordCount()) - Stats.DupeCount;
    contest::ComputeScore();
  }
};

data::QsoRecord Qso(const std::string& call, const std::string& district, const std::string& band,
                       bool dupe = false, int state = 0) {
  return MakeQso(call, district, band, "SSB", "12:00", state, dupe);
}

// A table of (code, state) lines in BEZIRKE.DAT form.
std::string DistrictFile(int lines, const std::string& extra = "") {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    std::string code = {char('A' + i / 26), char('A' + i % 26)};
    out += code + " " + std::to_string(1 + i % 9) + " Bezirk " + code + "\r\n";
  }
  return out + extra;
}

}  // namespace

TEST_F(StatsTest, ScoreOfASmallLog) {
  OpenLog({
      Qso("OE1AAA", "IN", "80m"),                // IN/80, state 1/80
      Qso("OE1AAA", "IN", "80m", true),          // duplicate: no QSO, nothing new
      Qso("OE3BBB", "AM", "80m"),                // AM/80, state 3/80
      Qso("OE3CCC", "AM", "40m"),                // AM/40, state 3/40
      Qso("OEC11", "IN", "80m"),                 // official C on 80 m, no state
      Qso("OEC11", "EI", "40m"),                 // same call on 40 m: state 2/40, EI/40
      Qso("OEH22", "EI", "30m"),                 // official H on 30 m, no district
      Qso("OE9ZZZ", "KL", "30m"),                // 30 m, no official: nothing
      Qso("OEC11", "IN", "30m"),                 // official C on 30 m counts apart from 80 m
      Qso("OE5XXX", "XX", "80m", false, 7),      // no such district: keeps State 7, counts 7/80
  });
  RecountAll();
  EXPECT_EQ(Stats.DupeCount, 1);
  EXPECT_EQ(Stats.ValidQsoCount, 9);
  EXPECT_EQ(Stats.DistrictMultCount, 4);
  EXPECT_EQ(Stats.StateMultCount, 8);  // states 1/80 3/80 7/80 2/40 3/40 + C/80 H/30 C/30
  EXPECT_EQ(Stats.Score, 9 * (4 + 2 * 8));
  EXPECT_TRUE(Stats.OfficialWorked80['C' - 'A']);
  EXPECT_TRUE(Stats.OfficialWorked30['C' - 'A']);
  EXPECT_TRUE(Stats.OfficialWorked30['H' - 'A']);
  EXPECT_FALSE(Stats.OfficialWorked80['H' - 'A']);

  // State refreshed from the table where the district is known, kept
  // otherwise; the Dupe mark survives the rewrite.
  auto log = ReadLog("TEST.LOG");
  EXPECT_EQ(log[0].State, 1);
  EXPECT_EQ(log[1].State, 1);
  EXPECT_TRUE(log[1].Dupe);
  EXPECT_EQ(log[3].State, 3);
  EXPECT_EQ(log[5].State, 2);
  EXPECT_EQ(log[9].State, 7);

  // Stars under OE1, OE3, OE7 (80 m) and OE2, OE3 (40 m); none elsewhere.
  std::string row11 = hl::TextAt(1, 11, 45), row12 = hl::TextAt(1, 12, 45);
  for (int s = 1; s <= 9; ++s) {
    bool on80 = s == 1 || s == 3 || s == 7, on40 = s == 2 || s == 3;
    EXPECT_EQ(row11[size_t(4 * s + 4)], on80 ? '*' : ' ') << "state " << s;
    EXPECT_EQ(row12[size_t(4 * s + 4)], on40 ? '*' : ' ') << "state " << s;
  }
  // Grid colours: IN (k 1) 80 m only, EI (k 12) 40 m only, AM (k 23) both.
  EXPECT_EQ(hl::TextAt(3, 2, 2), "IN");
  EXPECT_EQ(hl::Fg(3, 2), 11);
  EXPECT_EQ(hl::TextAt(6, 6, 2), "EI");
  EXPECT_EQ(hl::Fg(6, 6), 12);
  EXPECT_EQ(hl::TextAt(12, 3, 2), "AM");
  EXPECT_EQ(hl::Fg(12, 3), 14);
}

TEST_F(StatsTest, EmptyLogCountsNothing) {
  OpenLog({});
  RecountAll();
  EXPECT_EQ(Stats.DupeCount, 0);
  EXPECT_EQ(Stats.ValidQsoCount, 0);
  EXPECT_EQ(Stats.StateMultCount, 0);
  EXPECT_EQ(Stats.DistrictMultCount, 0);
  EXPECT_EQ(Stats.Score, 0);
}

TEST_F(StatsTest, OfficialStationRule) {
  struct Case {
    const char* call;
    const char* band;
    bool official80, official30, state;  // what the QSO counts for
  };
  const Case cases[] = {
      {"OEA12", "80m", true, false, false},
      {"OEA12", "40m", false, false, true},   // official calls count as states on 40 m
      {"OEA12", "30m", false, true, false},
      {"OEA", "80m", true, false, false},     // blanks fill the 4th and 5th place
      {"OEA1B", "80m", false, false, true},   // a letter in the 5th place
      {"OE1AB", "80m", false, false, true},   // a digit in the 3rd place
      {"OEZ99", "80m", true, false, false},
      {"OE[99", "80m", false, false, false},  // past 'Z': official, but no letter to count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.band);
    kit::CloseRecordFile(data::Log.LogFile);
    OpenLog({Qso(c.call, "IN", c.band, false, 1)});
    contest::CountStateMults();
    char letter = c.call[2];
    bool in80 = letter >= 'A' && letter <= 'Z' && Stats.OfficialWorked80[letter - 'A'];
    bool in30 = letter >= 'A' && letter <= 'Z' && Stats.OfficialWorked30[letter - 'A'];
    EXPECT_EQ(in80, c.official80);
    EXPECT_EQ(in30, c.official30);
    EXPECT_EQ(Stats.StateWorked80[1] || Stats.StateWorked40[1], c.state);
    EXPECT_EQ(Stats.StateMultCount, (c.official80 || c.official30 || c.state) ? 1 : 0);
  }
}

TEST_F(StatsTest, RecountWritesOnlyChangedRecordsAcrossBlocks) {
  // 4200 records with the right State except positions 4095, 4096 (a block
  // boundary) and 4100; a second recount writes nothing at all.
  std::vector<data::QsoRecord> records;
  for (int i = 0; i < 4200; ++i) records.push_back(Qso("OE1X" + std::to_string(i), "IN", "80m", false, 1));
  records[4095].State = 0;
  records[4096].State = 5;
  records[4100].State = 9;
  records[4100].Dupe = true;
  OpenLog(records);
  int writes = 0;
  kit::SetFaultHook([&](std::string_view op, const std::string&) {
    if (op == "write") ++writes;
    return 0;
  });
  contest::CountDistrictMults();
  EXPECT_EQ(writes, 3);  // 4095 | 4096 in the next block | 4100
  auto log = ReadLog("TEST.LOG");
  ASSERT_EQ(log.size(), 4200u);
  for (size_t i = 0; i < log.size(); ++i) ASSERT_EQ(log[i].State, 1) << i;
  EXPECT_TRUE(log[4100].Dupe);
  EXPECT_EQ(Stats.DistrictMultCount, 1);

  writes = 0;
  contest::CountDistrictMults();
  EXPECT_EQ(writes, 0);
}

TEST_F(StatsTest, RecountInBlocksEqualsTheRecordByRecordProcedure) {
  // A table whose codes repeat (in the grid and past it) and a log of odd
  // records: unknown districts, length bytes past the capacity, other bands,
  // foreign dupe bytes, a short tail. The file afterwards must hold exactly
  // what reading each record and writing every matching one back gives.
  std::string table;
  for (int i = 0; i < 125; ++i) {
    int c = i % 45;
    char state = i % 11 == 10 ? 'X' : char('0' + i % 10);
    table += std::string{char('A' + c / 26), char('A' + c % 26), ' ', state, ' '} + "Bezirk\r\n";
  }
  WriteFile("BEZIRKE.DAT", table);
  std::mt19937 rnd(4711);
  const char* bands[] = {"80m", "40m", "30m", "20m"};
  std::string bytes;
  const int kRecords = 1300;
  for (int q = 0; q < kRecords; ++q) {
    int c = int(rnd() % 50);  // 45..49: no such district
    data::QsoRecord r = MakeQso("OE1X" + std::to_string(q), std::string{char('A' + c / 26), char('A' + c % 26)},
                                   bands[rnd() % 4], "SSB", "12:00", int(rnd() % 12), false);
    uint8_t rec[data::kQsoRecordSize];
    data::EncodeQso(r, rec);
    if (q % 7 == 0) rec[65] = uint8_t(2 + rnd() % 200);  // district length past the capacity
    if (q % 13 == 0) rec[70] = uint8_t(rnd() % 256);     // any dupe byte
    if (q % 17 == 0) rec[43] = 'x';                       // a band of no meaning
    bytes.append(reinterpret_cast<const char*>(rec), sizeof rec);
  }
  bytes += std::string(30, '\x55');  // not a whole record
  OpenTestLogBytes("TEST.LOG", bytes);
  contest::LoadDistrictTable();
  const auto& entries = contest::DistrictTable.Entries;
  ASSERT_EQ(entries.size(), 125u);

  // The procedure as written down: record by record, grid row by grid row.
  std::string expected = bytes;
  std::vector<bool> w80(entries.size()), w40(entries.size());
  int count = 0;
  for (int q = 0; q < kRecords; ++q) {
    data::QsoRecord r;
    data::DecodeQso(reinterpret_cast<const uint8_t*>(&bytes[size_t(q) * data::kQsoRecordSize]), r);
    int state = r.State;
    bool matched = false;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 16; ++col) {
        size_t k = size_t(col * 7 + row);
        if (k >= 112 || entries[k].Code != r.District.Str()) continue;
        matched = true;
        state = contest::StateNumber(entries[k]);
        if (r.Band.Str() == "80m" && !w80[k]) w80[k] = true, ++count;
        if (r.Band.Str() == "40m" && !w40[k]) w40[k] = true, ++count;
      }
    if (matched) {
      expected[size_t(q) * data::kQsoRecordSize + 68] = char(state & 0xFF);
      expected[size_t(q) * data::kQsoRecordSize + 69] = char((state >> 8) & 0xFF);
    }
  }

  contest::CountDistrictMults();
  EXPECT_EQ(Stats.DistrictMultCount, count);
  for (size_t k = 0; k < entries.size(); ++k) {
    EXPECT_EQ(entries[k].Worked80, bool(w80[k])) << k;
    EXPECT_EQ(entries[k].Worked40, bool(w40[k])) << k;
  }
  std::string after = ReadFile("TEST.LOG");
  ASSERT_EQ(after.size(), expected.size());
  size_t firstDiff = 0;
  while (firstDiff < after.size() && after[firstDiff] == expected[firstDiff]) ++firstDiff;
  EXPECT_EQ(firstDiff, after.size()) << "record " << firstDiff / data::kQsoRecordSize;
}

namespace {

// The recount as two passes of its own, written straight from the rules:
// first every record against the grid entries in grid order (State from
// the last entry that matches, a mark per band, the cell drawn as each
// record passes it), then the state count over the corrected records.
struct ReferenceCount {
  int32_t dupes = 0, stateMults = 0, districtMults = 0;
  bool state80[10] = {}, state40[10] = {}, official80[26] = {}, official30[26] = {};
  std::vector<bool> worked80, worked40;
  std::string fileAfter;  // the log's bytes once the States are put right
};

ReferenceCount CountByTheRules(const std::string& logBytes, bool draw) {
  const auto& table = contest::DistrictTable.Entries;
  ReferenceCount ref;
  ref.worked80.assign(table.size(), false);
  ref.worked40.assign(table.size(), false);
  const int grid = std::min<int>(int(table.size()), contest::kGridDistricts);
  std::vector<data::QsoRecord> records;
  for (size_t at = 0; at + data::kQsoRecordSize <= logBytes.size(); at += data::kQsoRecordSize) {
    const auto* p = reinterpret_cast<const uint8_t*>(logBytes.data() + at);
    data::QsoRecord r;
    data::DecodeQso(p, r);
    const int16_t stored = r.State;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 16; ++col) {
        const int k = col * 7 + row + 1;
        if (k > grid || table[size_t(k - 1)].Code != r.District.Str()) continue;
        r.State = int16_t(contest::StateNumber(table[size_t(k - 1)]));
        if (r.Band.Str() == "80m" && !ref.worked80[size_t(k - 1)]) {
          ref.worked80[size_t(k - 1)] = true;
          ++ref.districtMults;
        } else if (r.Band.Str() == "40m" && !ref.worked40[size_t(k - 1)]) {
          ref.worked40[size_t(k - 1)] = true;
          ++ref.districtMults;
        }
        if (!draw) continue;
        const bool w80 = ref.worked80[size_t(k - 1)], w40 = ref.worked40[size_t(k - 1)];
        if (w80 || w40) kit::SetTextColor(w80 && w40 ? 14 : w80 ? 11 : 12);
        kit::WriteAt(contest::GridCol(k), contest::GridRow(k), table[size_t(k - 1)].Code);
        kit::SetTextColor(10);
      }
    uint8_t bytes[data::kQsoRecordSize];
    std::copy(p, p + data::kQsoRecordSize, bytes);
    if (r.State != stored) data::EncodeQso(r, bytes);
    ref.fileAfter.append(reinterpret_cast<const char*>(bytes), data::kQsoRecordSize);
    data::DecodeQso(bytes, r);
    records.push_back(r);
  }
  for (const data::QsoRecord& r : records) {
    if (r.Dupe) ++ref.dupes;
    std::string call = r.Call.Str() + "     ";
    const std::string band = r.Band.Str();
    const bool official = call.compare(0, 2, "OE") == 0 && call[2] > 64 && call[3] < 58 && call[4] < 58;
    if (official && (band == "80m" || band == "30m")) {
      if (call[2] > 'Z') continue;
      bool& worked = (band == "80m" ? ref.official80 : ref.official30)[call[2] - 'A'];
      if (!worked) ++ref.stateMults;
      worked = true;
      continue;
    }
    if (r.State < 1 || r.State > 9 || (band != "80m" && band != "40m")) continue;
    bool& worked = (band == "80m" ? ref.state80 : ref.state40)[r.State];
    if (!worked) ++ref.stateMults;
    worked = true;
  }
  return ref;
}

// Every cell of the screen with its attribute.
std::vector<std::pair<std::string, std::vector<uint8_t>>> ScreenCells() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> rows;
  for (int row = 1; row <= 25; ++row) {
    std::vector<uint8_t> attrs;
    for (int col = 1; col <= 80; ++col) attrs.push_back(hl::AttrAt(col, row));
    rows.emplace_back(hl::RowText(row), attrs);
  }
  return rows;
}

void BlankScreen() {
  kit::SetColors(0);
  kit::SetWindow(1, 1, 80, 25);
  kit::ClearWindow();
  kit::SetColors(1);
  kit::SetTextColor(15);  // no colour the grid uses, so a cell drawn in it shows
}

template <size_t N>
bool SameFlags(const bool (&a)[N], const bool (&b)[N]) {
  return std::equal(std::begin(a), std::end(a), std::begin(b));
}

}  // namespace

// Logs drawn at random from the table's codes, unknown and empty
// districts, bands 80/40/30/20 m, marked repeats, official stations (also
// past 'Z'), stored States right, wrong and out of range, and more
// records than one block: the one pass gives the two passes' tallies, the
// corrections they wrote, and the same grid on the screen.
TEST_F(StatsTest, OnePassCountsAsTheTwoRecountsDid) {
  const std::vector<std::string> tables = {
      "",  // the sample table
      DistrictFile(40) + "AB 7 Doppelt AB\r\nAC 8 Doppelt AC\r\n",
      DistrictFile(115) + "AB 4 Nach dem Raster\r\n",
  };
  const std::vector<std::string> calls = {"OE1AAA", "OE3XYZ", "OEC10",  "OEH22", "OEP1", "OEY99",
                                          "OE[12",  "OEA1B",  "DL1ABC", "OE",    "OEZ00", ""};
  const std::vector<std::string> bands = {"80m", "40m", "30m", "20m"};
  std::mt19937 random(20260101);
  for (size_t t = 0; t < tables.size(); ++t) {
    if (tables[t].empty()) {
      UseSampleDistricts();
    } else {
      WriteFile("BEZIRKE.DAT", tables[t]);
    }
    contest::LoadDistrictTable();
    const auto& table = contest::DistrictTable.Entries;
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE("table " + std::to_string(t) + ", round " + std::to_string(round));
      const size_t wanted = round == 0 ? 0 : round == 9 ? 1100 : round < 5 ? 2 + random() % 6 : size_t(random() % 300);
      std::vector<data::QsoRecord> log;
      // Short logs that open with a grid district on a band without
      // district multipliers, named once or twice.
      if (round == 1 || round == 2) log.push_back(Qso("OE1AAA", table[1].Code, "30m"));
      if (round == 2) log.push_back(Qso("OE2AAA", table[1].Code, "20m"));
      for (size_t i = log.size(); i < wanted; ++i) {
        const uint32_t pick = random() % (table.size() + 3);
        const std::string district = pick < table.size() ? table[pick].Code : pick == table.size() ? "ZZ" : "";
        log.push_back(Qso(calls[random() % calls.size()], district, bands[random() % bands.size()],
                          random() % 5 == 0, int(random() % 12)));
      }
      const size_t n = log.size();
      WriteLog("TEST.LOG", log);
      const std::string before = ReadFile("TEST.LOG");

      BlankScreen();
      const ReferenceCount ref = CountByTheRules(before, true);
      const auto refScreen = ScreenCells();
      const uint8_t refAttr = kit::TextAttr();

      kit::RecordFile f;
      kit::OpenRecordFile(f, "TEST.LOG", data::kQsoRecordSize);
      ASSERT_EQ(kit::TakeIoResult(), 0);
      BlankScreen();
      const auto blank = ScreenCells();
      uint32_t visited = 0;
      std::string visitedBytes;
      const contest::LogTally tally =
          contest::CountLog(f, uint32_t(n), "Lesen aus TEST.LOG", &table, [&](uint32_t q, const uint8_t* p) {
            EXPECT_EQ(q, visited++);
            visitedBytes.append(reinterpret_cast<const char*>(p), data::kQsoRecordSize);
          });
      // Counting draws nothing and writes nothing.
      EXPECT_TRUE(ScreenCells() == blank);
      EXPECT_EQ(ReadFile("TEST.LOG"), before);
      EXPECT_EQ(visitedBytes, ref.fileAfter);

      EXPECT_EQ(tally.Records, n);
      EXPECT_EQ(tally.DupeCount, ref.dupes);
      EXPECT_EQ(tally.StateMultCount, ref.stateMults);
      EXPECT_EQ(tally.DistrictMultCount, ref.districtMults);
      EXPECT_TRUE(SameFlags(tally.StateWorked80, ref.state80) && SameFlags(tally.StateWorked40, ref.state40));
      EXPECT_TRUE(SameFlags(tally.OfficialWorked80, ref.official80) &&
                  SameFlags(tally.OfficialWorked30, ref.official30));
      ASSERT_EQ(tally.Districts.size(), table.size());
      for (size_t k = 0; k < table.size(); ++k) {
        EXPECT_EQ(tally.Districts[k].Worked80, ref.worked80[k]) << k;
        EXPECT_EQ(tally.Districts[k].Worked40, ref.worked40[k]) << k;
      }
      EXPECT_EQ(tally.Score(), (int32_t(n) - ref.dupes) * (ref.districtMults + 2 * ref.stateMults));

      contest::DrawGridHits(tally);
      EXPECT_TRUE(ScreenCells() == refScreen);
      EXPECT_EQ(kit::TextAttr(), refAttr);

      contest::WriteStateFixes(f, tally, "Schreiben in TEST.LOG");
      kit::CloseRecordFile(f);
      EXPECT_EQ(ReadFile("TEST.LOG"), ref.fileAfter);

      // The program's own recount of the same log takes the same figures.
      OpenLog(log);
      RecountAll();
      EXPECT_EQ(Stats.DistrictMultCount, ref.districtMults);
      EXPECT_EQ(Stats.StateMultCount, ref.stateMults);
      EXPECT_EQ(Stats.Score, (int32_t(n) - ref.dupes) * (ref.districtMults + 2 * ref.stateMults));
      EXPECT_EQ(ReadFile("TEST.LOG"), ref.fileAfter);
      kit::CloseRecordFile(data::Log.LogFile);
    }
  }
}

TEST_F(StatsTest, DistrictsPastTheGridAndTwiceInTheTable) {
  // 113 districts; entry 113 ("EI") has no grid place; "AB" stands twice.
  WriteFile("BEZIRKE.DAT", DistrictFile(112) + "EI 2 Eisenstadt\r\nAB 4 Noch einmal AB\r\n");
  OpenLog({Qso("OE2AAA", "EI", "80m"), Qso("OE1AAA", "AB", "40m")});
  contest::Entry.CurBand = "80m";
  EXPECT_TRUE(contest::CheckDistrict("EI").Found);
  EXPECT_EQ(Stats.DistrictMultCount, 1);
  contest::Entry.CurBand = "40m";
  const contest::DistrictCheck ab = contest::CheckDistrict("AB");
  EXPECT_TRUE(ab.Found);
  EXPECT_EQ(Stats.DistrictMultCount, 3);  // EI on 80 m, both AB entries on 40 m
  EXPECT_EQ(ab.State, 4);  // the later entry decides

  contest::CountDistrictMults();
  EXPECT_EQ(Stats.DistrictMultCount, 1);  // only the AB in the grid is counted
  auto log = ReadLog("TEST.LOG");
  EXPECT_EQ(log[0].State, 0);  // EI is not in the grid: State kept
  EXPECT_EQ(log[1].State, 2);  // grid entry AB is the second line, state 2
}

// The check finds and marks; the screen shows what it found.
void CheckAndShow(const std::string& d, contest::DistrictCheck& out) {
  out = contest::CheckDistrict(d);
  contest::ShowDistrictCheck(d, out);
}

TEST_F(StatsTest, CheckDistrictAcceptsAndRefuses) {
  OpenLog({});
  kit::SetTextColor(15);
  contest::Entry.CurBand = "80m";
  contest::DistrictCheck am;
  CheckAndShow("AM", am);
  ASSERT_TRUE(am.Found);
  EXPECT_EQ(hl::TextAt(68, 21, 11), "AM (3) =   ");
  EXPECT_EQ(hl::TextAt(59, 22, 20), "Amstetten           ");
  EXPECT_EQ(am.State, 3);
  EXPECT_EQ(Stats.DistrictMultCount, 1);
  EXPECT_EQ(hl::Fg(12, 3), 11);
  EXPECT_EQ(kit::TextAttr() & 0x0F, 10);

  // 30 m: accepted, nothing marked, the cell drawn in the entry colour.
  contest::Entry.CurBand = "30m";
  kit::SetTextColor(15);
  contest::DistrictCheck in;
  CheckAndShow("IN", in);
  ASSERT_TRUE(in.Found);
  EXPECT_EQ(Stats.DistrictMultCount, 1);
  EXPECT_FALSE(contest::DistrictTable.Entries[0].Worked80 || contest::DistrictTable.Entries[0].Worked40);
  EXPECT_EQ(hl::Fg(3, 2), 15);
  EXPECT_TRUE(hl::Tones().empty());

  // Unknown: the two info lines are overwritten only as far as they reach.
  kit::SetTextColor(15);
  const contest::DistrictCheck qq = contest::CheckDistrict("QQ");
  EXPECT_FALSE(qq.Found);
  // The check itself neither draws nor beeps.
  EXPECT_EQ(hl::TextAt(68, 21, 11), "IN (1) =   ");
  EXPECT_TRUE(hl::Tones().empty());
  contest::ShowDistrictCheck("QQ", qq);
  EXPECT_EQ(hl::TextAt(68, 21, 11), "Ungültiger "_cp);
  EXPECT_EQ(hl::TextAt(59, 22, 20), "Bezirkskenner       ");
  ASSERT_EQ(hl::Tones().size(), 1u);
  EXPECT_EQ(hl::Tones()[0].hz, 510);
  EXPECT_EQ(hl::Tones()[0].ms, 500);
  EXPECT_EQ(Stats.DistrictMultCount, 1);
}

// The counting pass against the plain way of counting: every record
// decoded, its district looked up by its text in a map of the grid codes,
// the State corrected on the decoded record and encoded again, and the
// state marks taken from the decoded fields. Random logs full of edge
// cases (damaged length bytes, bytes of 0x80 and above, codes the table
// holds twice, empty and over-long codes, entries past the grid, official
// calls with every third character) must give the same tally.
namespace {

// A random byte string of a text field: a length byte (sometimes larger
// than the field, sometimes zero) and characters from `pool` or random.
void RandomText(std::mt19937& rng, uint8_t* at, int capacity, const std::vector<std::string>& pool) {
  std::string text = pool[rng() % pool.size()];
  if (rng() % 8 == 0) {
    text.clear();
    for (int i = 0, n = int(rng() % (capacity + 1)); i < n; ++i) text += char(rng() % 256);
  }
  text.resize(std::min<size_t>(text.size(), size_t(capacity)));
  uint8_t length = uint8_t(text.size());
  switch (rng() % 10) {
    case 0: length = uint8_t(capacity + 1 + rng() % 200); break;  // damaged: past the field
    case 1: length = uint8_t(rng() % (capacity + 1)); break;       // shorter than its characters
    default: break;
  }
  at[0] = length;
  for (int i = 0; i < capacity; ++i) at[1 + i] = i < int(text.size()) ? uint8_t(text[size_t(i)]) : uint8_t(rng() % 256);
}

// A district table of `size` entries drawn from `codes`, with states that
// are valid, empty, out of range or not a number.
std::vector<contest::DistrictEntry> RandomDistrictTable(std::mt19937& rng, size_t size,
                                                        const std::vector<std::string>& codes) {
  std::vector<contest::DistrictEntry> table(size);
  const std::vector<std::string> stateTexts = {"1", "3", "9", "0", "", "X", "12", "5"};
  for (auto& e : table) {
    e.Code = codes[rng() % codes.size()];
    e.StateText = stateTexts[rng() % stateTexts.size()];
  }
  return table;
}

std::string RandomLogBytes(std::mt19937& rng, int records, const std::vector<std::string>& districts) {
  namespace f = data::qso_field;
  const std::vector<std::string> calls = {"OE1ABC       ", "OEC12", "OEH1         ", "OEP77", "OEY99", "OEZ10",
                                          "OE[12", "OEA1:", "OEAB1", "OE1", "OE", "O", "", "DL1ABC", "OEc12",
                                          "OE\x81" "12"};
  const std::vector<std::string> bands = {"80m", "40m", "30m", "20m", "80", "80m ", "40M", ""};
  const std::vector<std::string> modes = {"SSB", "CW ", "SSB ", "ssb", ""};
  const std::vector<std::string> digits = {"14", "03", "26", "1", "", "ab", "31"};
  std::string log(size_t(records) * f::kSize, '\0');
  for (int q = 0; q < records; ++q) {
    uint8_t* p = reinterpret_cast<uint8_t*>(log.data()) + size_t(q) * f::kSize;
    RandomText(rng, p + f::kCall.offset, f::kCall.capacity, calls);
    for (auto field : {f::kDay, f::kMonth, f::kYear, f::kSeconds}) RandomText(rng, p + field.offset, field.capacity, digits);
    RandomText(rng, p + f::kTime.offset, f::kTime.capacity, {"12:00", "1200", "12"});
    RandomText(rng, p + f::kFreq.offset, f::kFreq.capacity, {"3.5", "7.0 "});
    RandomText(rng, p + f::kBand.offset, f::kBand.capacity, bands);
    RandomText(rng, p + f::kMode.offset, f::kMode.capacity, modes);
    RandomText(rng, p + f::kRstSent.offset, f::kRstSent.capacity, {"59 -WI"});
    RandomText(rng, p + f::kRstRcvd.offset, f::kRstRcvd.capacity, {"59 -"});
    RandomText(rng, p + f::kDistrict.offset, f::kDistrict.capacity, districts);
    const int16_t states[] = {0, 1, 3, 5, 9, 10, -1, 300, -32768, 2, 7};
    const int16_t state = states[rng() % std::size(states)];
    p[f::kState] = uint8_t(uint16_t(state) & 0xFF);
    p[f::kState + 1] = uint8_t(uint16_t(state) >> 8);
    const uint8_t dupes[] = {0, 0, 0, 1, 2, 0x80, 0xFF};
    p[f::kDupe] = dupes[rng() % std::size(dupes)];
  }
  return log;
}

// The plain count of a decoded record's state marks.
void PlainCountOne(contest::StateMarks& s, const data::QsoRecord& r) {
  if (r.Dupe) ++s.DupeCount;
  const std::string band = r.Band.Str();
  const bool on80 = band == "80m", on40 = band == "40m", on30 = band == "30m";
  const std::string call = r.Call.Padded();
  unsigned char letter = 0;
  if (call[0] == 'O' && call[1] == 'E' && uint8_t(call[2]) > 64 && uint8_t(call[3]) < 58 && uint8_t(call[4]) < 58)
    letter = uint8_t(call[2]);
  if (letter != 0 && (on80 || on30)) {
    if (letter > 'Z') return;
    bool& worked = on80 ? s.OfficialWorked80[letter - 'A'] : s.OfficialWorked30[letter - 'A'];
    if (!worked) worked = true, ++s.StateMultCount;
    return;
  }
  if (r.State < 1 || r.State > 9) return;
  bool* worked = on80 ? &s.StateWorked80[r.State] : on40 ? &s.StateWorked40[r.State] : nullptr;
  if (worked && !*worked) *worked = true, ++s.StateMultCount;
}

contest::LogTally PlainCount(const std::string& log, const std::vector<contest::DistrictEntry>& table) {
  contest::LogTally t;
  t.Records = uint32_t(log.size() / data::kQsoRecordSize);
  t.Districts.assign(table.size(), {});
  t.GridHits.assign(table.size(), 0);
  std::map<std::string, std::vector<int>> grid;  // code -> entries k in grid reading order
  const int n = std::min<int>(int(table.size()), contest::kGridDistricts);
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 16; ++col)
      if (int k = col * 7 + row + 1; k <= n) grid[table[size_t(k - 1)].Code].push_back(k);
  for (uint32_t q = 0; q < t.Records; ++q) {
    const auto* p = reinterpret_cast<const uint8_t*>(log.data()) + size_t(q) * data::kQsoRecordSize;
    data::QsoRecord r;
    data::DecodeQso(p, r);
    if (auto it = grid.find(r.District.Str()); it != grid.end()) {
      const int16_t before = r.State;
      for (int k : it->second) {
        contest::DistrictMarks& m = t.Districts[size_t(k - 1)];
        r.State = int16_t(contest::StateNumber(table[size_t(k - 1)]));
        if (r.Band.Str() == "80m" && !m.Worked80) m.Worked80 = true, ++t.DistrictMultCount;
        else if (r.Band.Str() == "40m" && !m.Worked40) m.Worked40 = true, ++t.DistrictMultCount;
        if (t.FirstGridHit == 0) t.FirstGridHit = k;
        ++t.GridHits[size_t(k - 1)];
      }
      if (r.State != before) {
        contest::StateFix& fix = t.StateFixes.emplace_back();
        fix.Position = q;
        data::EncodeQso(r, fix.Bytes.data());
      }
    }
    PlainCountOne(t, r);
  }
  return t;
}

std::string MarksText(const contest::LogTally& t) {
  std::string s = std::to_string(t.Records) + " " + std::to_string(t.DupeCount) + " " +
                  std::to_string(t.StateMultCount) + " " + std::to_string(t.DistrictMultCount) + " " +
                  std::to_string(t.FirstGridHit) + " ";
  for (int i = 1; i <= 9; ++i) s += char('0' + t.StateWorked80[i] + 2 * t.StateWorked40[i]);
  for (int i = 0; i < 26; ++i) s += char('0' + t.OfficialWorked80[i] + 2 * t.OfficialWorked30[i]);
  s += " ";
  for (size_t i = 0; i < t.Districts.size(); ++i)
    s += char('0' + t.Districts[i].Worked80 + 2 * t.Districts[i].Worked40) + std::to_string(t.GridHits[i]) + ",";
  for (const auto& fix : t.StateFixes)
    s += " " + std::to_string(fix.Position) + ":" + std::string(fix.Bytes.begin(), fix.Bytes.end());
  return s;
}

}  // namespace

TEST_F(StatsTest, TheCountingPassGivesThePlainCountOfEveryRecord) {
  const std::vector<std::string> codes = {"IN", "AM", "KR", "GR", "WI", "A", "", "ABC", "\x8E" "B", "ZZ"};
  size_t fixes = 0, hits = 0, officials = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // A table with codes twice (different states), an empty code, codes
    // too long for a record, and entries past the grid's 112.
    std::vector<contest::DistrictEntry> table = RandomDistrictTable(rng, rng() % 150, codes);
    std::vector<std::string> recordDistricts = codes;
    recordDistricts.push_back("Q1");
    // Every fourth log runs over several blocks of the pass.
    const int records = seed % 4 == 0 ? 4000 + int(rng() % 9000) : int(rng() % 3000);
    const std::string log = RandomLogBytes(rng, records, recordDistricts);
    OpenTestLogBytes("TEST.LOG", log);
    const uint32_t count = data::LogRecordCount();
    std::string visited;
    const contest::LogTally fast = contest::CountLog(data::Log.LogFile, count, "Lesen", &table,
                                                     [&](uint32_t q, const uint8_t* bytes) {
                                                       visited += std::to_string(q);
                                                       visited.append(reinterpret_cast<const char*>(bytes), 71);
                                                     });
    const contest::LogTally plain = PlainCount(log, table);
    EXPECT_EQ(MarksText(fast), MarksText(plain));
    fixes += plain.StateFixes.size();
    for (uint32_t h : plain.GridHits) hits += h;
    for (bool w : plain.OfficialWorked30) officials += w;
    // The visit sees every record as the plain count left it: corrected.
    std::string corrected = log;
    for (const auto& fix : plain.StateFixes)
      corrected.replace(size_t(fix.Position) * 71, 71, std::string(fix.Bytes.begin(), fix.Bytes.end()));
    std::string expectedVisits;
    for (uint32_t q = 0; q < count; ++q) expectedVisits += std::to_string(q) + corrected.substr(size_t(q) * 71, 71);
    EXPECT_EQ(visited, expectedVisits);
    // Without a table the states are counted as stored and nothing is fixed.
    const contest::LogTally asStored = contest::CountLog(data::Log.LogFile, count, "Lesen", nullptr);
    EXPECT_EQ(MarksText(asStored), MarksText(PlainCount(log, {})));
    // A QSO appended at a time counts as the pass counted it.
    if (seed % 8 == 1) {
      Stats = {};
      for (const data::QsoRecord& r : ReadLog("TEST.LOG")) contest::AddToStateMults(r);
      contest::LogTally appended;
      static_cast<contest::StateMarks&>(appended) = Stats;
      appended.Records = asStored.Records;
      EXPECT_EQ(MarksText(appended), MarksText(asStored));
    }
    // Counting only the districts gives the districts of the plain count,
    // no state marks, and writes the corrections the plain count found
    // (last: it changes the file).
    {
      const contest::LogTally districts =
          contest::CountLogWritingFixes(data::Log.LogFile, count, "Lesen", "Schreiben", table, nullptr, false);
      contest::LogTally expected = plain;
      static_cast<contest::StateMarks&>(expected) = contest::StateMarks{};
      expected.StateFixes.clear();
      EXPECT_EQ(MarksText(districts), MarksText(expected));
      EXPECT_EQ(ReadFile("TEST.LOG"), corrected);
    }
  }
  // The comparison covered corrections, grid hits and official stations.
  EXPECT_GT(fixes, 1000u);
  EXPECT_GT(hits, 5000u);
  EXPECT_GT(officials, 20u);
}

// Passes one after the other against district tables that differ from
// the one before in a single entry, or not at all: each pass counts
// against its own table, whatever the pass before it counted against.
TEST_F(StatsTest, PassesInARowCountEachAgainstItsOwnTable) {
  const std::vector<std::string> codes = {"IN", "AM", "KR", "GR", "WI", "A", "", "ABC", "\x8E" "B", "ZZ", "Q1"};
  std::mt19937 rng(77);
  const std::vector<contest::DistrictEntry> base = RandomDistrictTable(rng, 120, codes);
  const std::string log = RandomLogBytes(rng, 9000, codes);
  OpenTestLogBytes("TEST.LOG", log);
  const uint32_t count = data::LogRecordCount();
  // The changes, each to an entry inside the grid (k <= 112).
  struct Change {
    const char* what;
    void (*apply)(std::vector<contest::DistrictEntry>&);
  };
  const Change changes[] = {
      {"none", [](std::vector<contest::DistrictEntry>&) {}},
      {"the State of a code",
       [](std::vector<contest::DistrictEntry>& t) {
         for (auto& e : t)
           if (e.Code == "IN") e.StateText = e.StateText == "7" ? "2" : "7";
       }},
      {"a code", [](std::vector<contest::DistrictEntry>& t) { t[40].Code = t[40].Code == "Q1" ? "IN" : "Q1"; }},
      {"two entries swapped", [](std::vector<contest::DistrictEntry>& t) { std::swap(t[0], t[111]); }},
      {"a code too long", [](std::vector<contest::DistrictEntry>& t) { t[12].Code = "Q12"; }},
      {"the same code twice", [](std::vector<contest::DistrictEntry>& t) { t[70].Code = t[71].Code; }},
      {"a code of one letter", [](std::vector<contest::DistrictEntry>& t) { t[3].Code = "Q"; }},
  };
  for (const Change& change : changes) {
    for (const bool changed : {true, false, true}) {
      SCOPED_TRACE(std::string(change.what) + (changed ? ", changed" : ", back"));
      std::vector<contest::DistrictEntry> table = base;
      if (changed) change.apply(table);
      const contest::LogTally fast = contest::CountLog(data::Log.LogFile, count, "Lesen", &table);
      EXPECT_EQ(MarksText(fast), MarksText(PlainCount(log, table)));
    }
  }
}

// The recounts of the post-processing on logs long enough for their blocks
// to be counted on helper threads (one not a whole number of blocks long):
// the tally, the visits and the corrected file are those of the plain
// count, with the state marks and without them.
TEST_F(StatsTest, TheRecountsOfALongLogGiveThePlainCount) {
  const std::vector<std::string> codes = {"IN", "AM", "KR", "GR", "WI", "A", "", "ABC", "\x8E" "B", "ZZ"};
  for (unsigned seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed + 100);
    std::vector<contest::DistrictEntry> table = RandomDistrictTable(rng, 60 + rng() % 90, codes);
    std::vector<std::string> recordDistricts = codes;
    recordDistricts.push_back("Q1");
    const int records = seed == 1 ? 70001 : 3 * 65536 + 4095;
    const std::string log = RandomLogBytes(rng, records, recordDistricts);
    const contest::LogTally plain = PlainCount(log, table);
    ASSERT_GT(plain.StateFixes.size(), 1000u);
    std::string corrected = log;
    for (const auto& fix : plain.StateFixes)
      corrected.replace(size_t(fix.Position) * 71, 71, std::string(fix.Bytes.begin(), fix.Bytes.end()));
    contest::LogTally expected = plain;
    expected.StateFixes.clear();  // written back as the pass goes

    OpenTestLogBytes("TEST.LOG", log);
    contest::DistrictTable.Entries = table;
    std::string visited;
    uint32_t next = 0;
    const contest::LogTally full = contest::RecountLog([&](uint32_t q, const uint8_t* bytes) {
      if (q != next++) ADD_FAILURE() << "visit out of order at " << q;
      visited.append(reinterpret_cast<const char*>(bytes), 71);
    });
    EXPECT_EQ(MarksText(full), MarksText(expected));
    EXPECT_TRUE(visited == corrected) << "the visits differ from the corrected records";
    EXPECT_TRUE(ReadFile("TEST.LOG") == corrected) << "the recount left another file";
    EXPECT_EQ(Stats.DistrictMultCount, plain.DistrictMultCount);

    OpenTestLogBytes("TEST.LOG", log);
    contest::DistrictTable.Entries = table;
    const contest::LogTally districts = contest::RecountDistricts();
    static_cast<contest::StateMarks&>(expected) = contest::StateMarks{};
    EXPECT_EQ(MarksText(districts), MarksText(expected));
    EXPECT_TRUE(ReadFile("TEST.LOG") == corrected) << "the district recount left another file";
  }
}

// The contest screen's start counts everything in one pass; the way it was
// done before, the district recount and then the state recount over the
// corrected log, must give the same figures, the same corrected log, the
// same pace figures, and a call index that finds what a reading of the
// whole log finds and is built exactly as record by record. The last logs
// are long enough for the pass to share its blocks out to helper threads
// (on a machine with processors to spare), from just over two blocks on,
// most of them not a whole number of blocks long.
TEST_F(StatsTest, TheScreenStartsOnePassGivesWhatTheTwoPassesGave) {
  UseSampleDistricts();
  contest::LoadDistrictTable();
  std::vector<std::string> codes;
  for (const auto& e : contest::DistrictTable.Entries) codes.push_back(e.Code);
  codes.push_back("Q1");
  codes.push_back("");
  for (unsigned seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int records = seed == 13 ? 70001 : seed == 14 ? 300001 : seed == 15 ? 8193 : seed == 16 ? 32767
                                                                                     : 200 + int(rng() % 2500);
    const std::string log = RandomLogBytes(rng, records, codes);

    // Before: two passes.
    OpenLog({});
    OpenTestLogBytes("TEST.LOG", log);
    contest::LoadDistrictTable();
    Stats = {};
    contest::CountDistrictMults();
    contest::CountStateMults();
    const contest::StatsValues twoPasses = Stats;
    std::vector<contest::DistrictEntry> twoPassTable = contest::DistrictTable.Entries;
    const std::string twoPassLog = ReadFile("TEST.LOG");
    const contest::RateFigures twoPassRates = contest::RatesOfLog(data::Log.LogFile, data::LogRecordCount());

    // Now: the screen's start on the same log.
    OpenTestLogBytes("TEST.LOG", log);
    contest::LoadDistrictTable();
    Stats = {};
    hl::Install();
    kit::ResetConsole(0x07);
    kit::InitScreenKit();
    ASSERT_TRUE(RunScreen([] { contest::ContestScreen(); }).scriptEnded);
    EXPECT_EQ(ReadFile("TEST.LOG"), twoPassLog);
    EXPECT_EQ(MarksText([] {
                contest::LogTally t;
                static_cast<contest::StateMarks&>(t) = Stats;
                t.DistrictMultCount = Stats.DistrictMultCount;
                return t;
              }()),
              MarksText([&] {
                contest::LogTally t;
                static_cast<contest::StateMarks&>(t) = twoPasses;
                t.DistrictMultCount = twoPasses.DistrictMultCount;
                return t;
              }()));
    ASSERT_EQ(contest::DistrictTable.Entries.size(), twoPassTable.size());
    for (size_t i = 0; i < twoPassTable.size(); ++i) {
      EXPECT_EQ(contest::DistrictTable.Entries[i].Worked80, twoPassTable[i].Worked80) << i;
      EXPECT_EQ(contest::DistrictTable.Entries[i].Worked40, twoPassTable[i].Worked40) << i;
    }
    EXPECT_TRUE(contest::Rates == twoPassRates);
    EXPECT_TRUE(contest::Rates.Late.empty());
    ASSERT_TRUE(contest::CallIndexHolds(data::LogRecordCount()));
    {
      // The index of the pass, link by link, against a rebuild record by
      // record from the corrected log.
      const contest::CallIndexValues pass = contest::Exchange.Index;
      const uint32_t count = data::LogRecordCount();
      contest::ClearCallIndex(count + 1024);
      for (uint32_t q = 0; q < count; ++q)
        contest::IndexCall(q, reinterpret_cast<const uint8_t*>(twoPassLog.data()) + size_t(q) * 71);
      contest::FinishCallIndex(count);
      const contest::CallIndexValues& plain = contest::Exchange.Index;
      ASSERT_EQ(pass.Links.size(), plain.Links.size());
      EXPECT_EQ(pass.Newest, plain.Newest);
      size_t differ = 0;
      for (size_t q = 0; q < plain.Links.size(); ++q)
        differ += pass.Links[q].Hash != plain.Links[q].Hash || pass.Links[q].Earlier != plain.Links[q].Earlier;
      EXPECT_EQ(differ, 0u);
      EXPECT_EQ(pass.Records, plain.Records);
    }
    std::set<std::string> calls;
    for (const data::QsoRecord& r : ReadLog("TEST.LOG"))
      if (calls.size() < 120) calls.insert(r.Call.Padded());
    for (const std::string& padded : calls) {
      contest::Exchange.Index.Enabled = true;
      const contest::EarlierQsos indexed = contest::FindEarlierQsos(padded);
      contest::Exchange.Index.Enabled = false;
      const contest::EarlierQsos whole = contest::FindEarlierQsos(padded);
      contest::Exchange.Index.Enabled = true;
      ASSERT_EQ(indexed.Qsos.size(), whole.Qsos.size()) << padded;
      EXPECT_EQ(indexed.FirstDupe, whole.FirstDupe) << padded;
      EXPECT_EQ(indexed.District, whole.District) << padded;
    }
  }
}
