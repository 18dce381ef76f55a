// The program killed while QSOs are logged: the whole program runs in a
// child process from the main menu's F1, typing QSO after QSO, and is
// killed with SIGKILL at random moments, or right before each of its file
// operations. Every QSO whose logging had finished (the child reports it
// once the next call field waits for a key, after the log went to the
// disk) must be in the log exactly once, the earlier log untouched, and the
// log must take the next QSO at its right place. The recount at the
// screen's start, which writes state numbers into the log, is killed too.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "contest/district_table.h"
#include "data/qso_record.h"
#include "frame/startup.h"
#include "kit/console.h"
#include "kit/screen.h"
#include "support/crash_harness.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

using kit::key::kEnter;
const char* const kLog = "OE1XYZ26.LOG";
const char* const kSettings = "OE1XYZ\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n";
constexpr size_t kRec = data::kQsoRecordSize;

// The QSOs typed in a run: call after the "OE" the field opens with, and a
// district of the sample table.
struct TypedQso {
  std::string afterOE;
  std::string district;
  std::string StoredCall() const {
    std::string c = "OE" + afterOE;
    c.resize(13, ' ');
    return c;
  }
};

class LoggingCrashTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    UseSampleDistricts();
    contest::LoadDistrictTable();
    for (const auto& e : contest::DistrictTable.Entries) districts_.push_back(e);
    // An earlier part of the contest, each record with its district's
    // state, so that the recount at the screen's start writes back the
    // same bytes.
    for (int i = 0; i < 300; ++i) {
      const auto& d = districts_[size_t(i) % districts_.size()];
      earlier_.push_back(MakeQso("OE9P" + std::to_string(1000 + i), d.Code, i % 2 ? "40m" : "80m",
                                 i % 3 ? "SSB" : "CW ", "10:00", contest::StateNumber(d)));
    }
    earlierBytes_ = EncodeLog(earlier_);
    frame::ResetProgramState();
  }

  // The files as the contest left them before this run.
  void PrepareFiles() {
    WriteFile("QUARNOC.DAT", kSettings);
    WriteFile(kLog, earlierBytes_);
  }

  std::vector<TypedQso> Qsos(int n, int first = 0) const {
    std::vector<TypedQso> out;
    for (int i = first; i < first + n; ++i) {
      std::string letters = {char('A' + i / 676 % 26), char('A' + i / 26 % 26), char('A' + i % 26)};
      out.push_back({"1" + letters, districts_[size_t(i * 7) % districts_.size()].Code});
    }
    return out;
  }

  // The child: start-up, F1, then the QSOs; reports "qso <n>" as each one
  // is done.
  static void LogQsosInChild(const std::vector<TypedQso>& qsos) {
    hl::Install();
    hl::SetClock({2026, 3, 14, 14, 30, 15});
    kit::ResetConsole(0x07);
    hl::TypeScan(kit::key::kF1);
    hl::Then(MarkStart);
    for (size_t i = 0; i < qsos.size(); ++i) {
      hl::TypeText(qsos[i].afterOE);
      hl::TypeKey(kEnter);
      hl::TypeText(qsos[i].district);
      hl::TypeKey(kEnter);
      hl::Then([i] { ReportToParent("qso " + std::to_string(i + 1)); });
    }
    RunResult r = RunWholeProgram();
    if (!r.scriptEnded) ReportToParent("unexpected end");
  }

  // What a killed run left: the earlier log untouched, then the typed QSOs
  // in order, every finished one present, at most the one in progress
  // beyond them. Returns how many new QSOs the log holds.
  size_t CheckLog(const std::vector<TypedQso>& qsos, const ChildRun& run, const std::string& what) {
    const std::string bytes = ReadFile(kLog);
    const int finished = CountReports(run, "qso ");
    EXPECT_EQ(CountReports(run, "unexpected"), 0) << what;
    EXPECT_GE(bytes.size(), earlierBytes_.size()) << what;
    EXPECT_EQ(bytes.substr(0, earlierBytes_.size()), earlierBytes_) << what << ": the earlier log was changed";
    if (bytes.size() % kRec != 0) ++tails_;
    std::vector<QsoRecord> log = ReadLog(kLog);
    size_t added = log.size() >= earlier_.size() ? log.size() - earlier_.size() : 0;
    EXPECT_GE(added, size_t(finished)) << what << ": a finished QSO is missing";
    EXPECT_LE(added, size_t(finished) + 1) << what << ": more QSOs than were typed";
    for (size_t i = 0; i < added && i < qsos.size(); ++i) {
      const QsoRecord& q = log[earlier_.size() + i];
      EXPECT_EQ(q.Call.Str(), qsos[i].StoredCall()) << what << ": new QSO " << i + 1;
      EXPECT_EQ(q.District.Str(), qsos[i].district) << what << ": new QSO " << i + 1;
      EXPECT_EQ(q.Band.Str(), "80m") << what;
      EXPECT_EQ(q.Time.Str(), "12:30") << what;
    }
    EXPECT_EQ(ReadFile("QUARNOC.DAT"), kSettings) << what;
    return added;
  }

  // The program started again on what the killed run left logs one more
  // QSO, right after the ones that were kept (a cut-off record at the end is
  // overwritten).
  void CheckNextStart(size_t added, const std::string& what) {
    hl::Install();
    hl::SetClock({2026, 3, 14, 15, 0, 0});
    kit::ResetConsole(0x07);
    TypedQso next{"9ZZZ", "WI"};
    hl::TypeScan(kit::key::kF1);
    hl::TypeText(next.afterOE);
    hl::TypeKey(kEnter);
    hl::TypeText(next.district);
    hl::TypeKey(kEnter);
    RunResult r = RunWholeProgram();
    EXPECT_TRUE(r.scriptEnded) << what;
    frame::ResetProgramState();
    std::vector<QsoRecord> log = ReadLog(kLog);
    EXPECT_EQ(ReadFile(kLog).size(), (earlier_.size() + added + 1) * kRec) << what;
    ASSERT_EQ(log.size(), earlier_.size() + added + 1) << what;
    EXPECT_EQ(log.back().Call.Str(), next.StoredCall()) << what;
  }

  std::vector<contest::DistrictEntry> districts_;
  std::vector<QsoRecord> earlier_;
  std::string earlierBytes_;
  int tails_ = 0;  // killed runs that left a cut-off record at the end
};

