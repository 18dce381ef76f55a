// The contest screen with its call index against the same screen reading
// the whole log for every check: a random contest on a prepared log
// (repeats, area and portable suffixes, band and mode changes, official
// stations, unknown districts, the log changed behind the screen's back)
// must give the same screen cells, log bytes, statistics and tones after
// every QSO attempt.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <unordered_map>
#include <string>
#include <vector>

#include "callinfo/callinfo_file.h"
#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/exchange_entry.h"
#include "contest/stats.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/startup.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

using kit::key::kEnter;
const char* const kLog = "NOCALL26.LOG";

// Stations as typed; some are the same station as another (area suffix),
// some are not (portable), some are official stations, one needs Home
// because it does not begin with the "OE" the call field opens with.
const std::vector<std::string> kTypedCalls = {
    "OE1ABC", "OE1ABC/3", "OE1ABC/P", "OE3XYZ", "OE3XYZ/9", "OEC12", "OEH1", "OEY99", "OE2KLM",
    "OE5QRS", "OE9ABCDEFGHI", "OE6TU", "OE7VW/M", "OE8NOP", "OE4AA", "DL1ABC", "OEP77", "OEZ10",
};
// The prepared log holds districts of the states 1 to 5 only, so that the
// contest adds the stars of the others.
const std::vector<std::string> kPreparedDistricts = {"IN", "AM", "KR", "GR", "SL", "OE", "TA"};
const std::vector<std::string> kValidDistricts = {"IN", "AM", "KR", "GR", "SL", "BL", "FD", "WE", "OE", "TA"};
const std::vector<std::string> kUnknownDistricts = {"XX", "ZQ", "Q1"};
const char* const kBands[] = {"80m", "40m", "30m"};

// Per record of the log, what the script's planning needs to know.
struct Worked {
  std::string key;       // station key of the call
  std::string band;
  bool ssb;
  std::string district;
};

// What the screen looks like and what it left after one attempt.
struct Snapshot {
  std::string cells;     // characters and attributes of all 25 rows
  std::string logBytes;
  std::string stats;
  size_t tones = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
  Snapshot s;
  for (int row = 1; row <= 25; ++row) {
    s.cells += hl::RowText(row);
    for (int col = 1; col <= 80; ++col) s.cells += char(hl::AttrAt(col, row));
  }
  s.logBytes = ReadFile(kLog);
  const auto& st = contest::Stats;
  s.stats = std::to_string(st.DupeCount) + " " + std::to_string(st.ValidQsoCount) + " " +
            std::to_string(st.StateMultCount) + " " + std::to_string(st.DistrictMultCount) + " " +
            std::to_string(st.Score) + " ";
  for (int i = 1; i <= 9; ++i) s.stats += char('0' + st.StateWorked80[i] + 2 * st.StateWorked40[i]);
  for (int i = 0; i < 26; ++i) s.stats += char('0' + st.OfficialWorked80[i] + 2 * st.OfficialWorked30[i]);
  s.tones = hl::Tones().size();
  return s;
}

std::string KeyOf(const std::string& call) {
  std::string padded = call;
  padded.resize(13, ' ');
  return callinfo::CallKey(padded);
}

