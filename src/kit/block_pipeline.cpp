// The block pipeline: the reads and the work of each block on a parked
// helper (the reads on the calling thread while a fault hook watches them),
// the takes back on the caller in file order. One mutex guards
// the slots' states; the helpers sleep on a condition variable while no
// block waits, and the caller sleeps on another while the block it must
// take next is still being worked. No one spins.
#include "kit/block_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include "kit/worker_pool.h"

namespace kit {

BlockPlan PlanBlocks(uint32_t count, uint32_t recordsPerBlock, unsigned maxHelpers, uint32_t minRecordsForHelpers,
                     bool takeReadsBytes) {
  BlockPlan plan;
  plan.TakeReadsBytes = takeReadsBytes;
  plan.RecordsPerBlock = std::max<uint32_t>(1, recordsPerBlock);
  const uint64_t blocks = (uint64_t(count) + plan.RecordsPerBlock - 1) / plan.RecordsPerBlock;
  if (maxHelpers > 0 && count >= minRecordsForHelpers && blocks > 1) {
    const unsigned spare = ProcessorCount() - 1;
    plan.Helpers = unsigned(std::min<uint64_t>({maxHelpers, spare, blocks - 1}));
  }
  // Room for every helper to hold a block while one worked block waits to
  // be taken and the next is queued; where the take reads no bytes, for
  // twice as many, so that the helpers go on while the caller takes. No
  // more: the buffers are kept from pass to pass, and each costs a block's
  // bytes for good.
  const uint64_t slots = takeReadsBytes ? plan.Helpers + 2 : 2 * plan.Helpers + 2;
  plan.Slots = plan.Helpers == 0 ? 1 : unsigned(std::min<uint64_t>(blocks, slots));
  return plan;
}

namespace {

enum class SlotState { Free, Queued, Done };

struct Slot {
  SlotState State = SlotState::Free;
  uint32_t First = 0;
  uint32_t Count = 0;
  bool Read = false;         // its records are still to be read by whoever works it
  std::exception_ptr Error;  // of its read or its work
  uint8_t* Bytes = nullptr;  // the buffer it holds; null while it holds none
};

// The buffers of the passes, kept from pass to pass: a block of a few
// hundred KiB is larger than what malloc hands out from its heap, and
// memory fresh from the kernel costs a page fault per page at every pass,
// more than reading the block into it. Passes do not nest.
uint8_t* KeptBuffer(unsigned slot, size_t bytes) {
  static std::vector<std::vector<uint8_t>> buffers;
  if (buffers.size() <= slot) buffers.resize(slot + 1);
  std::vector<uint8_t>& b = buffers[slot];
  if (b.size() < bytes) {
    b.clear();
    b.shrink_to_fit();
    b.resize(bytes);
  }
  return b.data();
}

// The helpers of one pass on the program's parked threads, and what they
// share. A helper leaves the pass as soon as it finds no block waiting
// once the last block is queued, so that the pass never waits for a
// helper to wake up only to leave; the destructor has every helper leave,
// on every way out of the pass. A condition variable is only signalled
// when someone sleeps on it: a wake-up with no sleeper is a system call
// for nothing.
class Helpers {
 public:
  // With `spare` buffers, a block takes one for its read and gives it back
  // after its work; without, each slot keeps its own.
  Helpers(RecordFile& f, std::string_view place, std::vector<Slot>& slots, const BlockWork& work,
          std::vector<uint8_t*> spare)
      : file_(f), place_(place), slots_(slots), work_(work), spare_(std::move(spare)), sharing_(!spare_.empty()) {}
  ~Helpers() {
    bool sleepers;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      sleepers = sleeping_ > 0;
    }
    if (sleepers) wake_.notify_all();
    if (started_) EndHelperJob();
  }
  // Puts the helpers to work on what is queued so far.
  void Start(unsigned n) {
    started_ = true;
    StartHelperJob(n, serve_);
  }
  // Queues the block in `slot`; `last`: no block follows it.
  void Queue(unsigned slot, bool last) {
    bool sleepers;
    {
      std::lock_guard lock(mutex_);
      slots_[slot].State = SlotState::Queued;
      queue_.push_back(slot);
      allQueued_ = last;
      sleepers = sleeping_ > 0;
    }
    if (!sleepers) return;
    if (last) wake_.notify_all();
    else wake_.notify_one();
  }
  // A buffer for the caller's read of the next block while buffers are
  // shared: until one is free, the caller works queued blocks itself, or
  // waits for a helper to give one back.
  uint8_t* BufferForCaller() {
    std::unique_lock lock(mutex_);
    WorkOrWaitUntil(lock, [&] { return !spare_.empty(); });
    uint8_t* b = spare_.back();
    spare_.pop_back();
    return b;
  }
  // Waits until the block in `slot` is worked. Meanwhile the caller works
  // the blocks no helper has taken up yet itself, oldest first, so that it
  // sleeps only while the last blocks are under way.
  void WaitDone(unsigned slot) {
    std::unique_lock lock(mutex_);
    WorkOrWaitUntil(lock, [&] { return slots_[slot].State == SlotState::Done; });
  }