TEST_F(LoggingCrashTest, KilledAtRandomMomentsWhileLoggingLosesNoFinishedQso) {
  const std::vector<TypedQso> qsos = Qsos(12);
  long fullUs = 0;
  for (int i = 0; i < 5; ++i) {
    PrepareFiles();
    ChildRun full = RunInChild([&] { LogQsosInChild(qsos); }, -1);
    ASSERT_TRUE(full.ranToEnd);
    ASSERT_EQ(CountReports(full, "qso "), 12);
    CheckLog(qsos, full, "unkilled run");
    if (i == 0 || full.runUs < fullUs) fullUs = full.runUs;
  }

  const int kSeeds = 300;
  KillDelays delays(fullUs, 20260314);
  int killed = 0, inFlight = 0;
  std::vector<int> finishedAtKill(qsos.size() + 1, 0);
  for (int seed = 1; seed <= kSeeds; ++seed) {
    PrepareFiles();
    long delay = delays.Next();
    ChildRun run = RunInChild([&] { LogQsosInChild(qsos); }, delay);
    delays.Saw(run);
    std::string what = "seed " + std::to_string(seed) + ", killed after " + std::to_string(delay) + " us";
    killed += run.killed;
    size_t added = CheckLog(qsos, run, what);
    finishedAtKill[size_t(CountReports(run, "qso "))]++;
    inFlight += added > size_t(CountReports(run, "qso "));
    CheckNextStart(added, what);
    if (HasFailure()) break;
  }
  std::printf("[ figures  ] logging: unkilled run of 12 QSOs %ld us; %d kill points, %d of them killed the run, "
              "%d left a cut-off record, %d the QSO in progress complete\n",
              fullUs, kSeeds, killed, tails_, inFlight);
  std::printf("[ figures  ] finished QSOs at the kill:");
  for (size_t n = 0; n < finishedAtKill.size(); ++n) std::printf(" %zu:%d", n, finishedAtKill[n]);
  std::printf("\n");
  EXPECT_GT(killed, kSeeds / 2);
}