// The prepared log: a few hundred QSOs of the same stations (and others),
// some marked Dupe, some with districts the table does not hold, some
// with a stored call shorter than the field or a damaged length byte.
std::vector<QsoRecord> PreparedLog(std::mt19937& rng) {
  std::vector<std::string> calls = kTypedCalls;
  calls.insert(calls.end(), {"OE1ABC/1", "OE9ABCDEFGHIJ", "OEC1", "OE3XYZ/P", "HB9ZZ", "OE2KLM/2"});
  std::vector<std::string> others;
  for (int i = 0; i < 300; ++i)
    others.push_back("OE" + std::to_string(1 + i % 9) + "R" + char('A' + i % 26) + char('A' + i / 26));
  std::vector<QsoRecord> log;
  for (int i = 0; i < 400; ++i) {
    const std::string& call = rng() % 4 == 0 ? calls[rng() % calls.size()] : others[rng() % others.size()];
    std::string district = rng() % 10 == 0 ? kUnknownDistricts[rng() % kUnknownDistricts.size()]
                                           : kPreparedDistricts[rng() % kPreparedDistricts.size()];
    QsoRecord r = MakeQso(call, district, kBands[rng() % 3], rng() % 2 ? "SSB" : "CW ", "10:00", int(rng() % 6),
                          rng() % 15 == 0);
    if (i % 37 == 0) r.Call.Set(call);  // stored without its blanks
    if (i % 53 == 0) r.Call.Length = 40;  // damaged: read as the whole field
    log.push_back(r);
  }
  return log;
}

