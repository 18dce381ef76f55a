// The regular end killed on its way (closing the log, writing the
// settings): the settings file is the old one or the complete new one, and
// the log keeps every QSO.
#include <cstdio>
#include <random>
#include <string>

#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/startup.h"
#include "support/crash_harness.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

// Kills the program at many moments of its regular end and checks what is left on disk. Prepare
// restores the starting files, then RunInChild runs EndInChild in a child that is killed after a
// delay or before a given file operation. A first undisturbed run must come before the others: it
// supplies the new settings, the running time and the number of file operations that the kill
// points are based on.
const char* const kLog = "OE1XYZ26.LOG";
const char* const kOldSettings = "OE1XYZ\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n";

class ExitCrashTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    UseSampleDistricts();
    log_ = EncodeLog({MakeQso("OE9AAA", "WI", "80m", "SSB", "10:00", 1),
                      MakeQso("OE9BBB", "AM", "40m", "CW ", "10:01", 3)});
  }
  void Prepare() {
    WriteFile("QUARNOC.DAT", kOldSettings);
    WriteFile(kLog, log_);
    // A killed run can leave this file behind; the next one must not start with it.
    unlink("QUARNOC.DAT.new");
  }
  // The child: start-up, the own name changed in memory, then Alt-X.
  static void EndInChild() {
    hl::Install();
    hl::SetClock({2026, 3, 14, 14, 30, 15});
    hl::Then([] {
      // Changed in memory only, after start-up, so the file gets the new name only when the end
      // writes the settings.
      data::Settings.OpName = "Anna Berger";
      MarkStart();
    });
    hl::TypeScan(kit::key::kAltX);
    RunResult r = RunWholeProgram();
    ReportToParent(r.exited ? "ended" : "failed");
  }
  std::string log_;
};

TEST_F(ExitCrashTest, KilledEndLeavesTheOldOrTheNewSettingsAndTheWholeLog) {
  Prepare();
  ChildRun full = RunInChild(EndInChild, -1, 0);
  ASSERT_TRUE(full.ranToEnd);
  ASSERT_EQ(CountReports(full, "ended"), 1);
  const std::string newSettings = ReadFile("QUARNOC.DAT");
  ASSERT_EQ(newSettings, "OE1XYZ\r\nAnna Berger\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n");
  const long fullUs = full.runUs;
  const int ops = full.fileOps;

  int oldSeen = 0, newSeen = 0, points = 0;
  auto check = [&](const std::string& what) {
    // Whole contents are compared, so an empty or half-written file matches neither version.
    std::string now = ReadFile("QUARNOC.DAT");
    EXPECT_TRUE(now == kOldSettings || now == newSettings) << what << ": " << now.size() << " bytes";
    EXPECT_EQ(ReadFile(kLog), log_) << what;
    oldSeen += now == kOldSettings;
    newSeen += now == newSettings;
    ++points;
  };
  KillDelays delays(fullUs, 1);
  for (int seed = 1; seed <= 50; ++seed) {
    Prepare();
    long delay = delays.Next();
    delays.Saw(RunInChild(EndInChild, delay));
    check("seed " + std::to_string(seed) + ", killed after " + std::to_string(delay) + " us");
  }
  for (int k = 1; k <= ops; ++k) {
    Prepare();
    ChildRun run = RunInChild(EndInChild, -1, k);
    // k stays within the operations counted in the full run, so the kill must happen; the timed
    // runs above do not demand one.
    EXPECT_TRUE(run.killed);
    check("killed before file operation " + std::to_string(k));
  }
  std::printf("[ figures  ] end of the program: full run %ld us, %d kill points (%d before each file operation); "
              "old settings %d times, new %d times\n",
              fullUs, points, ops, oldSeen, newSeen);
}

}  // namespace
