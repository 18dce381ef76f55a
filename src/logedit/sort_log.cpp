// Sorting the log.
//
// The order is that of a quicksort which exchanges records in the file
// itself, with the pivot value taken from the middle of each range. Equal
// keys are not kept in their old order but end up where exactly those
// exchanges put them, and operators' printed logs depend on that order, so
// the same exchanges are played on an index array in memory. The sorted log
// is then written whole beside the old one and renamed over it: a crash
// never leaves a log with a record lost or doubled.
//
// The keys are packed into numbers straight from the stored records and
// carry each record's old position. The log is read once, looked at where
// the system keeps its pages: the keys come from it, a long log's keys are
// sorted on a few threads, and the sorted log is gathered from it block by
// block, each block while the one before is written.
#include "logedit/sort_log.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <cstddef>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "kit/large_array.h"
#include "kit/files.h"
#include "kit/worker_pool.h"
#include "logedit/log_replace.h"

namespace logedit {

using data::kQsoRecordSize;
using data::QsoRecord;

namespace {

constexpr size_t kKeyLength = 13;

// Copy of count characters from the 1-based index, empty past the end.
std::string Copy(const std::string& s, size_t index, size_t count) {
  if (index == 0 || index > s.size()) return {};
  return s.substr(index - 1, count);
}

}  // namespace

std::string SortKey(const QsoRecord& rec, int kind) {
  std::string key;
  switch (kind) {
    case 1: {
      std::string time = rec.Time.Str();
      key = rec.Year.Str() + rec.Month.Str() + rec.Day.Str() + Copy(time, 1, 2) + Copy(time, 4, 2) +
            rec.Seconds.Str();
      break;
    }
    case 2: key = rec.Band.Str() + rec.Call.Str(); break;
    case 3: key = rec.Mode.Str() + rec.Call.Str(); break;
    case 4: key = rec.Call.Str(); break;
    case 5: key = rec.District.Str() + rec.Call.Str(); break;
    default: break;
  }
  if (key.size() > kKeyLength) key.resize(kKeyLength);
  return key;
}

std::vector<uint32_t> SortOrder(const std::vector<std::string>& keys) {
  // at[p]: which record stands at position p after the exchanges so far.
  std::vector<uint32_t> at(keys.size());
  std::iota(at.begin(), at.end(), 0u);
  if (keys.size() < 2) return at;
  // std::string compares bytes as unsigned: code page 437 order.
  auto keyAt = [&](int32_t p) -> const std::string& { return keys[at[size_t(p)]]; };

  // Ranges still to sort; the two halves of a range never overlap, so the
  // order in which they are taken does not change the result.
  std::vector<std::pair<int32_t, int32_t>> ranges{{0, int32_t(keys.size()) - 1}};
  while (!ranges.empty()) {
    auto [left, right] = ranges.back();
    ranges.pop_back();
    int32_t i = left, j = right;
    const std::string pivot = keyAt((left + right) / 2);
    do {
      while (keyAt(i) < pivot) ++i;
      while (pivot < keyAt(j)) --j;
      if (i <= j) {
        std::swap(at[size_t(i)], at[size_t(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) ranges.push_back({left, j});
    if (i < right) ranges.push_back({i, right});
  }
  return at;
}

namespace {

// A sort key as two numbers that compare as the key's bytes do (unsigned,
// a key before every longer key it begins): its 13 bytes big-endian,
// zero-padded, and its length in the last byte. The quicksort then moves
// 24-byte values that sit side by side instead of chasing strings.
struct PackedKey {
  uint64_t High = 0;    // bytes 1-8
  uint64_t Low = 0;     // bytes 9-13, two zero bytes, the length
  uint32_t Record = 0;  // the record's old position
};

// The comparisons are written without a branch (both halves are always
// compared), so that the partition below can count with them.
bool operator<(const PackedKey& a, const PackedKey& b) {
  return (a.High < b.High) | ((a.High == b.High) & (a.Low < b.Low));
}
bool SameKey(const PackedKey& a, const PackedKey& b) { return (a.High == b.High) & (a.Low == b.Low); }
uint32_t RecordOf(const PackedKey& k) { return k.Record; }

// The same key in 16 bytes for a log of up to 2^20 records: the length
// needs only four bits and the position fits in the twenty below them, so
// the quicksort moves a third less and keeps more keys in the cache.
constexpr uint32_t kNarrowRecords = 1u << 20;
struct NarrowKey {
  uint64_t High = 0;  // bytes 1-8
  uint64_t Low = 0;   // bytes 9-13, the length (4 bits), the record's old position (20 bits)
};

bool operator<(const NarrowKey& a, const NarrowKey& b) {
  return (a.High < b.High) | ((a.High == b.High) & ((a.Low >> 20) < (b.Low >> 20)));
}
bool SameKey(const NarrowKey& a, const NarrowKey& b) { return (a.High == b.High) & ((a.Low >> 20) == (b.Low >> 20)); }
uint32_t RecordOf(const NarrowKey& k) { return uint32_t(k.Low & (kNarrowRecords - 1)); }

NarrowKey Narrow(const PackedKey& k) {
  return {k.High, (k.Low & ~uint64_t(0xFFFFFF)) | (k.Low & 0xFF) << 20 | k.Record};
}

// SortKey of a stored record as 16 bytes without a string: the key's 13
// bytes, zero-padded, two zero bytes and the key's length. Compared byte
// by byte (unsigned) these blocks are in the keys' order, a key before
// every longer key it begins. The key's pieces are copied from the
// record's texts one after the other into a buffer, each copied to its
// field's full capacity (a copy of known size is a few moves, not a call)
// and the end moved on by its length, so that the next piece overwrites
// what lies past it; the key is then cut at 13 and the rest zeroed.
using KeyBlock = uint8_t __attribute__((vector_size(16)));

// Clears the bytes of a block from n on (n = 0..16).
struct PrefixMasks {
  uint8_t Of[17][16];
  constexpr PrefixMasks() : Of{} {
    for (int n = 0; n <= 16; ++n)
      for (int b = 0; b < 16; ++b) Of[n][b] = b < n ? 0xFF : 0;
  }
};
constexpr PrefixMasks kPrefix;

KeyBlock CutAt(KeyBlock block, size_t n) {
  KeyBlock mask;
  std::memcpy(&mask, kPrefix.Of[n], 16);
  return block & mask;
}

template <int kKind>
KeyBlock KeyBlockOf(const uint8_t* rec) {
  namespace f = data::qso_field;
  KeyBlock block;
  if constexpr (kKind == 4) {
    // The call alone: its 13 characters and the three bytes after them,
    // all inside the record, cut at its length.
    static_assert(f::kCall.offset + 1 + 16 <= f::kSize && f::kCall.capacity == int(kKeyLength));
    const size_t size = std::min<size_t>(rec[f::kCall.offset], kKeyLength);
    std::memcpy(&block, rec + f::kCall.offset + 1, 16);
    block = CutAt(block, size);
    block[15] = uint8_t(size);
    return block;
  }
  uint8_t key[64];  // the longest run of pieces copied whole: 4 + 13, or 2 + 2 + 2 + 2 + 2 + 2
  std::memset(key, 0, 16);
  size_t size = 0;
  auto length = [rec](data::TextField field) { return std::min<size_t>(rec[field.offset], size_t(field.capacity)); };
  auto add = [&](data::TextField field) {
    std::memcpy(key + size, rec + field.offset + 1, size_t(field.capacity));
    size += length(field);
  };
  if constexpr (kKind == 1) {
    const size_t time = length(f::kTime);
    add(f::kYear);
    add(f::kMonth);
    add(f::kDay);
    // Hours and minutes: the time's characters 1-2 and 4-5, as far as it has them.
    std::memcpy(key + size, rec + f::kTime.offset + 1, 2);
    size += std::min<size_t>(time, 2);
    if (time >= 4) {
      std::memcpy(key + size, rec + f::kTime.offset + 4, 2);
      size += std::min<size_t>(time - 3, 2);
    }
    add(f::kSeconds);
  }
  if constexpr (kKind == 2) add(f::kBand);
  if constexpr (kKind == 3) add(f::kMode);
  if constexpr (kKind == 5) add(f::kDistrict);
  if constexpr (kKind >= 2 && kKind <= 5) add(f::kCall);
  size = std::min(size, kKeyLength);
  std::memcpy(&block, key, 16);
  block = CutAt(block, size);
  block[15] = uint8_t(size);
  return block;
}

// Calls use(KindTag) with the kind as a constant (0 for one that is none
// of 1..5, whose keys are empty, as SortKey has them).
template <int kKind>
using KindTag = std::integral_constant<int, kKind>;
template <class Use>
void WithKind(int kind, Use&& use) {
  switch (kind) {
    case 1: use(KindTag<1>{}); break;
    case 2: use(KindTag<2>{}); break;
    case 3: use(KindTag<3>{}); break;
    case 4: use(KindTag<4>{}); break;
    case 5: use(KindTag<5>{}); break;
    default: use(KindTag<0>{}); break;
  }
}

KeyBlock KeyBlockOf(const uint8_t* rec, int kind) {
  KeyBlock block{};
  WithKind(kind, [&](auto tag) { block = KeyBlockOf<decltype(tag)::value>(rec); });
  return block;
}

// The block read as two big-endian numbers.
PackedKey PackBlock(const KeyBlock& block, uint32_t record) {
  uint64_t high, low;
  std::memcpy(&high, &block, 8);
  std::memcpy(&low, reinterpret_cast<const uint8_t*>(&block) + 8, 8);
  if constexpr (std::endian::native == std::endian::little) {
    high = __builtin_bswap64(high);
    low = __builtin_bswap64(low);
  }
  PackedKey k;
  k.High = high;
  k.Low = low;
  k.Record = record;
  return k;
}

PackedKey PackStored(const uint8_t* rec, int kind, uint32_t record) { return PackBlock(KeyBlockOf(rec, kind), record); }

// The key in 8 bytes, where the keys of the log differ in few enough bits:
// a contest's calls mostly share their first letters and use a few dozen
// characters in the others. Each byte of the key block is taken less the
// smallest value any key has there, in as many bits as the largest
// difference needs (none where all keys agree), the bytes one after the
// other from the first: the result compares as the blocks do. The old
// position fills the twenty bits below, so the quicksort moves half of
// what it moves in 16 bytes, and compares one number.
struct CompactKey {
  uint64_t Bits = 0;  // the key's differences (44 bits), the record's old position (20 bits)
};
constexpr unsigned kCompactKeyBits = 64 - 20;

bool operator<(const CompactKey& a, const CompactKey& b) { return (a.Bits >> 20) < (b.Bits >> 20); }
bool SameKey(const CompactKey& a, const CompactKey& b) { return (a.Bits >> 20) == (b.Bits >> 20); }
uint32_t RecordOf(const CompactKey& k) { return uint32_t(k.Bits & (kNarrowRecords - 1)); }

// How the blocks of one log become compact keys.
struct CompactCode {
  KeyBlock Lowest{};   // per byte of the block, the smallest value a key has there
  uint8_t Byte[16]{};  // the bytes that differ between keys, first to last
  uint8_t Shift[16]{}; // where each lands in the compact key
  unsigned Bytes = 0;  // how many differ
};

// The code for blocks whose bytes lie between lowest and highest; false
// when their differences need more than 44 bits.
bool MakeCompactCode(const KeyBlock& lowest, const KeyBlock& highest, CompactCode& code) {
  unsigned width[16], total = 0;
  for (int b = 0; b < 16; ++b) {
    width[b] = unsigned(std::bit_width(unsigned(highest[b] - lowest[b])));
    total += width[b];
  }
  if (total > kCompactKeyBits) return false;
  code.Lowest = lowest;
  code.Bytes = 0;
  unsigned shift = 64;
  for (int b = 0; b < 16; ++b) {
    if (width[b] == 0) continue;
    shift -= width[b];
    code.Byte[code.Bytes] = uint8_t(b);
    code.Shift[code.Bytes] = uint8_t(shift);
    ++code.Bytes;
  }
  return true;
}

CompactKey Compact(const KeyBlock& block, const CompactCode& code, uint32_t record) {
  const KeyBlock difference = block - code.Lowest;
  uint64_t bits = record;
  for (unsigned k = 0; k < code.Bytes; ++k) bits |= uint64_t(difference[code.Byte[k]]) << code.Shift[k];
  return {bits};
}

// Hoare's partition of [left, right] around the value v, exactly as the
// loop of SortOrder does it: the k-th key from the left that is not below
// v is exchanged with the k-th key from the right that is not above it, as
// long as the first lies before the second. Such keys are found a block at
// a time by counting comparisons instead of branching on them (a branch on
// a key is a guess the processor gets wrong half the time), and the pairs
// are exchanged in their order. Only the blocks the scans have not passed
// are looked at, so each pair is one the loop would exchange; what is left
// where the blocks meet is finished by the loop itself, started where it
// would stand after the last exchange. Returns the loop's final i and j.
template <class Key>
std::pair<int32_t, int32_t> BlockPartition(Key* a, int32_t left, int32_t right, const Key v) {
  constexpr int32_t kBlock = 64;
  uint8_t atLeft[kBlock], atRight[kBlock];  // candidates, as offsets into their block
  int32_t nLeft = 0, nRight = 0, doneLeft = 0, doneRight = 0;
  int32_t blockLeft = left, blockRight = right;  // where the current blocks start
  int32_t from = left, to = right;               // not yet scanned: [from, to]
  int32_t i = left, j = right;                   // the loop's i and j after the last exchange
  for (;;) {
    const int32_t rest = to - from + 1;
    int32_t takeLeft = 0, takeRight = 0;
    if (nLeft == doneLeft && nRight == doneRight) {
      takeLeft = std::min(kBlock, rest / 2);
      takeRight = std::min(kBlock, rest - takeLeft);
    } else if (nLeft == doneLeft) {
      takeLeft = std::min(kBlock, rest);
    } else {
      takeRight = std::min(kBlock, rest);
    }
    if (nLeft == doneLeft) {
      if (takeLeft == 0) break;
      nLeft = doneLeft = 0;
      blockLeft = from;
      for (int32_t t = 0; t < takeLeft; ++t) {
        atLeft[nLeft] = uint8_t(t);
        nLeft += !(a[from + t] < v);
      }
      from += takeLeft;
    }
    if (nRight == doneRight) {
      if (takeRight == 0) break;
      nRight = doneRight = 0;
      blockRight = to;
      for (int32_t t = 0; t < takeRight; ++t) {
        atRight[nRight] = uint8_t(t);
        nRight += !(v < a[to - t]);
      }
      to -= takeRight;
    }
    const int32_t pairs = std::min(nLeft - doneLeft, nRight - doneRight);
    for (int32_t k = 0; k < pairs; ++k) {
      const int32_t p = blockLeft + atLeft[doneLeft + k], q = blockRight - atRight[doneRight + k];
      std::swap(a[p], a[q]);
    }
    if (pairs > 0) {
      i = blockLeft + atLeft[doneLeft + pairs - 1] + 1;
      j = blockRight - atRight[doneRight + pairs - 1] - 1;
      doneLeft += pairs;
      doneRight += pairs;
    }
  }
  if (i > j) return {i, j};
  // The loop's next scans pass what the blocks found no candidate in: from
  // i they stop at the first key not paired yet, or go on where the blocks
  // met, and the same from j.
  i = doneLeft < nLeft ? blockLeft + atLeft[doneLeft] : from;
  j = doneRight < nRight ? blockRight - atRight[doneRight] : to;
  for (;;) {
    while (a[size_t(i)] < v) ++i;
    while (v < a[size_t(j)]) --j;
    if (i <= j) {
      std::swap(a[size_t(i)], a[size_t(j)]);
      ++i;
      --j;
    }
    if (i > j) return {i, j};
  }
}

// The same partition as the loop itself, for ranges too short for blocks
// to pay.
template <class Key>
std::pair<int32_t, int32_t> Partition(Key* a, int32_t left, int32_t right, const Key v) {
  constexpr int32_t kShortest = 16;
  if (right - left + 1 >= kShortest) return BlockPartition(a, left, right, v);
  int32_t i = left, j = right;
  do {
    while (a[size_t(i)] < v) ++i;
    while (v < a[size_t(j)]) --j;
    if (i <= j) {
      std::swap(a[size_t(i)], a[size_t(j)]);
      ++i;
      --j;
    }
  } while (i <= j);
  return {i, j};
}

// What the exchanges do to a range of equal keys depends on its length
// only: orders[n] (once worked out) tells for each place which of the n
// keys ends up there.
class EqualRangeOrders {
 public:
  static constexpr uint32_t kLongest = 256;  // longer ranges are partitioned
  const std::vector<uint32_t>& Of(uint32_t n) {
    if (orders_.size() <= n) orders_.resize(n + 1);
    if (orders_[n].empty()) orders_[n] = SortOrder(std::vector<std::string>(n));
    return orders_[n];
  }

 private:
  std::vector<std::vector<uint32_t>> orders_;
};

using Range = std::pair<int32_t, int32_t>;

// One range of the quicksort: its exchanges are played and the two parts
// still to sort are added to `rest`. Two kinds of range need none of them
// played: one whose keys rise strictly stays as it is (each pivot stays in
// the middle, nothing else moves), and one of equal keys is put in the
// order worked out once for its length.
template <class Key>
void SortStep(Key* keys, Range range, EqualRangeOrders& equal, std::vector<Range>& rest) {
  const auto [left, right] = range;
  bool rising = true, same = true;
  for (int32_t p = left + 1; p <= right && (rising || same); ++p) {
    rising &= keys[size_t(p - 1)] < keys[size_t(p)];
    same &= SameKey(keys[size_t(p - 1)], keys[size_t(p)]);
  }
  if (rising) return;
  const uint32_t n = uint32_t(right - left + 1);
  if (same && n <= EqualRangeOrders::kLongest) {
    const std::vector<uint32_t>& order = equal.Of(n);
    Key held[EqualRangeOrders::kLongest];
    std::copy(keys + left, keys + right + 1, held);
    for (uint32_t t = 0; t < n; ++t) keys[size_t(left) + t] = held[order[t]];
    return;
  }
  auto [i, j] = Partition(keys, left, right, keys[size_t((left + right) / 2)]);
  if (left < j) rest.push_back({left, j});
  if (i < right) rest.push_back({i, right});
}

// Sorts the given ranges to the end. The parts of a range never overlap,
// so the order in which they are taken does not change the result.
template <class Key>
void SortRanges(Key* keys, std::vector<Range> ranges) {
  EqualRangeOrders equal;
  while (!ranges.empty()) {
    const Range range = ranges.back();
    ranges.pop_back();
    SortStep(keys, range, equal, ranges);
  }
}

// The ranges still to sort when several threads sort them: each thread
// takes one and sorts it on its own, handing the larger part of each long
// range it splits back here for a thread that has nothing to do.
struct SharedRanges {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Range> waiting;
  unsigned busy = 0;    // threads sorting a range they took
  bool failed = false;  // one of them failed (out of memory): all stop
  std::atomic<uint64_t> changes{0};  // of the above, counted without the lock
};

// How long a thread without work watches for more before it sleeps: a
// sleeping thread takes 50-300 us to wake here, and the ranges come in
// quick succession.
constexpr auto kWatch = std::chrono::microseconds(300);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until `changes` is no longer `was`, for kWatch at most.
void Watch(const std::atomic<uint64_t>& changes, uint64_t was) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  while (changes.load(std::memory_order_acquire) == was && std::chrono::steady_clock::now() < until) Pause();
}

template <class Key>
void SortSharedRanges(Key* keys, SharedRanges& shared, int32_t shareFrom) {
  EqualRangeOrders equal;
  std::vector<Range> mine, parts;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(shared.lock);
      auto ready = [&] { return !shared.waiting.empty() || shared.busy == 0 || shared.failed; };
      if (!ready()) {
        const uint64_t was = shared.changes.load(std::memory_order_relaxed);
        hold.unlock();
        Watch(shared.changes, was);
        hold.lock();
      }
      shared.changed.wait(hold, ready);
      if (shared.waiting.empty() || shared.failed) return;  // nothing waits and nobody can add more
      mine.push_back(shared.waiting.back());
      shared.waiting.pop_back();
      ++shared.busy;
    }
    try {
      while (!mine.empty()) {
        const Range range = mine.back();
        mine.pop_back();
        parts.clear();
        SortStep(keys, range, equal, parts);
        for (const Range& part : parts) {
          if (part.second - part.first + 1 < shareFrom) {
            mine.push_back(part);
            continue;
          }
          std::lock_guard<std::mutex> hold(shared.lock);
          shared.waiting.push_back(part);
          shared.changes.fetch_add(1, std::memory_order_release);
          shared.changed.notify_one();
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> hold(shared.lock);
      shared.failed = true;
      shared.changes.fetch_add(1, std::memory_order_release);
      shared.changed.notify_all();
      throw;
    }
    std::lock_guard<std::mutex> hold(shared.lock);
    if (--shared.busy == 0 && shared.waiting.empty()) {
      shared.changes.fetch_add(1, std::memory_order_release);
      shared.changed.notify_all();
    }
  }
}

// Threads that share the sort's work, started once for all its steps (a
// thread costs 50-150 us to start, each started by the one before, so that
// this one pays for one). A step is run by this thread and by every helper
// that is awake for it, each taking pieces of the work until none is left:
// no step waits for a helper that is slow to wake, only for one that is
// busy with a piece. The helpers end by themselves once the crew is gone,
// nobody waits for that. Between two steps a helper watches for the next
// for a moment before it sleeps: the steps follow each other within
// microseconds, and a sleeping thread takes 50-300 us to wake here.
class SortCrew {
 public:
  explicit SortCrew(unsigned threads) : state_(std::make_shared<State>()), size_(std::max(1u, threads)) {
    if (size_ > 1) Start(state_, size_ - 1);
  }
  ~SortCrew() {
    std::vector<std::function<void()>> left;
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->ending = true;
      state_->rounds.fetch_add(1, std::memory_order_release);
      state_->started.notify_all();
      if (state_->alive == 0) left.swap(state_->leftTasks);
    }
    for (auto& task : left) task();
  }
  SortCrew(const SortCrew&) = delete;
  SortCrew& operator=(const SortCrew&) = delete;

  // The threads meant to share the work (as many pieces pay).
  unsigned Size() const { return size_; }

  // Leaves a task to a helper once the crew is gone (done here then if
  // none is left): letting go of what the sort no longer needs costs the
  // caller nothing. The task must not fail.
  void Leave(std::function<void()> task) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->leftTasks.push_back(std::move(task));
  }

  // Runs work() here and on the helpers that come while it runs, and
  // returns when all have left it; the first failure is thrown here.
  template <class Work>
  void Run(Work&& work) {
    if (size_ < 2) {
      work();
      return;
    }
    State& s = *state_;
    const std::function<void()> task = [&work] { work(); };
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.task = &task;
      ++s.round;
      s.rounds.fetch_add(1, std::memory_order_release);
    }
    s.started.notify_all();
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    std::unique_lock<std::mutex> hold(s.lock);
    s.task = nullptr;
    s.left.wait(hold, [&] { return s.inside == 0; });
    if (!failure) failure = s.failure;
    s.failure = nullptr;
    hold.unlock();
    if (failure) std::rethrow_exception(failure);
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable started, left;
    const std::function<void()>* task = nullptr;  // the step that runs, if one does
    uint64_t round = 0;                           // steps started so far
    unsigned inside = 0;                          // helpers working on it
    std::exception_ptr failure;                   // the first failure of a helper in it
    bool ending = false;                          // the crew is gone
    unsigned alive = 0;                           // helpers that serve
    std::vector<std::function<void()>> leftTasks; // tasks for when the crew is gone
    std::atomic<uint64_t> rounds{0};              // steps started and the crew's end, counted without the lock
  };



  // Starts a helper, which starts the next ones.
  static void Start(const std::shared_ptr<State>& state, unsigned more) {
    try {
      std::thread([state, more] {
        if (more > 1) Start(state, more - 1);
        Serve(*state);
      }).detach();
    } catch (const std::system_error&) {
      // no more threads to be had: fewer share the work
    }
  }

  static void Serve(State& s) {
    std::unique_lock<std::mutex> hold(s.lock);
    ++s.alive;
    uint64_t seen = 0;
    for (;;) {
      if (!s.ending && !(s.task && s.round != seen)) {
        const uint64_t was = s.rounds.load(std::memory_order_relaxed);
        hold.unlock();
        Watch(s.rounds, was);
        hold.lock();
      }
      s.started.wait(hold, [&] { return s.ending || (s.task && s.round != seen); });
      if (s.ending) {
        --s.alive;
        std::vector<std::function<void()>> left;
        left.swap(s.leftTasks);
        hold.unlock();
        for (auto& task : left) task();
        return;
      }
      seen = s.round;
      const std::function<void()>* task = s.task;
      ++s.inside;
      hold.unlock();
      std::exception_ptr failure;
      try {
        (*task)();
      } catch (...) {
        failure = std::current_exception();
      }
      hold.lock();
      if (failure && !s.failure) s.failure = failure;
      if (--s.inside == 0) s.left.notify_all();
    }
  }

  std::shared_ptr<State> state_;
  unsigned size_;
};

// Runs piece(from, to, k) for the `pieces` pieces k of [0, count), shared
// out among the crew. The first helper to come does beside() first, if
// one comes; true if one did.
template <class Piece, class Beside>
bool Share(SortCrew& crew, uint32_t count, uint32_t pieces, Piece&& piece, Beside&& beside) {
  std::atomic<uint32_t> next{0};
  std::atomic<bool> taken{false};
  const std::thread::id caller = std::this_thread::get_id();
  crew.Run([&] {
    if (std::this_thread::get_id() != caller && !taken.exchange(true)) beside();
    for (uint32_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      const uint32_t from = uint32_t(uint64_t(count) * k / pieces), to = uint32_t(uint64_t(count) * (k + 1) / pieces);
      piece(from, to, k);
    }
  });
  return taken;
}

template <class Piece>
void Share(SortCrew& crew, uint32_t count, uint32_t pieces, Piece&& piece) {
  Share(crew, count, pieces, std::forward<Piece>(piece), [] {});
}

// Pieces for a step over `count` records: a few per thread, none tiny.
uint32_t PiecesFor(const SortCrew& crew, uint32_t count) {
  return std::max(1u, std::min(crew.Size() * 4, count / 1024));
}

// The exchanges of SortOrder, played on the keys themselves by the whole
// crew. Each range is sorted exactly as on one thread, so the result is
// the same.
template <class Key>
void QuicksortKeys(Key* keys, uint32_t count, SortCrew& crew) {
  if (count < 2) return;
  if (crew.Size() < 2) {
    SortRanges(keys, std::vector<Range>{{0, int32_t(count) - 1}});
    return;
  }
  // Ranges shorter than this are not worth handing to another thread.
  const int32_t shareFrom = int32_t(std::max<uint32_t>(2048, count / 128));
  SharedRanges shared;
  shared.waiting.push_back({0, int32_t(count) - 1});
  crew.Run([&] { SortSharedRanges(keys, shared, shareFrom); });
}

}  // namespace

namespace {

// Threads the sort of a log of `count` records takes, as far as there are
// processors: one for a short log, four from 8 192 records on (a full log
// of 32 767 records takes 2-3 ms to sort on one thread here; the helpers
// start while the log is looked up, and every step is shared out).
unsigned SortThreads(uint32_t count) {
  constexpr uint32_t kThreadedFrom = 1u << 13;
  const unsigned wanted = count < kThreadedFrom ? 1 : 4;
  return std::max(1u, std::min(wanted, kit::ProcessorCount()));
}

// The keys of the `count` records at `bytes`, sorted by the crew, handed
// to sorted(keys) in the narrowest form the log allows (no narrower than
// `narrowest`), in memory that the keys array owns. Each step is shared
// out in slices, and each slice of the array faults in its own pages as
// it is written.
template <class Sorted>
void SortKeysOfLog(const uint8_t* bytes, uint32_t count, int kind, KeyWidth narrowest, SortCrew& crew,
                   std::unique_ptr<kit::LargeArray<KeyBlock>>& keys, Sorted&& sorted) {
  auto record = [bytes](uint32_t p) { return bytes + size_t(p) * kQsoRecordSize; };
  const uint32_t pieces = PiecesFor(crew, count);
  if (narrowest == KeyWidth::kWide || count > kNarrowRecords) {
    // 24-byte keys: three of them take the room of two blocks and a half.
    static_assert(sizeof(PackedKey) == 24);
    keys = std::make_unique<kit::LargeArray<KeyBlock>>((size_t(count) * 3 + 1) / 2, kit::kPagesFaultedByWriter);
    PackedKey* const key = reinterpret_cast<PackedKey*>(keys->data());
    Share(crew, count, pieces, [&](uint32_t from, uint32_t to, uint32_t) {
      for (uint32_t p = from; p < to; ++p) {
        const PackedKey packed = PackStored(record(p), kind, p);
        std::memcpy(key + p, &packed, sizeof packed);
      }
    });
    QuicksortKeys(key, count, crew);
    sorted(key);
    return;
  }
  // The smallest and largest value of each byte of the records' blocks
  // first; then the keys, in 8 bytes where the differences fit, else 16.
  KeyBlock lowest, highest;
  std::memset(&lowest, 0xFF, sizeof lowest);
  std::memset(&highest, 0, sizeof highest);
  // Meanwhile the first helper to come maps the pages of the 8-byte keys,
  // which the log is likeliest to allow (a fault per page, taken by the
  // threads that write them, costs more and does not get faster with
  // more threads).
  const size_t compactBlocks = (size_t(count) + 1) / 2;
  auto mapCompact = [&] { keys = std::make_unique<kit::LargeArray<KeyBlock>>(compactBlocks, 1); };
  bool mapped = narrowest != KeyWidth::kCompact;
  WithKind(kind, [&](auto tag) {
    std::vector<KeyBlock> low(pieces, lowest), high(pieces, highest);
    mapped |= Share(crew, count, pieces, [&](uint32_t from, uint32_t to, uint32_t k) {
      KeyBlock l = low[k], h = high[k];
      for (uint32_t p = from; p < to; ++p) {
        const KeyBlock b = KeyBlockOf<decltype(tag)::value>(record(p));
        l = b < l ? b : l;
        h = b > h ? b : h;
      }
      low[k] = l;
      high[k] = h;
    }, [&] { if (!mapped) mapCompact(); });
    for (uint32_t k = 0; k < pieces; ++k) {
      lowest = low[k] < lowest ? low[k] : lowest;
      highest = high[k] > highest ? high[k] : highest;
    }
  });
  static_assert(sizeof(NarrowKey) == sizeof(KeyBlock) && sizeof(CompactKey) * 2 == sizeof(KeyBlock));
  CompactCode code;
  if (narrowest == KeyWidth::kCompact && MakeCompactCode(lowest, highest, code)) {
    if (!keys) mapCompact();
    CompactKey* const key = reinterpret_cast<CompactKey*>(keys->data());
    WithKind(kind, [&](auto tag) {
      Share(crew, count, pieces, [&](uint32_t from, uint32_t to, uint32_t) {
        for (uint32_t p = from; p < to; ++p) {
          const CompactKey c = Compact(KeyBlockOf<decltype(tag)::value>(record(p)), code, p);
          std::memcpy(key + p, &c, sizeof c);
        }
      });
    });
    QuicksortKeys(key, count, crew);
    sorted(key);
    return;
  }
  keys.reset();
  keys = std::make_unique<kit::LargeArray<KeyBlock>>(count, kit::kPagesFaultedByWriter);
  NarrowKey* const key = reinterpret_cast<NarrowKey*>(keys->data());
  WithKind(kind, [&](auto tag) {
    Share(crew, count, pieces, [&](uint32_t from, uint32_t to, uint32_t) {
      for (uint32_t p = from; p < to; ++p) {
        const NarrowKey narrow = Narrow(PackBlock(KeyBlockOf<decltype(tag)::value>(record(p)), p));
        std::memcpy(key + p, &narrow, sizeof narrow);
      }
    });
  });
  QuicksortKeys(key, count, crew);
  sorted(key);
}

// The old positions in their new order, written over the keys (position p
// where key p/2, p/3 or p/6 was, all read before).
template <class Key>
const uint32_t* OrderOverKeys(const Key* key, uint32_t count) {
  static_assert(sizeof(Key) >= 2 * sizeof(uint32_t));
  uint32_t* const order = reinterpret_cast<uint32_t*>(const_cast<Key*>(key));
  for (uint32_t p = 0; p < count; ++p) {
    const uint32_t record = RecordOf(key[p]);
    std::memcpy(order + p, &record, sizeof record);
  }
  return order;
}

}  // namespace

std::vector<uint32_t> SortOrderOfLog(const uint8_t* bytes, uint32_t count, int kind, KeyWidth narrowest,
                                     unsigned threads) {
  std::vector<uint32_t> order(count);
  SortCrew crew(threads);
  std::unique_ptr<kit::LargeArray<KeyBlock>> keys;
  SortKeysOfLog(bytes, count, kind, narrowest, crew, keys, [&](const auto* key) {
    for (uint32_t p = 0; p < count; ++p) order[p] = RecordOf(key[p]);
  });
  return order;
}

int SortKeyBytes(const uint8_t* bytes, uint32_t count, int kind) {
  int size = 0;
  SortCrew crew(1);
  std::unique_ptr<kit::LargeArray<KeyBlock>> keys;
  SortKeysOfLog(bytes, count, kind, KeyWidth::kCompact, crew, keys, [&](const auto* key) { size = int(sizeof *key); });
  return size;
}

namespace {

// What sorts have left to a helper to let go of and it has not yet: a
// view holds as many pages as the log has, so a sort that followed the
// last one at once would otherwise hold two logs' pages (and two sets of
// keys) for a moment, more than the program may take at a million records.
// Lives as long as the program: a helper may let go after main returns.
class LeftToLetGo {
 public:
  void Add() {
    std::lock_guard<std::mutex> hold(lock_);
    ++left_;
  }
  void Gone() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      --left_;
    }
    gone_.notify_all();
  }
  // Mostly there is nothing to wait for: the helper has most of the time
  // it takes to type the next sort's keys.
  void WaitUntilAllGone() {
    std::unique_lock<std::mutex> hold(lock_);
    gone_.wait(hold, [&] { return left_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable gone_;
  unsigned left_ = 0;
};

LeftToLetGo& SortLeftovers() {
  static LeftToLetGo* const left = new LeftToLetGo;
  return *left;
}

// Sorts the open log and writes it in its new order.
void SortOpenLog(uint32_t count, int kind) {
  const std::string readPlace = "Lesen aus " + data::Log.LogFileName;
  // The helpers start while the log is looked up.
  auto crew = std::make_unique<SortCrew>(SortThreads(count));
  SortLeftovers().WaitUntilAllGone();
  // The log is read once: its cached pages are looked at where they lie,
  // first for the keys, which carry the old positions, then for the
  // records in their new order.
  auto view = std::make_unique<kit::RecordView>(data::Log.LogFile, count, readPlace);
  const uint8_t* const bytes = view->data();
  std::unique_ptr<kit::LargeArray<KeyBlock>> keys;
  const uint32_t* at = nullptr;
  SortKeysOfLog(bytes, count, kind, KeyWidth::kCompact, *crew, keys, [&](const auto* key) {
    // Already in order: the file stays exactly as it is.
    bool moved = false;
    for (uint32_t p = 0; p < count && !moved; ++p) moved = RecordOf(key[p]) != p;
    // From here on only the old positions are needed.
    if (moved) at = OrderOverKeys(key, count);
  });
  if (!at) return;

  // The sorted log is gathered from the log's pages a block at a time into
  // the temporary file, each block by the crew; once all is gathered the
  // pages are let go, before the rename makes the old log a file without a
  // name.
  auto gather = [&](uint32_t first, uint32_t n, uint8_t* out) {
    Share(*crew, n, PiecesFor(*crew, n), [&](uint32_t from, uint32_t to, uint32_t) {
      // Records fetched ahead of the one copied, both ends of each (a
      // record lies across two or three cache lines).
      constexpr uint32_t kAhead = 32;
      for (uint32_t i = from; i < to; ++i) {
        const uint32_t p = first + i;
        if (i + kAhead < to) {
          const uint8_t* ahead = bytes + size_t(at[p + kAhead]) * kQsoRecordSize;
          __builtin_prefetch(ahead);
          __builtin_prefetch(ahead + kQsoRecordSize - 1);
        }
        std::memcpy(out + size_t(i) * kQsoRecordSize, bytes + size_t(at[p]) * kQsoRecordSize, kQsoRecordSize);
      }
    });
  };
  // What the sort no longer needs, the log's pages and the old log itself
  // (taken apart when the last of them goes), is let go of by a helper.
  ReplaceLogWith(count, gather, {}, [&](int hold) { crew->Leave([hold] { kit::LetGoOfFile(hold); }); });
  SortLeftovers().Add();
  crew->Leave([pages = std::shared_ptr<kit::RecordView>(std::move(view)),
               order = std::shared_ptr<kit::LargeArray<KeyBlock>>(std::move(keys))]() mutable {
    pages.reset();
    order.reset();
    SortLeftovers().Gone();
  });
}

}  // namespace

void SortLog(int kind) {
  ReopenLogOrStop();
  uint32_t count = data::LogRecordCount();
  if (count < 2 || kind < 1 || kind > 5) return;
  SortOpenLog(count, kind);
}

}  // namespace logedit
