// A sort or a deletion killed at a random moment: the log on disk is then
// the old one or the new one, every record in it exactly once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "logedit/delete_entry.h"
#include "logedit/sort_log.h"
#include "logedit_fixture.h"

using namespace logedit_test;
using namespace testing_support;

namespace {

class InterruptedRewriteTest : public LogEditTest {
 protected:
  // Runs op in a child process and kills it after delayUs (or lets it end
  // when it is faster). Returns true when the child ended on its own.
  static bool RunAndKill(void (*op)(), long delayUs) {
    pid_t pid = fork();
    if (pid == 0) {
      try {
        op();
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    if (delayUs >= 0) {
      usleep(useconds_t(delayUs));
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Kills op at random moments over its whole run, for several seeds, and
  // checks that the log is always exactly `before` or `after`.
  void Interrupt(const std::vector<QsoRecord>& log, void (*op)(), const char* what) {
    OpenLog(log);
    const std::string before = ReadFile(kLogName);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunAndKill(op, -1));
    long fullUs = long(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    const std::string after = ReadFile(kLogName);
    ASSERT_NE(after, before);

    int oldSeen = 0, newSeen = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
      OpenLog(log);
      std::mt19937 rng(seed);
      long delay = long(rng() % unsigned(fullUs + fullUs / 4 + 1));
      RunAndKill(op, delay);
      std::string now = ReadFile(kLogName);
      EXPECT_TRUE(now == before || now == after)
          << what << ": seed " << seed << " delay " << delay << " us left " << now.size() << " bytes";
      oldSeen += now == before;
      newSeen += now == after;
    }
    std::printf("%s: full run %ld us; killed runs left the old log %d times, the new log %d times\n", what,
                fullUs, oldSeen, newSeen);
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

}  // namespace
