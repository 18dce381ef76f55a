// The parked helper threads: one mutex and two condition variables, a job
// handed out by a count of helpers still wanted for it. Nothing spins;
// the threads sleep in the kernel while no job waits.
#include "kit/worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kit {

namespace {

class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void Start(unsigned helpers, const std::function<void()>& job) {
    std::unique_lock lock(mutex_);
    while (threads_.size() < helpers) threads_.emplace_back([this] { Serve(); });
    job_ = &job;
    wanted_ = helpers;
    const bool all = helpers >= parked_;
    lock.unlock();
    // Each thread woken costs the caller a wake-up (some microseconds on a
    // virtual machine), and a pass that asked for helpers earlier may have
    // left more parked than this job wants: only as many as it wants are
    // woken, one signal each, unless it wants them all.
    if (all) wake_.notify_all();
    else
      for (unsigned i = 0; i < helpers; ++i) wake_.notify_one();
  }

  void End() {
    std::unique_lock lock(mutex_);
    wanted_ = 0;  // the late ones stay parked
    ended_.wait(lock, [&] { return running_ == 0; });
    job_ = nullptr;
  }

 private:
  void Serve() {
    // Signals are for the program's own thread, which waits for them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      ++parked_;
      wake_.wait(lock, [&] { return quit_ || wanted_ > 0; });
      --parked_;
      if (quit_) return;
      --wanted_;
      ++running_;
      const std::function<void()>* job = job_;
      lock.unlock();
      (*job)();
      lock.lock();
      if (--running_ == 0) ended_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;   // a job wants helpers, or the program ends
  std::condition_variable ended_;  // the last running helper left its job
  std::vector<std::thread> threads_;
  const std::function<void()>* job_ = nullptr;
  unsigned wanted_ = 0;   // helpers the job still wants
  unsigned running_ = 0;  // helpers inside the job
  unsigned parked_ = 0;   // threads waiting for a job
  bool quit_ = false;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void StartHelperJob(unsigned helpers, const std::function<void()>& job) { ThePool().Start(helpers, job); }

void EndHelperJob() { ThePool().End(); }

unsigned ProcessorCount() {
  static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}

}  // namespace kit
