// A sort or a deletion killed at a random moment, or right before any of its
// file operations: the log on disk is then the old one or the new one,
// every record in it exactly once, and the program can go on with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "logedit/delete_entry.h"
#include "logedit/sort_log.h"
#include "logedit_fixture.h"
#include "support/crash_harness.h"

using namespace logedit_test;
using namespace testing_support;

namespace {

class InterruptedRewriteTest : public LogEditTest {
 protected:
  // Opens the log in the child and runs op from its start mark.
  static std::function<void()> InChild(void (*op)()) {
    return [op] {
      MarkStart();
      op();
      ReportToParent("done");
    };
  }

  // The log left behind is `before` or `after`; the next deletion on it
  // works (the log is usable, a leftover quarno.tmp in the way or not).
  void CheckLeftLog(const std::string& before, const std::string& after, const std::string& what,
                    int* oldSeen, int* newSeen) {
    std::string now = ReadFile(kLogName);
    EXPECT_TRUE(now == before || now == after) << what << " left " << now.size() << " bytes";
    *oldSeen += now == before;
    *newSeen += now == after;
    if (now != before && now != after) return;
    if (kit::IsOpen(data::Log.LogFile)) kit::CloseRecordFile(data::Log.LogFile);
    kit::OpenRecordFile(data::Log.LogFile, kLogName, data::kQsoRecordSize);
    ASSERT_EQ(kit::TakeIoResult(), 0) << what;
    int count = int(now.size() / data::kQsoRecordSize);
    if (count == 0) return;
    EXPECT_EQ(logedit::DeleteEntry(1), count - 1) << what;
    EXPECT_EQ(ReadFile(kLogName), now.substr(data::kQsoRecordSize)) << what;
  }

  // Kills op at random moments over its whole run, for several seeds, and
  // checks that the log is always exactly the old or the new one.
  void Interrupt(const std::vector<QsoRecord>& log, void (*op)(), const char* what) {
    OpenLog(log);
    const std::string before = ReadFile(kLogName);
    long fullUs = 0;
    std::string after;
    for (int i = 0; i < 3; ++i) {
      OpenLog(log);
      ChildRun full = RunInChild(InChild(op), -1);
      ASSERT_TRUE(full.ranToEnd);
      if (i == 0 || full.runUs < fullUs) fullUs = full.runUs;
      after = ReadFile(kLogName);
    }
    ASSERT_NE(after, before);

    // At least kKills of the runs must be cut short for the test to say
    // anything. On a loaded machine the parent's sleep before a kill may
    // outlast a short run, so more seeds are tried until the kills are in.
    const int kSeeds = 100, kKills = kSeeds / 2 + 1, kMostSeeds = 4 * kSeeds;
    int oldSeen = 0, newSeen = 0, killed = 0, seeds = 0;
    KillDelays delays(fullUs, 1);
    for (int seed = 1; seed <= kMostSeeds && (seed <= kSeeds || killed < kKills); ++seed) {
      ++seeds;
      OpenLog(log);
      long delay = delays.Next();
      ChildRun run = RunInChild(InChild(op), delay);
      delays.Saw(run);
      killed += run.killed;
      CheckLeftLog(before, after, std::string(what) + ": seed " + std::to_string(seed) + " delay " +
                                      std::to_string(delay) + " us",
                   &oldSeen, &newSeen);
      if (HasFailure()) break;
    }
    std::printf("[ figures  ] %s: full run %ld us; %d kill points (%d killed the run) left the old log %d times, "
                "the new log %d times\n",
                what, fullUs, seeds, killed, oldSeen, newSeen);
    EXPECT_GE(killed, kKills);
  }

  // Kills op right before each of its file operations.
  void InterruptAtEveryFileOperation(const std::vector<QsoRecord>& log, void (*op)(), const char* what) {
    OpenLog(log);
    const std::string before = ReadFile(kLogName);
    ChildRun full = RunInChild(InChild(op), -1, 0);
    ASSERT_TRUE(full.ranToEnd);
    const std::string after = ReadFile(kLogName);
    ASSERT_NE(after, before);
    int oldSeen = 0, newSeen = 0;
    for (int k = 1; k <= full.fileOps; ++k) {
      OpenLog(log);
      ChildRun run = RunInChild(InChild(op), -1, k);
      EXPECT_TRUE(run.killed) << what << " " << k;
      CheckLeftLog(before, after, std::string(what) + ": killed before file operation " + std::to_string(k),
                   &oldSeen, &newSeen);
    }
    std::printf("[ figures  ] %s: killed before each of its %d file operations: old log %d times, new log %d times\n",
                what, full.fileOps, oldSeen, newSeen);
  }
};

std::vector<QsoRecord> BigShuffledLog() {
  std::vector<QsoRecord> log = NumberedLog(999);
  std::vector<QsoRecord> out;
  for (int copy = 0; copy < 20; ++copy)
    for (const auto& r : log) {
      QsoRecord q = r;
      q.Freq.Set(std::to_string(copy));  // every record unique
      out.push_back(q);
    }
  std::shuffle(out.begin(), out.end(), std::mt19937(7));
  return out;
}

TEST_F(InterruptedRewriteTest, KilledSortLeavesOldOrSortedLog) {
  Interrupt(BigShuffledLog(), [] { logedit::SortLog(4); }, "sort");
}

TEST_F(InterruptedRewriteTest, KilledDeletionLeavesOldOrShortenedLog) {
  Interrupt(BigShuffledLog(), [] { logedit::DeleteEntry(1234); }, "delete");
}

TEST_F(InterruptedRewriteTest, KilledBeforeAnyFileOperationOfSortOrDeletion) {
  std::vector<QsoRecord> log = BigShuffledLog();
  log.resize(300);
  InterruptAtEveryFileOperation(log, [] { logedit::SortLog(4); }, "sort");
  InterruptAtEveryFileOperation(log, [] { logedit::DeleteEntry(150); }, "delete");
  InterruptAtEveryFileOperation({log[0]}, [] { logedit::DeleteEntry(1); }, "delete of the only entry");
}

}  // namespace
