// The block pipeline: reads on the calling thread, the work of each block on
// a helper, the takes back on the caller in file order. One mutex guards
// the slots' states; the helpers sleep on a condition variable while no
// block waits, and the caller sleeps on another while the block it must
// take next is still being worked. No one spins.
#include "kit/block_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kit {

BlockPlan PlanBlocks(uint32_t count, uint32_t recordsPerBlock, unsigned maxHelpers, uint32_t minRecordsForHelpers) {
  BlockPlan plan;
  plan.RecordsPerBlock = std::max<uint32_t>(1, recordsPerBlock);
  const uint64_t blocks = (uint64_t(count) + plan.RecordsPerBlock - 1) / plan.RecordsPerBlock;
  // Asking for the processors reads a file of the system: only when
  // helpers are wanted.
  if (maxHelpers > 0 && count >= minRecordsForHelpers && blocks > 1) {
    const unsigned spare = std::max(1u, std::thread::hardware_concurrency()) - 1;
    plan.Helpers = unsigned(std::min<uint64_t>({maxHelpers, spare, blocks - 1}));
  }
  // Room for every helper to hold a block while the caller reads the next
  // and one worked block waits to be taken.
  plan.Slots = plan.Helpers == 0 ? 1 : unsigned(std::min<uint64_t>(blocks, 2 * plan.Helpers + 2));
  return plan;
}

namespace {

enum class SlotState { Free, Queued, Done };

struct Slot {
  SlotState State = SlotState::Free;
  uint32_t First = 0;
  uint32_t Count = 0;
  std::exception_ptr Error;  // of its work
  std::unique_ptr<uint8_t[]> Bytes;
};

// The helpers and what they share; the destructor stops and joins them,
// on every way out of the pass.
class Helpers {
 public:
  Helpers(unsigned n, std::vector<Slot>& slots, const BlockWork& work) : slots_(slots), work_(work) {
    threads_.reserve(n);
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { Serve(); });
  }
  ~Helpers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void Queue(unsigned slot) {
    {
      std::lock_guard lock(mutex_);
      slots_[slot].State = SlotState::Queued;
      queue_.push_back(slot);
    }
    wake_.notify_one();
  }
  // Waits until the block in `slot` is worked. Meanwhile the caller works
  // the blocks no helper has taken up yet itself, oldest first, so that it
  // sleeps only while the last blocks are under way.
  void WaitDone(unsigned slot) {
    std::unique_lock lock(mutex_);
    while (slots_[slot].State != SlotState::Done) {
      if (queue_.empty()) {
        done_.wait(lock);
        continue;
      }
      WorkNext(lock);
    }
  }

 private:
  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      WorkNext(lock);
      done_.notify_one();
    }
  }
  // Takes the oldest queued block and works it outside the lock, which it
  // holds again on return.
  void WorkNext(std::unique_lock<std::mutex>& lock) {
    const unsigned s = queue_.front();
    queue_.pop_front();
    lock.unlock();
    WorkOne(s);
    lock.lock();
    slots_[s].State = SlotState::Done;
  }
  void WorkOne(unsigned s) {
    Slot& slot = slots_[s];
    try {
      work_(s, slot.First, slot.Count, slot.Bytes.get());
    } catch (...) {
      slot.Error = std::current_exception();
    }
  }

  std::vector<Slot>& slots_;
  const BlockWork& work_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a block waits, or the pass ends
  std::condition_variable done_;  // a block was worked
  std::deque<unsigned> queue_;    // slots read and waiting for a helper, oldest first
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The buffer of a pass on the calling thread, kept from pass to pass: a
// block of a few hundred KiB is larger than what malloc hands out from its
// heap, and memory fresh from the kernel costs a page fault per page at
// every pass, more than reading the block into it. Passes do not nest.
uint8_t* CallerBuffer(size_t bytes) {
  static std::vector<uint8_t> buffer;
  if (buffer.size() < bytes) buffer.resize(bytes);
  return buffer.data();
}

}  // namespace

void RunBlockPipeline(RecordFile& f, uint32_t count, std::string_view place, const BlockPlan& plan,
                      const BlockWork& work, const BlockWork& take) {
  if (count == 0) return;
  const uint32_t per = std::max<uint32_t>(1, plan.RecordsPerBlock);
  const size_t bytesPerBlock = size_t(std::min(per, count)) * size_t(f.recordSize);
  if (plan.Helpers == 0) {
    uint8_t* bytes = CallerBuffer(bytesPerBlock);
    for (uint32_t first = 0; first < count; first += per) {
      const uint32_t n = std::min(per, count - first);
      ReadRecords(f, first, n, bytes, place);
      work(0, first, n, bytes);
      take(0, first, n, bytes);
    }
    return;
  }
  const uint32_t blocks = uint32_t((uint64_t(count) + per - 1) / per);
  std::vector<Slot> slots(std::max(1u, plan.Slots));
  for (Slot& s : slots) s.Bytes.reset(new uint8_t[bytesPerBlock]);
  Helpers helpers(plan.Helpers, slots, work);
  uint32_t nextTake = 0;
  auto takeNext = [&] {
    const unsigned s = unsigned(nextTake % slots.size());
    helpers.WaitDone(s);
    Slot& slot = slots[s];
    if (slot.Error) std::rethrow_exception(slot.Error);
    take(s, slot.First, slot.Count, slot.Bytes.get());
    slot.State = SlotState::Free;
    ++nextTake;
  };
  for (uint32_t b = 0; b < blocks; ++b) {
    if (b - nextTake == slots.size()) takeNext();
    const unsigned s = unsigned(b % slots.size());
    Slot& slot = slots[s];
    slot.First = b * per;
    slot.Count = std::min(per, count - slot.First);
    try {
      ReadRecords(f, slot.First, slot.Count, slot.Bytes.get(), place);
    } catch (...) {
      // The blocks before the failing one end as a plain pass leaves them.
      while (nextTake < b) takeNext();
      throw;
    }
    helpers.Queue(s);
  }
  while (nextTake < blocks) takeNext();
}

}  // namespace kit