// A station file for a few of the stations, so that the district is
// sometimes filled from it.
std::string CallInfoBytes() {
  std::string out;
  for (auto [call, district] : {std::pair{"OE6TU", "GR"}, std::pair{"OE8NOP", "XX"}, std::pair{"OEZ10", "SL"}}) {
    callinfo::CallInfoRecord r;
    std::string padded = call;
    padded.resize(13, ' ');
    r.Call.Set(padded);
    r.District.Set(district);
    r.Name.Set("Name");
    r.Year.Set("25");
    uint8_t bytes[callinfo::kCallInfoRecordSize];
    callinfo::EncodeCallInfo(r, bytes);
    out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  return out;
}

// What the script is expected to have made the screen do.
struct Plan {
  int attempts = 0;
  int logged = 0;
  int refusedAtCall = 0;      // duplicates found after the call
  int refusedAtDistrict = 0;  // duplicates found after a band or mode change in the district field
  int unknownDistricts = 0;
  int changesBehind = 0;      // the log changed by someone else
};

// Writes the script of a random contest and a snapshot after every
// attempt. The program's answers are foreseen from the log as planned, so
// that every key lands in the field it is meant for.
class Contest {
 public:
  Contest(std::vector<Worked> log, std::vector<Snapshot>& shots) : log_(std::move(log)), shots_(shots) {}

  Plan Write(unsigned seed, int attempts) {
    std::mt19937 rng(seed);
    for (int i = 0; i < attempts; ++i) {
      if (i == attempts / 3) AppendBehindTheScreen(rng);
      if (i == 2 * attempts / 3) CutLastBehindTheScreen();
      Attempt(rng);
      hl::Then([this] { shots_.push_back(Take()); });
      ++plan_.attempts;
    }
    return plan_;
  }

 private:
  bool Dupe(const std::string& key) const {
    for (const Worked& w : log_)
      if (w.key == key && w.band == band_ && w.ssb == ssb_) return true;
    return false;
  }
  std::string Prefill(const std::string& key, const std::string& call) const {
    std::string d;
    for (const Worked& w : log_)
      if (w.key == key) d = w.district;
    if (!d.empty()) return d;
    if (call == "OE6TU") return "GR";
    if (call == "OE8NOP") return "XX";
    if (call == "OEZ10") return "SL";
    return "";
  }
  void MaybeChangeBandOrMode(std::mt19937& rng, int percent) {
    if (int(rng() % 100) < percent) {
      hl::TypeScan(kit::key::kF1);
      band_ = band_ == "80m" ? "40m" : band_ == "40m" ? "30m" : "80m";
    }
    if (int(rng() % 100) < percent / 2) {
      hl::TypeScan(kit::key::kF2);
      ssb_ = !ssb_;
    }
  }
  static bool Known(const std::string& d) {
    for (const auto& v : kValidDistricts)
      if (v == d) return true;
    return false;
  }

  // The call into the field that offers "OE", then Enter.
  static void TypeCall(const std::string& call) {
    if (call.rfind("OE", 0) == 0) {
      hl::TypeText(call.substr(2));
    } else {
      hl::TypeScan(kit::key::kHome);
      hl::TypeText(call);
    }
    hl::TypeKey(kEnter);
  }

  // One QSO attempt, from the call field that offers "OE".
  void Attempt(std::mt19937& rng) {
    MaybeChangeBandOrMode(rng, 20);
    // Recent stations come back often, as in a contest, and new ones call.
    const unsigned pick = rng() % 10;
    const std::string call = pick < 3 && !typed_.empty() ? typed_[rng() % typed_.size()]
                             : pick < 6 ? kTypedCalls[rng() % kTypedCalls.size()]
                                        : "OE" + std::to_string(1 + rng() % 9) + "N" + char('A' + rng() % 26) +
                                              char('A' + rng() % 26);
    typed_.push_back(call);
    TypeCall(call);
    const std::string key = KeyOf(call);
    if (Dupe(key)) {
      hl::TypeKey('x');  // closes the window with the earlier QSO
      ++plan_.refusedAtCall;
      return;
    }
    const std::string offered = Prefill(key, call);
    std::string district = offered;
    if (offered.empty() || rng() % 10 < 7) {
      district = rng() % 6 == 0 ? kUnknownDistricts[rng() % kUnknownDistricts.size()]
                                : kValidDistricts[rng() % kValidDistricts.size()];
      hl::TypeScan(kit::key::kHome);
      hl::TypeText(district);
    }
    MaybeChangeBandOrMode(rng, 25);
    hl::TypeKey(kEnter);
    if (Dupe(key)) {
      hl::TypeKey('x');
      ++plan_.refusedAtDistrict;
      return;
    }
    if (!Known(district)) {
      ++plan_.unknownDistricts;
      district = kValidDistricts[rng() % kValidDistricts.size()];
      hl::TypeScan(kit::key::kHome);
      hl::TypeText(district);
      hl::TypeKey(kEnter);
    }
    log_.push_back({key, band_, ssb_, district});
    ++plan_.logged;
  }

  // Another QSO of the station typed next, on the band and mode it will be
  // typed on, written into the log by someone else: only a check that reads
  // the log again can refuse it.
  void AppendBehindTheScreen(std::mt19937& rng) {
    const std::string call = kTypedCalls[rng() % kTypedCalls.size()];
    const QsoRecord r = MakeQso(call, "KR", band_, ssb_ ? "SSB" : "CW ", "11:11", 4);
    hl::Then([r] {
      std::ofstream out(kLog, std::ios::binary | std::ios::app);
      out << EncodeLog({r});
    });
    log_.push_back({KeyOf(call), band_, ssb_, "KR"});
    TypeCall(call);
    hl::TypeKey('x');
    typed_.push_back(call);
    ++plan_.refusedAtCall;
    ++plan_.changesBehind;
    hl::Then([this] { shots_.push_back(Take()); });
  }

  void CutLastBehindTheScreen() {
    hl::Then([] {
      std::string bytes = ReadFile(kLog);
      WriteFile(kLog, bytes.substr(0, bytes.size() - data::kQsoRecordSize));
    });
    log_.pop_back();
    ++plan_.changesBehind;
  }

  std::vector<Worked> log_;
  std::vector<std::string> typed_;
  std::string band_ = "80m";
  bool ssb_ = true;
  Plan plan_;
  std::vector<Snapshot>& shots_;
};

class CallIndexTest : public ProgramTest {
 protected:
  // One run of the contest screen on the prepared log; the index on or off.
  Plan Run(bool indexed, unsigned seed, std::vector<Snapshot>& shots, RunResult& result) {
    frame::ResetProgramState();
    hl::Install();
    kit::ResetConsole(0x07);
    kit::InitScreenKit();
    hl::SetClock({2026, 3, 14, 14, 30, 15});
    UseSampleDistricts();
    std::mt19937 rng(seed);
    const std::vector<QsoRecord> prepared = PreparedLog(rng);
    WriteLog(kLog, prepared);
    WriteFile(callinfo::kCallInfoFileName, CallInfoBytes());
    data::Settings.OwnDistrict = "WI";
    data::Log.LogFileName = kLog;
    frame::OpenLogFile();
    contest::LoadDistrictTable();
    contest::Exchange.Index.Enabled = indexed;

    std::vector<Worked> worked;
    for (const QsoRecord& r : prepared) worked.push_back({KeyOf(r.Call.Str()), r.Band.Str(), r.Mode.Str() == "SSB",
                                                          r.District.Str()});
    Contest contest(worked, shots);
    const Plan plan = contest.Write(seed, 120);
    result = RunScreen([] { contest::ContestScreen(); });
    return plan;
  }
};

}  // namespace

