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
#include <cstring>
#include <memory>
#include <string_view>
#include <cstddef>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>

#include "kit/large_array.h"
#include "kit/files.h"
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

KeyBlock KeyBlockOf(const uint8_t* rec, int kind) {
  namespace f = data::qso_field;
  uint8_t key[64];  // the longest run of pieces copied whole: 4 + 13, or 2 + 2 + 2 + 2 + 2 + 2
  size_t size = 0;
  auto length = [rec](data::TextField field) { return std::min<size_t>(rec[field.offset], size_t(field.capacity)); };
  auto add = [&](data::TextField field) {
    std::memcpy(key + size, rec + field.offset + 1, size_t(field.capacity));
    size += length(field);
  };
  switch (kind) {
    case 1: {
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
      break;
    }
    case 2: add(f::kBand); break;
    case 3: add(f::kMode); break;
    case 5: add(f::kDistrict); break;
    default: break;
  }
  if (kind >= 2 && kind <= 5) add(f::kCall);
  size = std::min(size, kKeyLength);
  std::memset(key + size, 0, 16 - size);
  key[15] = uint8_t(size);
  KeyBlock block;
  std::memcpy(&block, key, 16);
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
  uint8_t d[16];
  const KeyBlock difference = block - code.Lowest;
  std::memcpy(d, &difference, 16);
  uint64_t bits = record;
  for (unsigned k = 0; k < code.Bytes; ++k) bits |= uint64_t(d[code.Byte[k]]) << code.Shift[k];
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
};

template <class Key>
void SortSharedRanges(Key* keys, SharedRanges& shared, int32_t shareFrom) {
  EqualRangeOrders equal;
  std::vector<Range> mine, parts;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(shared.lock);
      shared.changed.wait(hold, [&] { return !shared.waiting.empty() || shared.busy == 0 || shared.failed; });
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
          shared.changed.notify_one();
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> hold(shared.lock);
      shared.failed = true;
      shared.changed.notify_all();
      throw;
    }
    std::lock_guard<std::mutex> hold(shared.lock);
    if (--shared.busy == 0 && shared.waiting.empty()) shared.changed.notify_all();
  }
}

// Threads that share the sort's work, started once for all its steps (a
// thread costs 50-150 us to start): each step is split in as many slices
// as there are threads, this one taking the first.
class SortCrew {
 public:
  explicit SortCrew(unsigned threads) {
    for (unsigned k = 1; k < threads; ++k) {
      try {
        helpers_.emplace_back([this, k] { Serve(k); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: fewer share the work
      }
    }
  }
  ~SortCrew() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ending_ = true;
    }
    started_.notify_all();
    for (std::thread& t : helpers_) t.join();
  }
  SortCrew(const SortCrew&) = delete;
  SortCrew& operator=(const SortCrew&) = delete;

  unsigned Size() const { return unsigned(helpers_.size()) + 1; }

  // Runs work(k) for every slice k at once and returns when all have
  // ended; the first failure of one is thrown here.
  template <class Work>
  void Run(Work&& work) {
    if (helpers_.empty()) {
      work(0u);
      return;
    }
    const std::function<void(unsigned)> task = [&work](unsigned k) { work(k); };
    {
      std::lock_guard<std::mutex> hold(lock_);
      task_ = &task;
      running_ = unsigned(helpers_.size());
      ++round_;
    }
    started_.notify_all();
    std::exception_ptr mine;
    try {
      work(0u);
    } catch (...) {
      mine = std::current_exception();
    }
    std::unique_lock<std::mutex> hold(lock_);
    ended_.wait(hold, [&] { return running_ == 0; });
    task_ = nullptr;
    std::exception_ptr failure = mine ? mine : std::exchange(failure_, nullptr);
    failure_ = nullptr;
    hold.unlock();
    if (failure) std::rethrow_exception(failure);
  }

 private:
  void Serve(unsigned k) {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(unsigned)>* task;
      {
        std::unique_lock<std::mutex> hold(lock_);
        started_.wait(hold, [&] { return ending_ || round_ != seen; });
        if (ending_) return;
        seen = round_;
        task = task_;
      }
      std::exception_ptr failure;
      try {
        (*task)(k);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> hold(lock_);
      if (failure && !failure_) failure_ = failure;
      if (--running_ == 0) ended_.notify_one();
    }
  }

  std::vector<std::thread> helpers_;
  std::mutex lock_;
  std::condition_variable started_, ended_;
  const std::function<void(unsigned)>* task_ = nullptr;  // the step the helpers work on
  uint64_t round_ = 0;                                   // steps started so far
  unsigned running_ = 0;                                 // helpers still on the current step
  std::exception_ptr failure_;                           // the first failure of a helper in it
  bool ending_ = false;
};

