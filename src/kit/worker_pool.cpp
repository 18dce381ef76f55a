// The parked helper threads: one mutex and two condition variables, a job
// handed out by a count of helpers still wanted for it, and a queue of
// tasks nobody waits for. Nothing spins; the threads sleep in the kernel
// while no job or task waits.
#include "kit/worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kit {

namespace {

// Set in a child made by fork: the helpers were not copied into it, and
// the pool's lock and condition variables may have been held or waited on
// by them at the fork. The child (which execs or ends with _exit) has no
// helpers then: its jobs run on the caller alone and its tasks at once.
bool gForked = false;

class Pool {
 public:
  Pool() { pthread_atfork(nullptr, nullptr, [] { gForked = true; }); }
  ~Pool() {
    if (gForked) {
      // Threads of the parent: nothing to join; their handles are left.
      new std::vector<std::thread>(std::move(threads_));
      return;
    }
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void Start(unsigned helpers, const std::function<void()>& job) {
    if (gForked) return;
    std::unique_lock lock(mutex_);
    // A helper busy with a task cannot take up the job at once.
    while (threads_.size() < helpers + tasking_) threads_.emplace_back([this] { Serve(); });
    job_ = &job;
    wanted_ = helpers;
    lock.unlock();
    if (helpers == 1) wake_.notify_one();
    else if (helpers > 1) wake_.notify_all();
  }

  void End() {
    if (gForked) return;
    std::unique_lock lock(mutex_);
    wanted_ = 0;  // the late ones stay parked
    ended_.wait(lock, [&] { return running_ == 0; });
    job_ = nullptr;
  }

  void Hand(std::function<void()> task) {
    if (!gForked) {
      std::unique_lock lock(mutex_);
      try {
        if (threads_.empty()) threads_.emplace_back([this] { Serve(); });
        tasks_.push_back(std::move(task));
        lock.unlock();
        wake_.notify_one();
        return;
      } catch (const std::system_error&) {
        // no thread to be had: done here
      }
    }
    task();
  }

 private:
  void Serve() {
    // Signals are for the program's own thread, which waits for them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || wanted_ > 0 || !tasks_.empty(); });
      if (wanted_ > 0) {
        --wanted_;
        ++running_;
        const std::function<void()>* job = job_;
        lock.unlock();
        (*job)();
        lock.lock();
        if (--running_ == 0) ended_.notify_all();
      } else if (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        ++tasking_;
        lock.unlock();
        task();
        task = nullptr;  // what it holds is let go of here too
        lock.lock();
        --tasking_;
      } else {
        return;  // the program ends and no task is left
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;   // a job wants helpers, a task waits, or the program ends
  std::condition_variable ended_;  // the last running helper left its job
  std::vector<std::thread> threads_;
  const std::function<void()>* job_ = nullptr;
  std::deque<std::function<void()>> tasks_;  // handed over, not yet taken up
  unsigned wanted_ = 0;   // helpers the job still wants
  unsigned running_ = 0;  // helpers inside the job
  unsigned tasking_ = 0;  // helpers inside a task
  bool quit_ = false;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void StartHelperJob(unsigned helpers, const std::function<void()>& job) { ThePool().Start(helpers, job); }

void EndHelperJob() { ThePool().End(); }

void HandToHelper(std::function<void()> task) { ThePool().Hand(std::move(task)); }

unsigned ProcessorCount() {
  static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}

}  // namespace kit