 private:
  // The caller's way of waiting: it works queued blocks itself while there
  // are any, and sleeps only while every block is in a helper's hands.
  template <typename Ready>
  void WorkOrWaitUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) {
      if (queue_.empty()) {
        callerWaits_ = true;
        done_.wait(lock);
        callerWaits_ = false;
        continue;
      }
      WorkNext(lock, callerHeld_);
    }
  }

  void Serve() {
    std::unique_lock lock(mutex_);
    uint8_t* held = nullptr;
    for (;;) {
      if (!stop_ && !queue_.empty()) {
        WorkNext(lock, held);
        if (callerWaits_) done_.notify_one();
        continue;
      }
      if (stop_ || allQueued_) {
        if (held) spare_.push_back(held);
        return;
      }
      ++sleeping_;
      wake_.wait(lock);
      --sleeping_;
    }
  }
  // Takes the oldest queued block and works it outside the lock, which it
  // holds again on return. A block read by whoever works it is read into a
  // spare buffer the thread takes at its first such block and keeps for
  // the next ones (`held`), so that its reads go to lines in its own cache
  // and not to lines another thread left: every thread works one block at
  // a time, and there is a spare for each. A block the caller read gives
  // its buffer back once worked.
  void WorkNext(std::unique_lock<std::mutex>& lock, uint8_t*& held) {
    const unsigned s = queue_.front();
    queue_.pop_front();
    Slot& slot = slots_[s];
    const bool own = sharing_ && slot.Read;
    if (own) {
      if (!held) {
        held = spare_.back();
        spare_.pop_back();
      }
      slot.Bytes = held;
    }
    lock.unlock();
    try {
      if (slot.Read) ReadRecords(file_, slot.First, slot.Count, slot.Bytes, place_);
      work_(s, slot.First, slot.Count, slot.Bytes);
    } catch (...) {
      slot.Error = std::current_exception();
    }
    lock.lock();
    if (sharing_) {
      if (!own) spare_.push_back(slot.Bytes);
      slot.Bytes = nullptr;
    }
    slot.State = SlotState::Done;
  }

  RecordFile& file_;
  std::string_view place_;
  std::vector<Slot>& slots_;
  const BlockWork& work_;
  std::vector<uint8_t*> spare_;   // shared buffers no block holds
  const bool sharing_;            // blocks share the buffers: the takes get no bytes
  const std::function<void()> serve_ = [this] { Serve(); };
  std::mutex mutex_;
  std::condition_variable wake_;  // a block waits, or the pass ends
  std::condition_variable done_;  // a block was worked
  std::deque<unsigned> queue_;    // slots waiting for a helper, oldest first
  unsigned sleeping_ = 0;         // helpers waiting on wake_
  bool callerWaits_ = false;      // the caller waits on done_
  bool allQueued_ = false;        // the last block is queued
  bool stop_ = false;
  bool started_ = false;          // the helpers were asked for (caller only)
  uint8_t* callerHeld_ = nullptr; // the caller's buffer for the blocks it reads and works (caller only)
};

}  // namespace

void RunBlockPipeline(RecordFile& f, uint32_t count, std::string_view place, const BlockPlan& plan,
                      const BlockWork& work, const BlockWork& take) {
  if (count == 0) return;
  const uint32_t per = std::max<uint32_t>(1, plan.RecordsPerBlock);
  const size_t bytesPerBlock = size_t(std::min(per, count)) * size_t(f.recordSize);
  if (plan.Helpers == 0) {
    uint8_t* bytes = KeptBuffer(0, bytesPerBlock);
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
  // A take that reads no bytes lets the blocks share a buffer for each
  // thread; else each slot has its own.
  std::vector<uint8_t*> spare;
  if (plan.TakeReadsBytes) {
    for (unsigned s = 0; s < slots.size(); ++s) slots[s].Bytes = KeptBuffer(s, bytesPerBlock);
  } else {
    for (unsigned b = 0; b < plan.Helpers + 1; ++b) spare.push_back(KeptBuffer(b, bytesPerBlock));
  }
  // The reads go to whoever works a block, several at once, unless a fault
  // hook watches the file operations: then the caller makes them one after
  // the other in file order, as a plain pass does. Either way a failed
  // read is raised at its block's turn, after the blocks before it.
  const bool readByWorker = !FaultHookSet();
  Helpers helpers(f, place, slots, work, std::move(spare));
  uint32_t nextTake = 0;
  auto takeNext = [&] {
    const unsigned s = unsigned(nextTake % slots.size());
    helpers.WaitDone(s);
    Slot& slot = slots[s];
    if (slot.Error) std::rethrow_exception(slot.Error);
    take(s, slot.First, slot.Count, plan.TakeReadsBytes ? slot.Bytes : nullptr);
    slot.State = SlotState::Free;
    ++nextTake;
  };
  for (uint32_t b = 0; b < blocks; ++b) {
    if (b - nextTake == slots.size()) takeNext();
    const unsigned s = unsigned(b % slots.size());
    Slot& slot = slots[s];
    slot.First = b * per;
    slot.Count = std::min(per, count - slot.First);
    slot.Read = readByWorker;
    if (!readByWorker) {
      try {
        if (!plan.TakeReadsBytes) slot.Bytes = helpers.BufferForCaller();
        ReadRecords(f, slot.First, slot.Count, slot.Bytes, place);
      } catch (...) {
        // The blocks before the failing one end as a plain pass leaves them.
        while (nextTake < b) takeNext();
        throw;
      }
    }
    helpers.Queue(s, b + 1 == blocks);
    // The helpers start once the first slots are queued, so that a wake-up
    // finds work at once and one signal wakes them all.
    if (b + 1 == std::min<uint32_t>(blocks, uint32_t(slots.size()))) helpers.Start(plan.Helpers);
  }
  while (nextTake < blocks) takeNext();
}

}  // namespace kit
