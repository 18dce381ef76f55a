// One operator's whole contest, end to end on the headless backend: the
// first start, the settings and cover data, eighteen QSOs over both bands
// and modes and across UTC midnight, corrections in the browser and in the
// quick edit, a restart of the program, sorting, every post-processing
// step, one more QSO after them and the end. The test keeps its own model of what the operator did
// and derives from it, by the contest rules alone, what the screens must
// show and what the log, the settings, the split logs, the export and the
// printer must hold at the end.
#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/qso_record.h"
#include "frame/startup.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/headless.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

using kit::key::kEnter;
const char* const kLogName = "OE3ABC26.LOG";  // the first six of OE3ABCD, year 2026

// ---- the operator's contest as the test models it ------------------------

struct Qso {
  std::string call;      // blank-padded to 13
  std::string district;  // two characters
  std::string band, mode, freq, rstSent, rstRcvd;
  std::string day, month, year, time, seconds;  // UTC
  bool dupe = false;
};

// District identifier -> federal-state number, read from BEZIRKE.DAT the way
// the organisers define it: identifier in columns 1-2, state digit in 4.
std::map<std::string, int> ReadStates() {
  std::map<std::string, int> states;
  std::istringstream in(ReadFile("BEZIRKE.DAT"));
  std::string line;
  while (std::getline(in, line))
    if (line.size() >= 4) states[line.substr(0, 2)] = (line[3] >= '1' && line[3] <= '9') ? line[3] - '0' : 0;
  return states;
}

// The grid place of a district on the contest screen: seven to a column,
// in the order of BEZIRKE.DAT.
std::pair<int, int> GridPlace(const std::string& code) {
  std::istringstream in(ReadFile("BEZIRKE.DAT"));
  std::string line;
  for (int k = 0; std::getline(in, line); ++k)
    if (line.compare(0, 2, code) == 0) return {3 + 3 * (k / 7), 2 + k % 7};
  ADD_FAILURE() << code << " not in BEZIRKE.DAT";
  return {1, 1};
}

// "OE", a letter, then two characters that are digits (or the padding).
bool IsOfficialCall(const std::string& call) {
  return call.size() >= 5 && call.compare(0, 2, "OE") == 0 && call[2] > 64 && call[3] < 58 && call[4] < 58;
}

// The score by the rules: QSO x (BEZ + 2 x BLD).
struct Tally {
  int records = 0, valid = 0, bez = 0, bld = 0, bez80 = 0, bez40 = 0;
  long score = 0;
};

Tally Count(const std::vector<Qso>& log, const std::map<std::string, int>& stateOf) {
  std::set<std::pair<std::string, std::string>> districts, states, officials;
  Tally t;
  t.records = int(log.size());
  for (const Qso& q : log) {
    t.valid += !q.dupe;  // a duplicate is no QSO, but still counts for multipliers
    bool bandCounts = q.band == "80m" || q.band == "40m";
    auto st = stateOf.find(q.district);
    if (bandCounts && st != stateOf.end()) {
      if (districts.insert({q.district, q.band}).second) (q.band == "80m" ? t.bez80 : t.bez40)++;
    }
    if (IsOfficialCall(q.call) && (q.band == "80m" || q.band == "30m")) {
      if (q.call[2] <= 'Z') officials.insert({q.call.substr(2, 1), q.band});
    } else if (bandCounts && st != stateOf.end() && st->second >= 1) {
      states.insert({std::to_string(st->second), q.band});
    }
  }
  t.bez = int(districts.size());
  t.bld = int(states.size() + officials.size());
  t.score = long(t.valid) * (t.bez + 2 * t.bld);
  return t;
}

std::vector<Qso> OfMode(const std::vector<Qso>& log, bool ssb) {
  std::vector<Qso> out;
  for (const Qso& q : log)
    if ((q.mode == "SSB") == ssb) out.push_back(q);
  return out;
}

// The PC clock plus the offset, as one point in time.
kit::DateTime ToUtc(const kit::DateTime& local, int offsetHours) {
  return kit::CalendarTime(kit::CalendarSeconds(local) + int64_t(offsetHours) * 3600);
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(kit::UpCase(static_cast<unsigned char>(c)));
  return s;
}
std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
std::string Padded(std::string s, size_t width) {
  s.resize(std::max(s.size(), width), ' ');
  return s;
}
std::string RightAligned(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// The log's order after a sort by call sign: the quicksort with the middle
// record's key as pivot, exchanging from both ends, exactly as the
// operator's program is documented to do it (equal keys included).
void SortByCall(std::vector<Qso>& v, int l, int r) {
  int i = l, j = r;
  const std::string pivot = v[size_t(l + r) / 2].call;
  do {
    while (v[size_t(i)].call < pivot) ++i;
    while (pivot < v[size_t(j)].call) --j;
    if (i <= j) std::swap(v[size_t(i++)], v[size_t(j--)]);
  } while (i <= j);
  if (l < j) SortByCall(v, l, j);
  if (i < r) SortByCall(v, i, r);
}

// Marks every record that repeats an earlier one (call, band, mode); returns
// the number of matching pairs.
int MarkDuplicates(std::vector<Qso>& log) {
  int pairs = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    log[i].dupe = false;
    for (size_t j = 0; j < i; ++j)
      if (log[j].call == log[i].call && log[j].band == log[i].band && log[j].mode == log[i].mode) {
        ++pairs;
        log[i].dupe = true;
      }
  }
  return pairs;
}