TEST_F(CallIndexTest, AContestWithTheIndexLooksExactlyLikeOneReadingTheWholeLog) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<Snapshot> indexed, whole;
    RunResult a, b;
    const Plan plan = Run(true, seed, indexed, a);
    // The index was in use to the end: rebuilt after the changes behind
    // the screen's back, extended by every QSO since.
    const auto& ix = contest::Exchange.Index;
    EXPECT_TRUE(ix.Built);
    EXPECT_EQ(ix.Records, data::LogRecordCount());
    EXPECT_EQ(ix.Links.size(), size_t(ix.Records));
    Run(false, seed, whole, b);
    EXPECT_FALSE(contest::Exchange.Index.Built);

    ASSERT_TRUE(a.scriptEnded && b.scriptEnded);
    std::printf("[ figures  ] seed %u: %d attempts, %d logged, %d refused after the call, %d after the district, "
                "%d unknown districts\n",
                seed, plan.attempts, plan.logged, plan.refusedAtCall, plan.refusedAtDistrict, plan.unknownDistricts);
    // Every path was taken, so the comparison covers them.
    EXPECT_GT(plan.logged, 30);
    EXPECT_GT(plan.refusedAtCall, 5);
    EXPECT_GT(plan.refusedAtDistrict, 0);
    EXPECT_GT(plan.unknownDistricts, 3);
    EXPECT_EQ(plan.changesBehind, 2);
    const size_t expectedShots = size_t(plan.attempts + 1);
    ASSERT_EQ(indexed.size(), expectedShots);
    ASSERT_EQ(whole.size(), expectedShots);
    EXPECT_EQ(whole.back().logBytes.size(), size_t(400 - 1 + 1 + plan.logged) * data::kQsoRecordSize);
    for (size_t i = 0; i < expectedShots; ++i) {
      SCOPED_TRACE("after attempt " + std::to_string(i + 1));
      EXPECT_EQ(indexed[i].stats, whole[i].stats);
      EXPECT_EQ(indexed[i].tones, whole[i].tones);
      EXPECT_TRUE(indexed[i].logBytes == whole[i].logBytes);
      EXPECT_TRUE(indexed[i].cells == whole[i].cells);
      if (HasFailure()) return;
    }
  }
}

