// The parked helper threads: a job runs on as many helpers as asked, side
// by side; the same threads serve the next job; they block the signals the
// program's own thread waits for; and while parked they use no CPU. Tasks
// handed over run on them without the caller waiting and without a thread
// start each, are all run before the program ends, and leave a job its
// helpers; a child made by fork does all on its own thread.
#include <gtest/gtest.h>

#include <pthread.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "kit/worker_pool.h"

namespace {

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The threads of this process, by their system ids.
std::set<long> ThreadIds() {
  std::set<long> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ids.insert(std::stol(e->d_name));
    closedir(d);
  }
  return ids;
}

// Waits up to five seconds for `done`.
template <class Done>
bool WaitFor(Done&& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Tasks that each wait until they are let go (or half a minute passed,
// longer than any wait of a test for a job).
struct HeldTasks {
  std::mutex m;
  std::condition_variable go;
  bool released = false;
  std::atomic<int> started{0}, finished{0};
  std::set<std::thread::id> threads;
  std::function<void()> Task() {
    return [this] {
      std::unique_lock lock(m);
      threads.insert(std::this_thread::get_id());
      ++started;
      go.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
      ++finished;
    };
  }
  void Release() {
    std::lock_guard lock(m);
    released = true;
    go.notify_all();
  }
};

// A job whose helpers each wait until all `n` have arrived (or a few
// seconds have passed), so that it only ends in time when they run side by
// side; it notes each helper's thread and whether SIGTERM is blocked there.
struct MeetingJob {
  explicit MeetingJob(unsigned helpers) : n(helpers) {}
  unsigned n;
  std::mutex m;
  std::condition_variable all;
  unsigned arrived = 0;
  bool met = true;
  std::set<std::thread::id> threads;
  unsigned signalsBlocked = 0;
  const std::function<void()> job = [this] {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    std::unique_lock lock(m);
    threads.insert(std::this_thread::get_id());
    signalsBlocked += sigismember(&now, SIGTERM) == 1 && sigismember(&now, SIGWINCH) == 1;
    if (++arrived == n) all.notify_all();
    if (!all.wait_for(lock, std::chrono::seconds(5), [&] { return arrived >= n; })) met = false;
  };
  // The caller's side: a helper that has not woken when the job is ended
  // does not take it up, so the caller waits for all of them first.
  void AwaitAll() {
    std::unique_lock lock(m);
    all.wait_for(lock, std::chrono::seconds(5), [&] { return arrived >= n; });
  }
};

}  // namespace

TEST(WorkerPool, AJobRunsOnTheHelpersSideBySideAndTheSameThreadsServeTheNext) {
  const unsigned n = 3;
  MeetingJob first(n);
  kit::StartHelperJob(n, first.job);
  first.AwaitAll();
  kit::EndHelperJob();
  EXPECT_EQ(first.arrived, n);
  EXPECT_TRUE(first.met) << "the helpers did not run at the same time";
  EXPECT_EQ(first.threads.size(), n);
  EXPECT_EQ(first.threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(first.signalsBlocked, n);

  // Fewer helpers the next time: threads of the first job, none new.
  MeetingJob second(2);
  kit::StartHelperJob(2, second.job);
  second.AwaitAll();
  kit::EndHelperJob();
  EXPECT_EQ(second.arrived, 2u);
  EXPECT_TRUE(second.met);
  for (const auto& id : second.threads) EXPECT_EQ(first.threads.count(id), 1u);
}

// EndHelperJob waits for the helpers inside the job; a job that has ended
// is never run again by a helper that woke late.
TEST(WorkerPool, EndWaitsForTheHelpersInsideTheJobAndNoneRunsItLater) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> inside{0}, runs{0};
    const std::function<void()> job = [&] {
      ++inside;
      ++runs;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --inside;
    };
    kit::StartHelperJob(4, job);
    kit::EndHelperJob();
    EXPECT_EQ(inside.load(), 0);
    const int ran = runs.load();
    EXPECT_LE(ran, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(runs.load(), ran) << "a helper ran a job that had ended";
  }
}

// Parked helpers sleep in the kernel: the process spends next to no CPU
// while its own thread sleeps too.
TEST(WorkerPool, ParkedHelpersUseNoCpu) {
  MeetingJob job(4);
  kit::StartHelperJob(4, job.job);
  job.AwaitAll();
  kit::EndHelperJob();
  EXPECT_EQ(job.arrived, 4u);
  const double before = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double used = ProcessCpuSeconds() - before;
  EXPECT_LT(used, 0.005) << "the parked helpers used " << used * 1000 << " ms of CPU in 300 ms";
}

// A handed task runs on a helper while the caller goes on, and many of
// them start no thread: the process keeps exactly the threads it had.
TEST(WorkerPool, HandedTasksRunOnTheParkedThreadsWithoutTheCallerWaiting) {
  MeetingJob warm(2);
  kit::StartHelperJob(2, warm.job);
  warm.AwaitAll();
  kit::EndHelperJob();
  const std::set<long> before = ThreadIds();

  HeldTasks held;
  kit::HandToHelper(held.Task());  // returns while the task waits to be let go
  ASSERT_TRUE(WaitFor([&] { return held.started == 1; }));
  EXPECT_EQ(held.finished.load(), 0);
  held.Release();
  ASSERT_TRUE(WaitFor([&] { return held.finished == 1; }));
  EXPECT_EQ(held.threads.count(std::this_thread::get_id()), 0u);

  std::atomic<int> ran{0};
  for (int i = 0; i < 200; ++i) kit::HandToHelper([&ran] { ++ran; });
  ASSERT_TRUE(WaitFor([&] { return ran == 200; }));
  EXPECT_EQ(ThreadIds(), before) << "handing tasks over started or ended threads";
}

// While every parked thread is busy with a task, a job still gets all its
// helpers side by side, and the tasks waiting behind the busy ones all run
// once those are let go.
TEST(WorkerPool, AJobGetsItsHelpersWhileEveryThreadIsBusyWithATask) {
  HeldTasks held;
  // More tasks than the process has threads: each thread of the pool takes
  // one, the rest wait.
  const int tasks = int(ThreadIds().size()) + 2;
  for (int i = 0; i < tasks; ++i) kit::HandToHelper(held.Task());
  ASSERT_TRUE(WaitFor([&] { return held.started > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the free ones take theirs
  const int busy = held.started;
  ASSERT_LT(busy, tasks);

  MeetingJob job(3);
  kit::StartHelperJob(3, job.job);
  job.AwaitAll();
  kit::EndHelperJob();
  EXPECT_EQ(job.arrived, 3u) << "helpers busy with tasks were counted as free for the job";
  EXPECT_TRUE(job.met);

  held.Release();
  EXPECT_TRUE(WaitFor([&] { return held.finished == tasks; })) << held.finished << " of " << tasks << " tasks ran";
}

// Tasks still waiting when the program ends are run before it ends; the
// helpers are joined, not left behind. Run in a fresh process of its own.
TEST(WorkerPoolDeathTest, TasksLeftAtTheEndRunBeforeTheProgramEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (int i = 0; i < 3; ++i)
          kit::HandToHelper([i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            const char line[] = {'t', 'a', 's', 'k', char('0' + i), '\n'};
            if (::write(2, line, sizeof line) < 0) {}
          });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "task0\ntask1\ntask2\n");
}

// A child made by fork has none of the helpers: a job there runs on its
// own thread and ends, and a handed task is done before HandToHelper
// returns, even though the parent's helpers were parked at the fork.
TEST(WorkerPool, AForkedChildDoesItsJobsAndTasksItself) {
  MeetingJob warm(2);
  kit::StartHelperJob(2, warm.job);
  warm.AwaitAll();
  kit::EndHelperJob();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(5);  // a child that hangs is killed
    bool done = false;
    kit::HandToHelper([&done] { done = true; });
    std::atomic<int> helpers{0};
    const std::function<void()> job = [&helpers] { ++helpers; };
    kit::StartHelperJob(2, job);
    kit::EndHelperJob();
    _exit(done && helpers == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child hung or died by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