TEST_F(LoggingCrashTest, KilledBeforeEachFileOperationLosesNoFinishedQso) {
  const std::vector<TypedQso> qsos = Qsos(3, 100);
  PrepareFiles();
  ChildRun full = RunInChild([&] { LogQsosInChild(qsos); }, -1, 0);
  ASSERT_TRUE(full.ranToEnd);
  ASSERT_EQ(CountReports(full, "qso "), 3);
  const int ops = full.fileOps;
  ASSERT_GT(ops, 10);
  for (int k = 1; k <= ops; ++k) {
    PrepareFiles();
    ChildRun run = RunInChild([&] { LogQsosInChild(qsos); }, -1, k);
    std::string what = "killed before file operation " + std::to_string(k) + " of " + std::to_string(ops);
    EXPECT_TRUE(run.killed) << what;
    size_t added = CheckLog(qsos, run, what);
    CheckNextStart(added, what);
    if (HasFailure()) break;
  }
  std::printf("[ figures  ] logging: 3 QSOs killed before each of their %d file operations\n", ops);
}

TEST_F(LoggingCrashTest, KilledWhileTheScreenRecountsTheStatesLeavesEveryRecordWhole) {
  // A log whose state numbers are all 0 (the district table changed): the
  // screen's start writes each record's state back into the log.
  std::vector<QsoRecord> stale;
  for (int i = 0; i < 3000; ++i) {
    const auto& d = districts_[size_t(i) % districts_.size()];
    stale.push_back(MakeQso("OE8S" + std::to_string(i), d.Code, i % 2 ? "40m" : "80m", "SSB", "10:00", 0));
  }
  const std::string staleBytes = EncodeLog(stale);
  auto prepare = [&] {
    WriteFile("QUARNOC.DAT", kSettings);
    WriteFile(kLog, staleBytes);
  };
  auto child = [] {
    hl::Install();
    hl::SetClock({2026, 3, 14, 14, 30, 15});
    kit::ResetConsole(0x07);
    hl::Then(MarkStart);
    hl::TypeScan(kit::key::kF1);
    hl::Then([] { ReportToParent("screen"); });
    RunWholeProgram();
  };
  prepare();
  ChildRun full = RunInChild(child, -1);
  ASSERT_TRUE(full.ranToEnd);
  ASSERT_EQ(CountReports(full, "screen"), 1);
  const std::string refreshed = ReadFile(kLog);
  ASSERT_NE(refreshed, staleBytes);

  KillDelays delays(full.runUs, 99);
  int points = 0, mixed = 0;
  for (int seed = 1; seed <= 100; ++seed) {
    prepare();
    long delay = delays.Next();
    ChildRun run = RunInChild(child, delay);
    delays.Saw(run);
    ++points;
    std::string what = "seed " + std::to_string(seed) + ", killed after " + std::to_string(delay) + " us";
    std::string now = ReadFile(kLog);
    ASSERT_EQ(now.size(), staleBytes.size()) << what;
    int fresh = 0;
    for (size_t p = 0; p < stale.size(); ++p) {
      std::string rec = now.substr(p * kRec, kRec);
      bool asBefore = rec == staleBytes.substr(p * kRec, kRec);
      bool asAfter = rec == refreshed.substr(p * kRec, kRec);
      EXPECT_TRUE(asBefore || asAfter) << what << ": record " << p + 1;
      fresh += asAfter && !asBefore;
      if (HasFailure()) return;
    }
    mixed += fresh > 0 && now != refreshed;
  }
  std::printf("[ figures  ] recount at the screen's start: %d kill points over %ld us, %d left the states partly "
              "refreshed\n",
              points, full.runUs, mixed);
}

}  // namespace