// Two station keys of one hash, and chains that grow past their planned
// length as QSOs are added one by one (the buckets doubled on the way):
// the index finds for every station what a reading of the whole log finds.
TEST_F(CallIndexTest, KeysOfOneHashAndChainsPastTheirPlannedLengthAreToldApart) {
  // A pair of keys of the same hash, by the birthday search.
  std::unordered_map<uint32_t, std::string> seen;
  std::string first, second;
  for (uint32_t i = 0; first.empty(); ++i) {
    std::string call = "OE";
    for (uint32_t v = i; call.size() < 12; v /= 26) {
      call += char('A' + v % 26);
      if (v < 26) break;
    }
    const uint32_t h = callinfo::StationKeyHash(call);
    auto [it, added] = seen.emplace(h, call);
    if (!added && it->second != call) first = it->second, second = call;
  }
  ASSERT_EQ(callinfo::StationKeyHash(first), callinfo::StationKeyHash(second));

  std::mt19937 rng(5);
  std::vector<std::string> stations = {first, second};
  for (int i = 0; i < 800; ++i) stations.push_back("OE" + std::to_string(1 + i % 9) + char('A' + i % 26) + char('A' + i / 26 % 26));
  std::vector<QsoRecord> log;
  const char* bands[] = {"80m", "40m", "30m"};
  for (int q = 0; q < 20000; ++q) {
    const std::string& call = q < 6 ? stations[size_t(q % 2)] : stations[rng() % stations.size()];
    log.push_back(MakeQso(call, "IN", bands[rng() % 3], rng() % 2 ? "SSB" : "CW ", "12:00"));
  }
  OpenTestLog(kLog, log);
  contest::Entry = contest::EntryState{};
  contest::Exchange.Index.Enabled = true;
  // The index of the first hundred records, then every later one added.
  contest::ClearCallIndex();
  const std::string bytes = ReadFile(kLog);
  for (uint32_t q = 0; q < 100; ++q) contest::IndexCall(q, reinterpret_cast<const uint8_t*>(bytes.data()) + q * 71);
  contest::FinishCallIndex(100);
  const size_t plannedBuckets = contest::Exchange.Index.Newest.size();
  for (size_t q = 100; q < log.size(); ++q) contest::AddToCallIndex(log[q]);
  ASSERT_TRUE(contest::CallIndexHolds(uint32_t(log.size())));
  EXPECT_GT(contest::Exchange.Index.Newest.size(), plannedBuckets);

  std::vector<std::string> checked = {first, second};
  for (int i = 0; i < 120; ++i) checked.push_back(stations[rng() % stations.size()]);
  checked.push_back("OE9NEVER");
  auto checkAll = [&] {
    for (const std::string& call : checked) {
      SCOPED_TRACE(call);
      std::string padded = call;
      padded.resize(13, ' ');
      contest::Exchange.Index.Enabled = true;
      const contest::EarlierQsos indexed = contest::FindEarlierQsos(padded);
      contest::Exchange.Index.Enabled = false;
      const contest::EarlierQsos whole = contest::FindEarlierQsos(padded);
      contest::Exchange.Index.Enabled = true;
      ASSERT_EQ(indexed.Qsos.size(), whole.Qsos.size());
      for (size_t i = 0; i < whole.Qsos.size(); ++i) {
        EXPECT_EQ(indexed.Qsos[i].Band, whole.Qsos[i].Band);
        EXPECT_EQ(indexed.Qsos[i].Ssb, whole.Qsos[i].Ssb);
        EXPECT_EQ(indexed.Qsos[i].Dupe, whole.Qsos[i].Dupe);
      }
      EXPECT_EQ(indexed.FirstDupe, whole.FirstDupe);
      EXPECT_EQ(indexed.District, whole.District);
    }
  };
  checkAll();
  // The whole log indexed in one rebuild planned for none: the buckets
  // grow once the rebuild is through, and the index finds the same.
  contest::ClearCallIndex();
  const size_t unplannedBuckets = contest::Exchange.Index.Newest.size();
  for (uint32_t q = 0; q < log.size(); ++q) contest::IndexCall(q, reinterpret_cast<const uint8_t*>(bytes.data()) + q * 71);
  contest::FinishCallIndex(uint32_t(log.size()));
  ASSERT_TRUE(contest::CallIndexHolds(uint32_t(log.size())));
  EXPECT_GT(contest::Exchange.Index.Newest.size(), unplannedBuckets);
  checkAll();
  // Each of the pair found its own QSOs only.
  for (const std::string& call : {first, second}) {
    const size_t own = size_t(std::count_if(log.begin(), log.end(), [&](const QsoRecord& r) {
      return r.Call.Str() == call + std::string(13 - call.size(), ' ');
    }));
    EXPECT_GE(own, 3u);
    EXPECT_EQ(contest::FindEarlierQsos(call + std::string(13 - call.size(), ' ')).Qsos.size(), own);
  }
}
