// The export killed at random moments and right before each of its file
// operations: the ADIF file and the text list are each the old file or the
// complete new one, never cut off, and the log is untouched.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "data/settings.h"
#include "post/export.h"
#include "post/post_fixture.h"
#include "support/crash_harness.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

const char* const kAdif = "NOCALL26.ADI";
const char* const kText = "NOCALL26.TXT";
const std::string kOldAdif = "old ADIF export\r\n";
const std::string kOldText = "old text list\r\n";

class ExportCrashTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    data::Settings.Power = "100 W";
    const char* modes[] = {"SSB", "CW "};
    const char* bands[] = {"80m", "40m"};
    for (int i = 0; i < 3000; ++i)
      log_.push_back(MakeQso("OE" + std::to_string(1 + i % 9) + "X" + std::to_string(i), "WI", bands[i % 2],
                             modes[i / 2 % 2], "12:00", 1));
  }
  // The log and the exports of an earlier run.
  void Prepare() {
    OpenLog(log_);
    WriteFile(kAdif, kOldAdif);
    WriteFile(kText, kOldText);
  }
  static void ExportInChild() {
    hl::Install();
    hl::TypeText("x");  // closes the result window
    MarkStart();
    RunResult r = RunScreen(post::ExportLog);
    ReportToParent(r.scriptEnded || r.runtimeError ? "failed" : "done");
  }
  // Each output is the old file or the complete new one; the log is as it was.
  void CheckFiles(const std::string& what) {
    std::string adif = ReadFile(kAdif), text = ReadFile(kText);
    EXPECT_TRUE(adif == kOldAdif || adif == newAdif_) << what << ": ADIF file of " << adif.size() << " bytes";
    EXPECT_TRUE(text == kOldText || text == newText_) << what << ": text list of " << text.size() << " bytes";
    EXPECT_EQ(ReadFile("NOCALL26.LOG"), EncodeLog(log_)) << what;
    oldAdif_ += adif == kOldAdif;
    oldText_ += text == kOldText;
  }
  std::vector<QsoRecord> log_;
  std::string newAdif_, newText_;
  int oldAdif_ = 0, oldText_ = 0;  // killed runs that left the old file
};

TEST_F(ExportCrashTest, KilledExportLeavesEachFileOldOrComplete) {
  long fullUs = 0;
  int ops = 0;
  for (int i = 0; i < 3; ++i) {
    Prepare();
    ChildRun full = RunInChild(ExportInChild, -1, 0);
    ASSERT_TRUE(full.ranToEnd);
    ASSERT_EQ(CountReports(full, "done"), 1);
    if (i == 0 || full.runUs < fullUs) fullUs = full.runUs;
    ops = full.fileOps;
  }
  newAdif_ = ReadFile(kAdif);
  newText_ = ReadFile(kText);
  ASSERT_EQ(newText_.size() > 3000u * 40, true);
  ASSERT_NE(newAdif_, kOldAdif);

  const int kSeeds = 100;
  bool eachFileOpKilled = false;
  int killed = KillAtRandomAndAtEachFileOp([&] { Prepare(); }, ExportInChild, fullUs, ops, kSeeds, 6,
                                           [&](const std::string& what) {
                                             CheckFiles(what);
                                             return !HasFailure();
                                           },
                                           &eachFileOpKilled);
  EXPECT_TRUE(eachFileOpKilled);
  std::printf("[ figures  ] export: full run %ld us; %d random kill points (%d killed the run) and %d before each "
              "file operation; the old ADIF file stayed %d times, the old text list %d times\n",
              fullUs, kSeeds, killed, ops, oldAdif_, oldText_);
  EXPECT_GT(killed, kSeeds / 2);
}

}  // namespace