// The row of a QSO as the online printing and the edit notice print it.
std::string PrintedRow(const Qso& q, int number) {
  return "│ "_cp + RightAligned(std::to_string(number), 3) + " │ "_cp + q.day + "." + q.month + "." + q.year +
         " │ "_cp + q.time + " │ "_cp + q.band + " │ "_cp + q.mode + " │ "_cp + q.call + "│ "_cp + q.rstRcvd +
         q.district + " │ "_cp + q.rstSent + " │ "_cp;
}

// The operator at the keyboard: pushes the keys into the script and keeps
// the model of the rig and the log in step with them.
struct Operator {
  std::map<std::string, int> stateOf;
  std::vector<Qso> log;
  std::string band = "80m", freq = "3.5", mode = "SSB", report = "59 -";
  std::string lastTime;
  int offset = -2;
  std::string ownDistrict = "MD";

  void Key(int scan) { hl::TypeScan(scan); }
  void BandKey() {
    Key(kit::key::kF1);
    if (band == "80m") band = "40m", freq = "7.0 ";
    else if (band == "40m") band = "30m", freq = "10.";
    else band = "80m", freq = "3.5 ";
  }
  void ModeKey() {
    Key(kit::key::kF2);
    if (mode == "SSB") mode = "CW ", report = "599-";
    else mode = "SSB", report = "59 -";
  }
  // One QSO: the call after the "OE" the field opens with, Enter, then the
  // district typed (or, when `typed` is empty, the pre-filled one taken
  // with Enter). The clock is set just before the Enter that logs it.
  // `manualTime`: the time typed with F7 before the call.
  void LogQso(const std::string& afterOE, const std::string& typed, const std::string& district,
              const kit::DateTime& pc, const std::string& manualTime = "",
              const std::function<void()>& inDistrictField = {}) {
    if (!manualTime.empty()) {
      Key(kit::key::kF7);  // offers the last QSO's time
      hl::TypeText(std::string(lastTime.size(), '\b') + manualTime);
      hl::TypeKey(kEnter);
    }
    hl::TypeText(afterOE);
    hl::TypeKey(kEnter);
    if (inDistrictField) hl::Then(inDistrictField);
    hl::TypeText(typed);
    hl::Then([pc] { hl::SetClock(pc); });
    hl::TypeKey(kEnter);

    kit::DateTime utc = ToUtc(pc, offset);
    Qso q;
    q.call = Padded("OE" + Upper(afterOE), 13);
    q.district = district;
    q.band = band, q.mode = mode, q.freq = freq;
    q.rstSent = report + ownDistrict;
    q.rstRcvd = report;
    q.day = Two(utc.day), q.month = Two(utc.month), q.year = std::to_string(utc.year).substr(2);
    q.time = manualTime.empty() ? Two(utc.hour) + ":" + Two(utc.minute) : manualTime;
    q.seconds = manualTime.empty() ? Two(utc.second) : "00";
    lastTime = q.time;
    log.push_back(q);
  }
  // The panel of the contest screen must show the score of the log so far.
  void ExpectPanel(const std::string& stage) {
    Tally t = Count(log, stateOf);
    hl::Then([t, stage] {
      SCOPED_TRACE(stage);
      EXPECT_EQ(hl::Utf8At(58, 5, 11), "│ QSO Nr.: ");
      EXPECT_EQ(kit::TrimRight(hl::TextAt(69, 5, 10)), std::to_string(t.records + 1));
      EXPECT_EQ(kit::TrimRight(hl::TextAt(69, 7, 10)), std::to_string(t.valid));
      EXPECT_EQ(kit::TrimRight(hl::TextAt(69, 8, 10)), std::to_string(t.bld));
      EXPECT_EQ(kit::TrimRight(hl::TextAt(69, 9, 10)), std::to_string(t.bez));
      EXPECT_EQ(kit::TrimRight(hl::TextAt(69, 11, 10)), std::to_string(t.score));
    });
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find("\r\n", from);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  return out;
}

// The fields of one ADIF record: name -> value.
using AdifRecord = std::map<std::string, std::string>;

// Reads an ADIF file: the header's fields and each record up to <EOR>.
void ParseAdif(const std::string& text, AdifRecord& header, std::vector<AdifRecord>& records) {
  AdifRecord current;
  bool inHeader = true;
  size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string::npos) {
    size_t close = text.find('>', pos);
    ASSERT_NE(close, std::string::npos);
    std::string tag = text.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    std::string upper = Upper(tag);
    if (upper == "EOH") {
      header = current, current.clear(), inHeader = false;
      continue;
    }
    if (upper == "EOR") {
      records.push_back(current), current.clear();
      continue;
    }
    size_t colon = tag.find(':');
    ASSERT_NE(colon, std::string::npos) << tag;
    size_t len = std::stoul(tag.substr(colon + 1));
    current[upper.substr(0, colon)] = text.substr(pos, len);
    pos += len;
  }
  EXPECT_FALSE(inHeader) << "no <EOH>";
  EXPECT_TRUE(current.empty()) << "fields after the last <EOR>";
}

