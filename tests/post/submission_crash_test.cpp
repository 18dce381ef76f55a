// The submission killed at random moments and right before each of its
// file operations: the Cabrillo log and the ADIF 3 file are each the old
// file or the complete new one, never cut off, and the log is untouched.
#include <cstdio>
#include <string>
#include <vector>

#include "data/settings.h"
#include "post/post_fixture.h"
#include "post/submission.h"
#include "support/crash_harness.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

const char* const kCbr = "NOCALL26.CBR";
const char* const kAdi = "NOCALL26_ADIF3.adi";
// The old contents only need to differ from what a submission writes, since CheckFiles tells old
// from new by comparing whole files.
const std::string kOldCbr = "START-OF-LOG: 3.0\r\nold\r\nEND-OF-LOG:\r\n";
const std::string kOldAdi = "old ADIF 3\r\n<EOH>\r\n";

class SubmissionCrashTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    data::Settings.OwnCall = "OE1XYZ";
    data::Settings.OwnDistrict = "IN";
    data::Settings.Power = "100 W";
    const char* modes[] = {"SSB", "CW "};
    const char* bands[] = {"80m", "40m"};
    // The running index keeps the 3000 calls distinct, and four records in a row cover both bands
    // in both modes: 0 is SSB on 80m, 1 SSB on 40m, 2 CW on 80m, 3 CW on 40m.
    for (int i = 0; i < 3000; ++i)
      log_.push_back(MakeQso("OE" + std::to_string(1 + i % 9) + "X" + std::to_string(i), "WI", bands[i % 2],
                             modes[i / 2 % 2], "12:00", 1));
  }
  // Needed before each run, because the run before may already have replaced one or both old
  // files.
  void Prepare() {
    OpenLog(log_);
    WriteFile(kCbr, kOldCbr);
    WriteFile(kAdi, kOldAdi);
  }
  static void SubmitInChild() {
    hl::Install();
    // Both keys are queued before the screen runs, as nothing in the child can answer a window
    // later.
    hl::TypeKey(kit::key::kEnter);   // Enter in the check window
    hl::TypeText("x");  // closes the result window
    MarkStart();
    RunResult r = RunScreen(post::CreateSubmission);
    ReportToParent(r.scriptEnded || r.runtimeError ? "failed" : "done");
  }
  // Compares with newCbr_ and newAdi_, so a complete run must have filled them first. Each file is
  // judged alone: a new Cabrillo file beside an old ADIF 3 file passes.
  void CheckFiles(const std::string& what) {
    std::string cbr = ReadFile(kCbr), adi = ReadFile(kAdi);
    EXPECT_TRUE(cbr == kOldCbr || cbr == newCbr_) << what << ": Cabrillo file of " << cbr.size() << " bytes";
    EXPECT_TRUE(adi == kOldAdi || adi == newAdi_) << what << ": ADIF 3 file of " << adi.size() << " bytes";
    EXPECT_EQ(ReadFile("NOCALL26.LOG"), EncodeLog(log_)) << what;
    oldCbr_ += cbr == kOldCbr;
    oldAdi_ += adi == kOldAdi;
  }
  std::vector<QsoRecord> log_;
  std::string newCbr_, newAdi_;
  int oldCbr_ = 0, oldAdi_ = 0;
};

TEST_F(SubmissionCrashTest, KilledSubmissionLeavesEachFileOldOrComplete) {
  long fullUs = 0;
  int ops = 0;
  for (int i = 0; i < 3; ++i) {
    Prepare();
    ChildRun full = RunInChild(SubmitInChild, -1, 0);
    ASSERT_TRUE(full.ranToEnd);
    ASSERT_EQ(CountReports(full, "done"), 1);
    // Keeps the shortest of the three runs: 900, 700 and 800 us would give 700.
    if (i == 0 || full.runUs < fullUs) fullUs = full.runUs;
    ops = full.fileOps;
  }
  // Read here because the next Prepare overwrites both files with the old contents.
  newCbr_ = ReadFile(kCbr);
  newAdi_ = ReadFile(kAdi);
  // At least 70 and 150 bytes a record, so a stunted reference cannot make the comparisons pass.
  ASSERT_GT(newCbr_.size(), 3000u * 70);
  ASSERT_GT(newAdi_.size(), 3000u * 150);

  const int kSeeds = 100;
  bool eachFileOpKilled = false;
  int killed = KillAtRandomAndAtEachFileOp([&] { Prepare(); }, SubmitInChild, fullUs, ops, kSeeds, 6,
                                           [&](const std::string& what) {
                                             CheckFiles(what);
                                             return !HasFailure();
                                           },
                                           &eachFileOpKilled);
  EXPECT_TRUE(eachFileOpKilled);
  std::printf("[ figures  ] submission: full run %ld us; %d random kill points (%d killed the run) and %d before "
              "each file operation; the old Cabrillo file stayed %d times, the old ADIF 3 file %d times\n",
              fullUs, kSeeds, killed, ops, oldCbr_, oldAdi_);
  // With 100 seeds at least 51 must hit a running submission, otherwise the checks mostly saw
  // finished files.
  EXPECT_GT(killed, kSeeds / 2);
}

}  // namespace
