// The class evaluation killed at random moments and right before each of
// its file operations: each split log is absent, the old one or complete
// (every record of its mode, in log order; the scoring may have refreshed
// the state numbers of some), and the log itself is untouched.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "data/settings.h"
#include "post/class_eval.h"
#include "post/post_fixture.h"
#include "support/crash_harness.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

constexpr size_t kRec = data::kQsoRecordSize;
constexpr size_t kStateOffset = 68;

class ClassEvalCrashTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    data::Settings.ScoringClass = 3;
    // State 0 everywhere, as after a change of the district table: scoring
    // each split log writes the state numbers into it.
    const char* districts[] = {"WI", "AM", "IN", "EI", "KR"};
    for (int i = 0; i < 3000; ++i)
      log_.push_back(MakeQso("OE" + std::to_string(1 + i % 9) + "X" + std::to_string(i), districts[i % 5],
                             i % 3 ? "80m" : "40m", i % 4 ? "SSB" : "CW ", "12:00", 0));
    for (const auto& r : log_) (r.Mode.Str() == "SSB" ? unscoredSsb_ : unscoredCw_) += EncodeLog({r});
  }
  void Prepare(bool oldSplits) {
    OpenLog(log_);
    unlink("SSB-LOG.LOG");
    unlink("CW-LOG.LOG");
    if (oldSplits) {
      WriteLog("SSB-LOG.LOG", {log_[1]});
      WriteLog("CW-LOG.LOG", {log_[0]});
    }
  }
  static void EvaluateInChild() {
    hl::Install();
    hl::TypeText("x");  // closes the result screen
    MarkStart();
    RunResult r = RunScreen(post::EvaluateClass);
    ReportToParent(r.scriptEnded || r.runtimeError ? "failed" : "done");
  }

  // A complete split log: every record of its mode, each one either as the
  // split wrote it or as the scoring left it (state numbers only).
  static bool Complete(const std::string& now, const std::string& unscored, const std::string& scored) {
    if (now.size() != unscored.size() || scored.size() != unscored.size()) return false;
    for (size_t p = 0; p < now.size(); p += kRec) {
      std::string rec = now.substr(p, kRec);
      if (rec != unscored.substr(p, kRec) && rec != scored.substr(p, kRec)) return false;
    }
    return true;
  }
  void CheckSplit(const char* name, const std::string& old, const std::string& unscored, const std::string& scored,
                  const std::string& what) {
    bool there = Exists(name);
    std::string now = ReadFile(name);
    bool ok = (!there && old.empty()) || (there && !old.empty() && now == old) || (there && Complete(now, unscored, scored));
    EXPECT_TRUE(ok) << what << ": " << name << " holds " << now.size() << " bytes";
    partlyScored_ += there && now != scored && now != unscored && ok && now != old;
  }
  void CheckFiles(bool oldSplits, const std::string& what) {
    CheckSplit("SSB-LOG.LOG", oldSplits ? EncodeLog({log_[1]}) : "", unscoredSsb_, scoredSsb_, what);
    CheckSplit("CW-LOG.LOG", oldSplits ? EncodeLog({log_[0]}) : "", unscoredCw_, scoredCw_, what);
    EXPECT_EQ(ReadFile("NOCALL26.LOG"), EncodeLog(log_)) << what;
  }

  std::vector<QsoRecord> log_;
  std::string unscoredSsb_, unscoredCw_, scoredSsb_, scoredCw_;
  int partlyScored_ = 0;  // split logs left with only some states refreshed
};

TEST_F(ClassEvalCrashTest, KilledEvaluationLeavesSplitLogsAbsentOldOrComplete) {
  long fullUs = 0;
  int ops = 0;
  for (int i = 0; i < 3; ++i) {
    Prepare(true);
    ChildRun full = RunInChild(EvaluateInChild, -1, 0);
    ASSERT_TRUE(full.ranToEnd);
    ASSERT_EQ(CountReports(full, "done"), 1);
    if (i == 0 || full.runUs < fullUs) fullUs = full.runUs;
    ops = full.fileOps;
  }
  scoredSsb_ = ReadFile("SSB-LOG.LOG");
  scoredCw_ = ReadFile("CW-LOG.LOG");
  ASSERT_TRUE(Complete(scoredSsb_, unscoredSsb_, scoredSsb_));
  ASSERT_NE(scoredSsb_, unscoredSsb_);  // the scoring did write the states
  ASSERT_NE(scoredCw_, unscoredCw_);

  const int kSeeds = 100;
  KillDelays delays(fullUs, 63);
  int killed = 0, points = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    bool oldSplits = seed % 2 == 0;
    Prepare(oldSplits);
    long delay = delays.Next();
    ChildRun run = RunInChild(EvaluateInChild, delay);
    delays.Saw(run);
    killed += run.killed;
    ++points;
    CheckFiles(oldSplits, "seed " + std::to_string(seed) + ", killed after " + std::to_string(delay) + " us");
    if (HasFailure()) break;
  }
  for (bool oldSplits : {false, true})
    for (int k = 1; k <= ops; ++k) {
      Prepare(oldSplits);
      ChildRun run = RunInChild(EvaluateInChild, -1, k);
      EXPECT_TRUE(run.killed);
      ++points;
      CheckFiles(oldSplits, "killed before file operation " + std::to_string(k));
    }
  std::printf("[ figures  ] class evaluation: full run %ld us; %d kill points (%d at random, %d killed the run; "
              "%d before each file operation, with and without old split logs); %d split logs left with part of "
              "their states refreshed\n",
              fullUs, points, kSeeds, killed, 2 * ops, partlyScored_);
  EXPECT_GT(killed, kSeeds / 2);
}

}  // namespace