// Finds `what` in `text` at or after `from`; reports it when missing.
size_t FindFrom(const std::string& text, const std::string& what, size_t from, const std::string& label) {
  size_t at = text.find(what, from);
  EXPECT_NE(at, std::string::npos) << label << " not found after byte " << from << ": "
                                   << kit::Cp437ToUtf8(what);
  return at == std::string::npos ? from : at + what.size();
}

class ContestDayTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    UseSampleDistricts();
  }
};

}  // namespace

TEST_F(ContestDayTest, OneOperatorFromTheFirstStartToTheExport) {
  ASSERT_FALSE(Exists("QUARNOC.DAT"));
  Operator op;
  op.stateOf = ReadStates();
  ASSERT_EQ(op.stateOf.size(), 99u);

  // ===== First run: settings, cover data, the contest ======================
  hl::SetClock({2026, 3, 14, 22, 50, 0});
  hl::Then([] { EXPECT_TRUE(Exists("NOCALL26.LOG")); });
  // Own call: the empty NOCALL log gives way to that of the new call.
  op.Key(kit::key::kF2);
  hl::TypeText("\b\b\b\b\b\boe3abcd\r");
  hl::Then([] {
    EXPECT_FALSE(Exists("NOCALL26.LOG"));
    EXPECT_TRUE(Exists(kLogName));
    EXPECT_EQ(hl::TextAt(22, 12, 7), "OE3ABCD");
    EXPECT_EQ(hl::TextAt(22, 14, 12), kLogName);
    EXPECT_EQ(hl::Fg(4, 10), 7);  // no own district yet: F1 dimmed (pair 0)
  });
  // Setup: own district, class MIX, online printing on.
  op.Key(kit::key::kF5);
  op.Key(kit::key::kF4);
  hl::TypeText("md\r");
  op.Key(kit::key::kF3);
  op.Key(kit::key::kF3);
  op.Key(kit::key::kF2);
  hl::Then([] {
    EXPECT_EQ(hl::TextAt(25, 12, 3), "EIN");
    EXPECT_EQ(hl::TextAt(25, 14, 3), "MIX");
    EXPECT_EQ(hl::TextAt(25, 16, 2), "MD");
    EXPECT_EQ(hl::TextAt(35, 18, 6), "System");  // UTC from the system clock
  });
  op.Key(kit::key::kF10);
  hl::Then([] { EXPECT_EQ(hl::Fg(4, 10), 10); });  // F1 offered now
  // Cover data, umlauts and sharp s as typed (only a-z become capitals).
  op.Key(kit::key::kF7);
  op.Key(kit::key::kF1);
  hl::TypeUtf8("Jürgen Müller\r");
  op.Key(kit::key::kF2);
  hl::TypeUtf8("Hauptstraße 12\r");
  op.Key(kit::key::kF3);
  hl::TypeUtf8("2340 Mödling\r");
  op.Key(kit::key::kF7);
  hl::TypeText("FT-1000MP\r");
  op.Key(kit::key::kF8);
  hl::TypeText("Dipol 80/40\r");
  op.Key(kit::key::kF9);
  hl::TypeText("100 w\r");
  op.Key(kit::key::kF5);
  hl::TypeUtf8("Schöner Contest, gute Bedingungen\r\r\r");
  hl::Then([] {
    EXPECT_EQ(ShownAt(18, 10, "JüRGEN MüLLER"), "JüRGEN MüLLER");
    EXPECT_EQ(ShownAt(18, 12, "HAUPTSTRAßE 12"), "HAUPTSTRAßE 12");
    EXPECT_EQ(ShownAt(18, 14, "2340 MöDLING"), "2340 MöDLING");
    EXPECT_EQ(hl::TextAt(60, 12, 9), "FT-1000MP");
    EXPECT_EQ(hl::TextAt(66, 16, 5), "100 W");
  });
  op.Key(kit::key::kF10);

  // The contest. PC clock on local time, two hours ahead of UTC.
  op.Key(kit::key::kF1);
  op.ExpectPanel("start on the empty log");
  op.LogQso("1abc", "in", "IN", {2026, 3, 14, 23, 10, 5});
  op.ExpectPanel("QSO 1");
  op.LogQso("3def", "am", "AM", {2026, 3, 14, 23, 12, 40});
  op.LogQso("6ghi", "ga", "GA", {2026, 3, 14, 23, 15, 11});
  op.ExpectPanel("QSO 3");
  // The first station again on 80 m SSB: refused.
  hl::TypeText("1abc");
  hl::TypeKey(kEnter);
  hl::Then([] {
    EXPECT_EQ(hl::TextAt(65, 17, 4), "DUPE");
    EXPECT_TRUE(hl::Blinks(65, 17));
    EXPECT_EQ(ShownAt(19, 11, "STATION      OE1ABC       DOPPELT!"), "STATION      OE1ABC       DOPPELT!");
  });
  hl::TypeKey(' ');
  hl::Then([] {
    EXPECT_EQ(hl::TextAt(26, 17, 12), "OE          ");  // a new call
    EXPECT_EQ(hl::TextAt(65, 17, 4), "  a ");          // the marks gone, the marker back
  });
  op.LogQso("5jkl", "sa", "SA", {2026, 3, 14, 23, 18, 2});
  op.ExpectPanel("after the refused duplicate");
  // An identifier that is no district: refused, then retyped.
  op.LogQso("7mno", "zz\r\b\bis", "IS", {2026, 3, 14, 23, 21, 30});
  hl::Then([] {
    EXPECT_EQ(hl::Tones().back().hz, 510);
    EXPECT_EQ(hl::Tones().back().ms, 500);
  });
  // An official station on 80 m: a multiplier of its own letter.
  op.LogQso("c10", "le", "LE", {2026, 3, 14, 23, 25, 0});
  op.ExpectPanel("official station");
  hl::Then([] { EXPECT_EQ(hl::TextAt(45, 11, 1), "*"); });

  op.BandKey();  // 40 m
  // Worked before on 80 m: the "X" in the 80 m SSB cell, the district pre-filled.
  op.LogQso("1abc", "", "IN", {2026, 3, 15, 0, 5, 12}, "", [] {
    EXPECT_EQ(hl::TextAt(67, 17, 1), "X");
    EXPECT_EQ(hl::TextAt(52, 17, 3), "IN ");
  });
  op.LogQso("4pqr", "ln", "LN", {2026, 3, 15, 0, 20, 33});
  op.ExpectPanel("40 m SSB");
  op.ModeKey();  // CW
  op.LogQso("1abc", "", "IN", {2026, 3, 15, 0, 41, 9}, "", [] {
    EXPECT_EQ(hl::TextAt(67, 17, 1), "X");
    EXPECT_EQ(hl::TextAt(75, 17, 1), "X");
  });
  op.LogQso("9stu", "kl", "KL", {2026, 3, 15, 1, 2, 58});
  // Logged late: the time typed with F7.
  op.LogQso("2vwx", "ei", "EI", {2026, 3, 15, 1, 48, 20}, "23:45");
  op.ExpectPanel("manual time");
  op.BandKey();  // 30 m: only official stations count there
  op.LogQso("c10", "", "LE", {2026, 3, 15, 1, 59, 59});
  op.ExpectPanel("30 m");
  hl::Then([] { EXPECT_EQ(hl::TextAt(44, 11, 1), "*"); });
  op.BandKey();  // 80 m, and past UTC midnight
  op.LogQso("3def", "", "AM", {2026, 3, 15, 2, 0, 1});
  hl::Then([] { EXPECT_EQ(hl::TextAt(69, 13, 5), "00:00"); });  // the panel clock on UTC too
  op.LogQso("8yza", "be", "BE", {2026, 3, 15, 2, 10, 44});
  op.ModeKey();  // SSB
  op.LogQso("7bcd", "im", "IM", {2026, 3, 15, 2, 30, 0});
  op.BandKey();  // 40 m
  op.LogQso("6ghi", "", "GA", {2026, 3, 15, 2, 45, 27});
  op.ExpectPanel("QSO 16");
  const std::vector<Qso> asLogged = op.log;

  // The browser from the contest screen: find the first station, step to
  // its third QSO, make that one SSB (now a repeat of its 40 m SSB QSO).
  op.Key(kit::key::kF3);
  op.Key(kit::key::kF1);
  hl::TypeText("1abc\r");
  hl::Then([] { EXPECT_EQ(hl::TextAt(4, 5, 3), "  1"); });  // the first hit in the top row
  op.Key(kit::key::kF2);
  op.Key(kit::key::kF2);
  hl::Then([] { EXPECT_EQ(hl::Fg(64, 6), 7); });  // F2 dimmed after the last hit
  op.Key(kit::key::kF3);
  hl::Then([] { EXPECT_EQ(hl::TextAt(32, 9, 3), "CW "); });
  op.Key(kit::key::kF3);
  hl::Then([] {
    EXPECT_EQ(hl::TextAt(32, 9, 3), "SSB");
    EXPECT_EQ(hl::TextAt(38, 9, 1), "D");
  });
  op.Key(kit::key::kF10);  // edit done, the notice printed
  op.Key(kit::key::kF10);  // browser left: the contest screen starts afresh
  op.log[8].mode = "SSB";
  op.log[8].dupe = true;
  const Qso edited = op.log[8];
  op.ExpectPanel("after the edit in the browser");

  // Quick edit: the QSO before the newest gets another district, the newest
  // moves to 30 m.
  op.Key(kit::key::kDown);
  op.Key(kit::key::kDown);
  op.Key(kit::key::kF6);
  hl::TypeText("\b\bkt\r");
  op.Key(kit::key::kUp);
  op.Key(kit::key::kF1);
  op.Key(kit::key::kF10);
  op.log[14].district = "KT";
  op.log[15].band = "30m";
  op.ExpectPanel("after the quick edit");
  hl::Then([] {
    EXPECT_EQ(hl::TextAt(11, 18, 3), "30m");
    EXPECT_EQ(hl::TextAt(52, 19, 2), "KT");
  });
  // The corrections count for the next QSOs too: the station moved to 30 m
  // is new on 40 m SSB again, the one made SSB is new on 40 m CW.
  op.LogQso("6ghi", "", "GA", {2026, 3, 15, 3, 1, 10});
  op.ModeKey();  // CW
  op.LogQso("1abc", "", "IN", {2026, 3, 15, 3, 4, 45});
  op.ExpectPanel("QSO 18, after the corrections");
  const std::vector<Qso> loggedAtEnd = op.log;
  op.Key(kit::key::kF10);
  op.Key(kit::key::kAltX);
  RunResult first = RunWholeProgram();
  ASSERT_TRUE(first.exited) << hl::ScreenUtf8();
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(hl::KeysLeft(), 0);

  // What the first run left on the disk.
  {
    std::vector<data::QsoRecord> stored = ReadLog(kLogName);
    ASSERT_EQ(stored.size(), op.log.size());
    EXPECT_EQ(ReadFile(kLogName).size(), op.log.size() * data::kQsoRecordSize);
    for (size_t i = 0; i < stored.size(); ++i) {
      SCOPED_TRACE("QSO " + std::to_string(i + 1));
      const data::QsoRecord& s = stored[i];
      const Qso& q = op.log[i];
      EXPECT_EQ(s.Call.Str(), q.call);
      EXPECT_EQ(s.District.Str(), q.district);
      EXPECT_EQ(s.State, op.stateOf[q.district]);
      EXPECT_EQ(s.Band.Str(), q.band);
      EXPECT_EQ(s.Mode.Str(), q.mode);
      EXPECT_EQ(s.Freq.Str(), q.freq);
      EXPECT_EQ(s.RstSent.Str(), q.rstSent);
      EXPECT_EQ(s.RstRcvd.Str(), q.rstRcvd);
      EXPECT_EQ(s.Day.Str() + "." + s.Month.Str() + "." + s.Year.Str(), q.day + "." + q.month + "." + q.year);
      EXPECT_EQ(s.Time.Str() + ":" + s.Seconds.Str(), q.time + ":" + q.seconds);
      EXPECT_EQ(s.Dupe, q.dupe);
    }
    // Spot checks of the UTC rule against the PC clock, written out.
    EXPECT_EQ(stored[6].Day.Str() + " " + stored[6].Time.Str(), "14 22:05");  // PC already on the 15th
    EXPECT_EQ(stored[11].Day.Str() + " " + stored[11].Time.Str() + stored[11].Seconds.Str(), "14 23:5959");
    EXPECT_EQ(stored[12].Day.Str() + " " + stored[12].Time.Str() + stored[12].Seconds.Str(), "15 00:0001");
    EXPECT_EQ(stored[10].Time.Str() + ":" + stored[10].Seconds.Str(), "23:45:00");

    std::string settings = ReadFile("QUARNOC.DAT");
    std::vector<std::string> lines = Lines(settings);
    const std::vector<std::string> want = {
        "OE3ABCD", "JüRGEN MüLLER"_cp, "", "HAUPTSTRAßE 12"_cp, "2340 MöDLING"_cp, "FT-1000MP", "DIPOL 80/40",
        "100 W", "SCHöNER CONTEST, GUTE BEDINGUNGEN"_cp, "", "", "MD", "3", "-2"};
    EXPECT_EQ(lines, want);
    EXPECT_EQ(settings.size() >= 2 ? settings.substr(settings.size() - 2) : "", "\r\n");
    EXPECT_FALSE(Exists("NOCALL26.LOG"));
  }

  // ===== Second run: what survived, sorting, post-processing ===============
  frame::ResetProgramState();
  hl::Install();
  hl::SetClock({2026, 3, 15, 9, 0, 0});
  hl::Then([] {
    EXPECT_EQ(hl::TextAt(22, 12, 7), "OE3ABCD");
    EXPECT_EQ(hl::TextAt(22, 14, 12), kLogName);
  });
  op.Key(kit::key::kF5);
  hl::Then([] {
    EXPECT_EQ(hl::TextAt(25, 10, 3), "EIN");
    EXPECT_EQ(hl::TextAt(25, 12, 3), "AUS");  // online printing is not kept
    EXPECT_EQ(hl::TextAt(25, 14, 3), "MIX");
    EXPECT_EQ(hl::TextAt(25, 16, 2), "MD");
  });
  op.Key(kit::key::kF10);
  op.Key(kit::key::kF1);
  op.ExpectPanel("second run, the stored log recounted");
  hl::Then([] {
    // Worked on both bands, on 80 m only, on 40 m only; the district
    // corrected away is not worked any more.
    for (auto [code, colour] : {std::pair{"IN", 14}, {"GA", 14}, {"AM", 11}, {"KT", 11}, {"LN", 12}, {"IM", 7}}) {
      auto [col, row] = GridPlace(code);
      EXPECT_EQ(hl::TextAt(col, row, 2), code);
      EXPECT_EQ(hl::Fg(col, row), colour) << code;
    }
  });
  op.Key(kit::key::kF10);
  // Sort by call sign from the main menu's browser.
  op.Key(kit::key::kF8);
  op.Key(kit::key::kF5);
  hl::TypeText("4");
  op.Key(kit::key::kF10);
  SortByCall(op.log, 0, int(op.log.size()) - 1);
  // Post-processing.
  op.Key(kit::key::kF9);
  op.Key(kit::key::kF1);
  const int pairs = MarkDuplicates(op.log);
  hl::Then([pairs] {
    EXPECT_EQ(ShownAt(21, 12, "  Alle Daten durchsucht! - " + std::to_string(pairs) + " gefunden!"),
              "  Alle Daten durchsucht! - " + std::to_string(pairs) + " gefunden!");
  });
  hl::TypeKey(' ');
  op.Key(kit::key::kF2);
  const Tally ssb = Count(OfMode(op.log, true), op.stateOf), cw = Count(OfMode(op.log, false), op.stateOf);
  hl::Then([ssb, cw] {
    EXPECT_EQ(kit::TrimRight(hl::RowUtf8(4)), " Ihre Wertungsklasse (MIX) ist richtig eingestellt!");
    EXPECT_EQ(kit::TrimRight(hl::RowUtf8(12)), " Dies sind ihre SSB-Punkte: " + std::to_string(ssb.score) + "   bei " +
                                                   std::to_string(ssb.records) + " QSO's in SSB");
    EXPECT_EQ(kit::TrimRight(hl::RowUtf8(13)), " Dies sind ihre CW -Punkte: " + std::to_string(cw.score) + "   bei " +
                                                   std::to_string(cw.records) + " QSO's in CW");
  });
  hl::TypeKey(' ');
  op.Key(kit::key::kF5);
  hl::TypeKey(' ');
  op.Key(kit::key::kF4);
  hl::TypeKey(' ');
  op.Key(kit::key::kF3);
  hl::TypeKey(' ');
  op.Key(kit::key::kF9);
  hl::Then([] {
    EXPECT_EQ(ShownAt(13, 11, "        Filename im ADIF-Format : OE3ABC26.ADI"),
              "        Filename im ADIF-Format : OE3ABC26.ADI");
  });
  hl::TypeKey(' ');
  op.Key(kit::key::kF10);
  // Back to the contest after the evaluations: the next QSO goes to the
  // log (not to a split log) and counts on top of the evaluated log.
  const std::vector<Qso> processed = op.log;
  op.band = "80m", op.freq = "3.5", op.mode = "SSB", op.report = "59 -";  // run values start afresh
  op.Key(kit::key::kF1);
  op.ExpectPanel("contest again after the post-processing");
  op.LogQso("5xyz", "sa", "SA", {2026, 3, 15, 9, 30, 0});
  op.ExpectPanel("a QSO after the post-processing");
  hl::TypeKey(kit::key::kEsc);
  op.Key(kit::key::kAltX);
  RunResult second = RunWholeProgram();
  ASSERT_TRUE(second.exited) << hl::ScreenUtf8();
  EXPECT_EQ(hl::KeysLeft(), 0);

  // ===== The files at the end =============================================
  const Tally total = Count(processed, op.stateOf);
  // The log: sorted by call sign, the repeat marked on the later of the two.
  std::vector<data::QsoRecord> stored = ReadLog(kLogName);
  ASSERT_EQ(stored.size(), op.log.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE("sorted QSO " + std::to_string(i + 1));
    const Qso& q = op.log[i];
    EXPECT_EQ(stored[i].Call.Str(), q.call);
    EXPECT_EQ(stored[i].Band.Str() + stored[i].Mode.Str() + stored[i].District.Str(), q.band + q.mode + q.district);
    EXPECT_EQ(stored[i].Day.Str() + stored[i].Time.Str() + stored[i].Seconds.Str(), q.day + q.time + q.seconds);
    EXPECT_EQ(stored[i].Dupe, q.dupe);
  }
  EXPECT_EQ(stored.back().Call.Str() + stored.back().Time.Str(), "OE5XYZ       07:30");
  for (size_t i = 1; i < processed.size(); ++i) EXPECT_LE(stored[i - 1].Call.Str(), stored[i].Call.Str());
  EXPECT_EQ(pairs, 1);
  EXPECT_EQ(total.valid, 17);

  // The split logs: the log's records of each mode, byte for byte, in order.
  {
    std::string all = ReadFile(kLogName), ssbBytes, cwBytes;
    for (size_t i = 0; i < processed.size(); ++i)
      (processed[i].mode == "SSB" ? ssbBytes : cwBytes) += all.substr(i * 71, 71);
    EXPECT_EQ(ReadFile("SSB-LOG.LOG"), ssbBytes);
    EXPECT_EQ(ReadFile("CW-LOG.LOG"), cwBytes);
    EXPECT_EQ(ssbBytes.size() / 71, 12u);
    EXPECT_EQ(cwBytes.size() / 71, 6u);
  }

  // The ADIF file, field by field against the log.
  {
    AdifRecord header;
    std::vector<AdifRecord> records;
    std::string adif = ReadFile("OE3ABC26.ADI");
    ParseAdif(adif, header, records);
    EXPECT_EQ(Lines(adif).at(0), "ADIF Export from QUARNO-CONTEST LOG Programm 1.09");
    EXPECT_EQ(header["ADIF_VERS"], "0.5");
    ASSERT_EQ(records.size(), processed.size());
    for (size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE("ADIF record " + std::to_string(i + 1));
      const Qso& q = processed[i];
      std::string utc = q.time.substr(0, 2) + q.time.substr(3, 2) + q.seconds;
      AdifRecord want = {{"CALL", kit::TrimRight(q.call)},
                         {"QSO_DATE", "20" + q.year + q.month + q.day},
                         {"TIME_ON", utc},
                         {"TIME_OFF", utc},
                         {"FREQ", q.freq},
                         {"BAND", q.band.substr(0, 2) + "M"},
                         {"MODE", q.mode == "CW " ? "CW" : q.mode},
                         {"TX_PWR", "100"},
                         {"RST_SENT", q.rstSent},
                         {"RST_RCVD", q.rstRcvd + q.district}};
      EXPECT_EQ(records[i], want);
    }
    EXPECT_NE(adif.find("<QSO_DATE:8:D>20260315 "), std::string::npos);
  }

  // The text list: one line per QSO.
  {
    std::vector<std::string> lines = Lines(ReadFile("OE3ABC26.TXT"));
    ASSERT_EQ(lines.size(), processed.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      const Qso& q = processed[i];
      EXPECT_EQ(lines[i], kit::TrimRight(q.call) + "  " + q.day + "." + q.month + "." + q.year + "  " + q.time +
                              ":" + q.seconds + "  " + q.freq.substr(0, 3) + "  " + q.mode + "  " + q.rstSent +
                              "  " + q.rstRcvd + q.district + "  ");
    }
  }

  // The printer: online rows, the edit notice, the log printout, the
  // checklist and the cover sheet, in this order.
  {
    std::string lpt = ReadFile("LPT1.PRN");
    size_t at = 0;
    at = FindFrom(lpt, "┌─NR──┬──DATUM───┬──UTC──┬BAND─┬MODE─┬──CALL────────┬──EMPF──┬──SEND──┐\r\n"_cp, at,
                  "online header");
    EXPECT_EQ(lpt.find("──SEND──┐"_cp, at), std::string::npos) << "the online header is printed once";
    for (size_t i = 0; i < asLogged.size(); ++i)
      at = FindFrom(lpt, PrintedRow(asLogged[i], int(i) + 1) + "\r\n", at, "online row " + std::to_string(i + 1));
    at = FindFrom(lpt, " QSO Nr. 9 wurde geändert! \r\n"_cp + PrintedRow(edited, 9) + "\r\n", at, "edit notice");
    for (size_t i = asLogged.size(); i < loggedAtEnd.size(); ++i)
      at = FindFrom(lpt, PrintedRow(loggedAtEnd[i], int(i) + 1) + "\r\n", at, "online row " + std::to_string(i + 1));

    // Log printout: one page, the first occurrences marked, the repeat as DUPE.
    at = FindFrom(lpt, "     ║  QUARNO CONTEST 2026    LOGAUSDRUCK  von   OE3ABCD       Seite 1/1  ║\r\n"_cp, at,
                  "printout title");
    at = FindFrom(lpt, "┌─NR──┬──DATUM───┬──UTC──┬BAND─┬MODE─┬──CALL────────┬──EMPF──┬──SEND──┬BEZ┬BLD┐\r\n"_cp, at,
                  "printout header");
    std::set<std::string> seen;
    int bezMarks = 0, bldMarks = 0;
    for (size_t i = 0; i < processed.size(); ++i) {
      const Qso& q = processed[i];
      std::string bez = " ", bld = " ";
      bool letter = q.call[2] > '@';
      if (!q.dupe && q.band != "30m" && seen.insert("D" + q.district + q.band).second) bez = "1";
      std::string key = letter && q.band != "40m" ? "L" + q.call.substr(2, 1) + q.band
                                                  : "S" + std::to_string(op.stateOf[q.district]) + q.band;
      if (!q.dupe && (q.band != "30m" || letter) && seen.insert(key).second) bld = "1";
      bezMarks += bez == "1", bldMarks += bld == "1";
      std::string row = PrintedRow(q, int(i) + 1) + (q.dupe ? " DUPE │"_cp : bez + " │ "_cp + bld + " │"_cp);
      at = FindFrom(lpt, row + "\r\n", at, "printout row " + std::to_string(i + 1));
    }
    EXPECT_EQ(bezMarks, total.bez);
    EXPECT_EQ(bldMarks, total.bld);
    at = FindFrom(lpt, "└─────┴──────────┴───────┴─────┴─────┴──────────────┴────────┴────────┴───┴───┘\r\n\f\r\n"_cp, at,
                  "printout end");

    // Checklist: the districts worked per band, their sum is BEZ.
    at = FindFrom(lpt, "     ║  QUARNO CONTEST BEZIRKSKENNER CHECKLISTE  von      OE3ABCD          ║\r\n"_cp, at,
                  "checklist title");
    at = FindFrom(lpt, " │ AM │ Amstetten           (3)│ X │   ║ "_cp, at, "checklist row of AM");
    at = FindFrom(lpt,
                  "  Gesammt: " + RightAligned(std::to_string(total.bez), 3) + " Bezirke" + std::string(49, ' ') +
                      RightAligned(std::to_string(total.bez80), 2) + "  " +
                      RightAligned(std::to_string(total.bez40), 2) + "\r\n\f",
                  at, "checklist total");

    // Cover sheet: the data typed in the first run, the score of the log.
    at = FindFrom(lpt, "     ║    Q U A R N O - C O N T E S T   2026      40/80 m     TEMV         ║\r\n"_cp, at,
                  "cover title");
    at = FindFrom(lpt, "     │ Wertungsklasse: "_cp + RightAligned("MIX", 30) + std::string(22, ' ') + "│"_cp, at,
                  "cover class");
    at = FindFrom(lpt, "     │ Rufzeichen:     "_cp + RightAligned("OE3ABCD", 30), at, "cover call");
    at = FindFrom(lpt, "     │ Name:           "_cp + RightAligned("JüRGEN MüLLER"_cp, 30), at, "cover name");
    at = FindFrom(lpt, "     │ Adresse:        "_cp + RightAligned("HAUPTSTRAßE 12"_cp, 30), at, "cover street");
    at = FindFrom(lpt, "     │                 "_cp + RightAligned("2340 MöDLING"_cp, 30), at, "cover town");
    at = FindFrom(lpt, "     │ Station:        "_cp + RightAligned("FT-1000MP", 30) + RightAligned("100 W", 15), at,
                  "cover station");
    at = FindFrom(lpt, "     │ Summe der wertbaren QSO's     (QSO)"_cp + RightAligned(std::to_string(total.valid), 15),
                  at, "cover QSO");
    at = FindFrom(lpt, "     │ Bezirkskenner-Multiplikatoren (BEZ)"_cp + RightAligned(std::to_string(total.bez), 15),
                  at, "cover BEZ");
    at = FindFrom(lpt, "     │ Bundesländer-Multiplikatoren  (BLD)"_cp + RightAligned(std::to_string(total.bld), 15),
                  at, "cover BLD");
    at = FindFrom(lpt, "     │ SUMME: QSO x (BEZ + 2 x BLD)       "_cp + RightAligned(std::to_string(total.score), 15),
                  at, "cover score");
    at = FindFrom(lpt, "     │ "_cp + RightAligned("SCHöNER CONTEST, GUTE BEDINGUNGEN"_cp, 67) + " │\r\n"_cp, at,
                  "cover info line");
    // Online printing was switched off by the restart.
    EXPECT_EQ(lpt.find(PrintedRow(op.log.back(), int(op.log.size()))), std::string::npos);
  }

  // The figures the model gives, written out once as a check of the model.
  EXPECT_EQ(Count(asLogged, op.stateOf).score, 16 * (13 + 2 * 13));
  EXPECT_EQ(total.bez, 13);
  EXPECT_EQ(total.bld, 13);
  EXPECT_EQ(total.score, 17 * (13 + 2 * 13));
  EXPECT_EQ(ssb.score, 11 * (10 + 2 * 9));
  EXPECT_EQ(cw.score, 6 * (5 + 2 * 6));
}