// Slice k of n of [0, count).
std::pair<uint32_t, uint32_t> SliceOf(uint32_t count, unsigned k, unsigned n) {
  return {uint32_t(uint64_t(count) * k / n), uint32_t(uint64_t(count) * (k + 1) / n)};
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
  crew.Run([&](unsigned) { SortSharedRanges(keys, shared, shareFrom); });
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
  return std::max(1u, std::min(wanted, std::thread::hardware_concurrency()));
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
  const unsigned n = crew.Size();
  if (narrowest == KeyWidth::kWide || count > kNarrowRecords) {
    // 24-byte keys: three of them take the room of two blocks and a half.
    static_assert(sizeof(PackedKey) == 24);
    keys = std::make_unique<kit::LargeArray<KeyBlock>>((size_t(count) * 3 + 1) / 2, kit::kPagesFaultedByWriter);
    PackedKey* const key = reinterpret_cast<PackedKey*>(keys->data());
    crew.Run([&](unsigned k) {
      const auto [from, to] = SliceOf(count, k, n);
      for (uint32_t p = from; p < to; ++p) {
        const PackedKey packed = PackStored(record(p), kind, p);
        std::memcpy(key + p, &packed, sizeof packed);
      }
    });
    QuicksortKeys(key, count, crew);
    sorted(key);
    return;
  }
  // Each record's block first, noting the smallest and largest value of
  // each byte; then the blocks become compact keys where the differences
  // fit, in the same memory (key p goes where block p/2 was, read before),
  // else 16-byte keys.
  static_assert(sizeof(NarrowKey) == sizeof(KeyBlock) && sizeof(CompactKey) * 2 == sizeof(KeyBlock));
  keys = std::make_unique<kit::LargeArray<KeyBlock>>(count, kit::kPagesFaultedByWriter);
  KeyBlock* const block = keys->data();
  std::vector<KeyBlock> lowest(n), highest(n);
  crew.Run([&](unsigned k) {
    KeyBlock low, high;
    std::memset(&low, 0xFF, sizeof low);
    std::memset(&high, 0, sizeof high);
    const auto [from, to] = SliceOf(count, k, n);
    for (uint32_t p = from; p < to; ++p) {
      const KeyBlock b = KeyBlockOf(record(p), kind);
      low = b < low ? b : low;
      high = b > high ? b : high;
      block[p] = b;
    }
    lowest[k] = low;
    highest[k] = high;
  });
  for (unsigned k = 1; k < n; ++k) {
    lowest[0] = lowest[k] < lowest[0] ? lowest[k] : lowest[0];
    highest[0] = highest[k] > highest[0] ? highest[k] : highest[0];
  }
  CompactCode code;
  if (narrowest == KeyWidth::kCompact && MakeCompactCode(lowest[0], highest[0], code)) {
    // In the same memory: each slice first into the front half of its own
    // blocks (key i of the slice where block i/2 of it was, read before),
    // then the slices moved together, front to back.
    CompactKey* const key = reinterpret_cast<CompactKey*>(block);
    crew.Run([&](unsigned k) {
      const auto [from, to] = SliceOf(count, k, n);
      CompactKey* const out = reinterpret_cast<CompactKey*>(block + from);
      for (uint32_t p = from; p < to; ++p) {
        const CompactKey c = Compact(block[p], code, p);
        std::memcpy(out + (p - from), &c, sizeof c);
      }
    });
    for (unsigned k = 1; k < n; ++k) {
      const auto [from, to] = SliceOf(count, k, n);
      std::memmove(static_cast<void*>(key + from), block + from, size_t(to - from) * sizeof(CompactKey));
    }
    QuicksortKeys(key, count, crew);
    sorted(key);
    return;
  }
  NarrowKey* const key = reinterpret_cast<NarrowKey*>(block);
  crew.Run([&](unsigned k) {
    const auto [from, to] = SliceOf(count, k, n);
    for (uint32_t p = from; p < to; ++p) {
      const NarrowKey narrow = Narrow(PackBlock(block[p], p));
      std::memcpy(key + p, &narrow, sizeof narrow);
    }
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

// Sorts the open log and writes it in its new order.
void SortOpenLog(uint32_t count, int kind) {
  const std::string readPlace = "Lesen aus " + data::Log.LogFileName;
  // The helpers start while the log is looked up.
  auto crew = std::make_unique<SortCrew>(SortThreads(count));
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
  crew.reset();
  if (!at) return;

  // The sorted log is gathered from the log's pages a block at a time into
  // the temporary file; once all is gathered they are let go, before the
  // rename makes the old log a file without a name.
  auto gather = [&](uint32_t first, uint32_t n, uint8_t* out) {
    // Records fetched ahead of the one copied, both ends of each (a record
    // lies across two or three cache lines).
    constexpr uint32_t kAhead = 32;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t p = first + i;
      if (p + kAhead < count) {
        const uint8_t* ahead = bytes + size_t(at[p + kAhead]) * kQsoRecordSize;
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + kQsoRecordSize - 1);
      }
      std::memcpy(out + size_t(i) * kQsoRecordSize, bytes + size_t(at[p]) * kQsoRecordSize, kQsoRecordSize);
    }
  };
  ReplaceLogWith(count, gather, [&] { view.reset(); });
}

}  // namespace

void SortLog(int kind) {
  ReopenLogOrStop();
  uint32_t count = data::LogRecordCount();
  if (count < 2 || kind < 1 || kind > 5) return;
  SortOpenLog(count, kind);
}

}  // namespace logedit
