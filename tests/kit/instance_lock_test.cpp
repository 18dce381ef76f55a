// A second copy of the program in the same directory is refused; a lock
// of a killed copy does not outlive it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "kit/instance_lock.h"
#include "support/test_support.h"

using namespace testing_support;

class InstanceLockTest : public ProgramTest {
 protected:
  void TearDown() override {
    kit::ReleaseDirectoryLock();
    ProgramTest::TearDown();
  }
  // Runs TakeDirectoryLock in a child process; its exit code is the answer.
  static bool ChildGetsLock() {
    pid_t pid = fork();
    if (pid == 0) {
      // A new start of the program: its own descriptor, not the parent's.
      kit::ReleaseDirectoryLock();
      _exit(kit::TakeDirectoryLock() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  ASSERT_TRUE(kit::TakeDirectoryLock());
  EXPECT_FALSE(ChildGetsLock());
  kit::ReleaseDirectoryLock();
  EXPECT_TRUE(ChildGetsLock());
}

TEST_F(InstanceLockTest, LockOfAKilledProcessVanishesWithIt) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    bool ok = kit::TakeDirectoryLock();
    char c = ok ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  EXPECT_FALSE(ChildGetsLock());
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(ChildGetsLock());
  close(ready[0]);
  close(ready[1]);
}

TEST_F(InstanceLockTest, TheLockLeavesNoFileBehind) {
  ASSERT_TRUE(kit::TakeDirectoryLock());
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) { (void)e; ++files; }
  EXPECT_EQ(files, 0);
}
