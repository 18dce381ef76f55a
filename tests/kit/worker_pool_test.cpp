// The parked helper threads: a job runs on as many helpers as asked, side
// by side; the same threads serve the next job; they block the signals the
// program's own thread waits for; and while parked they use no CPU.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <time.h>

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
  // More helpers than any pass of the program asks for: the first job then
  // has every parked thread, whichever jobs ran in this process before it.
  const unsigned n = 16;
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
