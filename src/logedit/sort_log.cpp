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

// SortKey of a stored record, packed, without a string: the key's pieces
// are copied from the record's texts one after the other into a buffer,
// each copied to its field's full capacity (a copy of known size is a few
// moves, not a call) and the end moved on by its length, so that the next
// piece overwrites what lies past it. The key is then cut at 13, the rest
// zeroed, and read as two big-endian numbers.
PackedKey PackStored(const uint8_t* rec, int kind, uint32_t record) {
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
  uint64_t high, low;
  std::memcpy(&high, key, 8);
  std::memcpy(&low, key + 8, 8);
  if constexpr (std::endian::native == std::endian::little) {
    high = __builtin_bswap64(high);
    low = __builtin_bswap64(low);
  }
  PackedKey k;
  k.High = high;
  k.Low = low | size;  // bytes 14-16 are zero: the length's byte is free
  k.Record = record;
  return k;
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

// The exchanges of SortOrder, played on the keys themselves, on `threads`
// threads at once while `beside` runs on this one (the log is read
// meanwhile), which then helps to sort. Each range is sorted exactly as on
// one thread, so the result is the same.
template <class Key, class Beside>
void QuicksortKeys(Key* keys, uint32_t count, unsigned threads, Beside&& beside) {
  if (threads < 2 || count < 2) {
    beside();
    SortRanges(keys, count >= 2 ? std::vector<Range>{{0, int32_t(count) - 1}} : std::vector<Range>{});
    return;
  }
  // Ranges shorter than this are not worth handing to another thread.
  const int32_t shareFrom = int32_t(std::max<uint32_t>(4096, count / 64));
  SharedRanges shared;
  shared.waiting.push_back({0, int32_t(count) - 1});
  std::vector<std::thread> helpers;
  std::vector<std::exception_ptr> failures(threads);
  // Every thread has ended before this function is left, also by an error
  // of `beside`.
  struct JoinAll {
    std::vector<std::thread>& helpers;
    ~JoinAll() {
      for (std::thread& t : helpers)
        if (t.joinable()) t.join();
    }
  } joinAll{helpers};
  for (unsigned k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back([keys, &shared, shareFrom, &failure = failures[k]] {
        try {
          SortSharedRanges(keys, shared, shareFrom);
        } catch (...) {
          failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer sort
    }
  }
  beside();
  SortSharedRanges(keys, shared, shareFrom);
  for (std::thread& t : helpers) t.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

template <class Key>
void QuicksortKeys(Key* keys, uint32_t count) {
  QuicksortKeys(keys, count, 1, [] {});
}

}  // namespace

namespace {

// The order of the records from their keys, packed by `pack`
// (pack(p) is record p's key).
template <class Key, class Pack>
void OrderFromKeys(uint32_t count, unsigned threads, Pack&& pack, uint32_t* order) {
  kit::LargeArray<Key> keys(count);
  for (uint32_t p = 0; p < count; ++p) keys[p] = pack(p);
  QuicksortKeys(keys.data(), count, threads, [] {});
  for (uint32_t p = 0; p < count; ++p) order[p] = RecordOf(keys[p]);
}

}  // namespace

std::vector<uint32_t> SortOrderOfLog(const uint8_t* bytes, uint32_t count, int kind, bool wideKeys, unsigned threads) {
  std::vector<uint32_t> order(count);
  auto pack = [&](uint32_t p) { return PackStored(bytes + size_t(p) * kQsoRecordSize, kind, p); };
  if (wideKeys || count > kNarrowRecords) OrderFromKeys<PackedKey>(count, threads, pack, order.data());
  else OrderFromKeys<NarrowKey>(count, threads, [&](uint32_t p) { return Narrow(pack(p)); }, order.data());
  return order;
}

namespace {

// Threads the sort of a log of `count` records takes, as far as there are
// processors: one for a short log, two up to 131 072 records (a full log
// of 32 767 records sorts in 1-3 ms; a thread costs 50-100 us to start
// and wake, so a third and fourth would cost about what they save), four
// above.
unsigned SortThreads(uint32_t count) {
  constexpr uint32_t kThreadedFrom = 1u << 14;
  const unsigned wanted = count < kThreadedFrom ? 1 : count < (1u << 17) ? 2 : 4;
  return std::max(1u, std::min(wanted, std::thread::hardware_concurrency()));
}

// Sorts the open log with keys of type Key (packed from each stored
// record by `pack`) and writes it in its new order.
template <class Key, class Pack>
void SortLogWith(uint32_t count, int kind, Pack&& pack) {
  const std::string readPlace = "Lesen aus " + data::Log.LogFileName;
  const unsigned threads = SortThreads(count);
  // The log is read once: its cached pages are looked at where they lie,
  // first for the keys, which carry the old positions, then for the
  // records in their new order.
  auto view = std::make_unique<kit::RecordView>(data::Log.LogFile, count, readPlace);
  const uint8_t* const bytes = view->data();
  auto keys = std::make_unique<kit::LargeArray<Key>>(count, threads);
  Key* const key = keys->data();
  for (uint32_t p = 0; p < count; ++p) key[p] = pack(PackStored(bytes + size_t(p) * kQsoRecordSize, kind, p));
  QuicksortKeys(key, count, threads, [] {});
  // Already in order: the file stays exactly as it is.
  bool moved = false;
  for (uint32_t p = 0; p < count && !moved; ++p) moved = RecordOf(key[p]) != p;
  if (!moved) return;
  // From here on only the old positions are needed, and the keys go before
  // the sorted log is gathered: the memory held then is a position per
  // record beside the log's pages.
  kit::LargeArray<uint32_t> order(count, threads);
  for (uint32_t p = 0; p < count; ++p) order[p] = RecordOf(key[p]);
  keys.reset();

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
        const uint8_t* ahead = bytes + size_t(order[p + kAhead]) * kQsoRecordSize;
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + kQsoRecordSize - 1);
      }
      std::memcpy(out + size_t(i) * kQsoRecordSize, bytes + size_t(order[p]) * kQsoRecordSize, kQsoRecordSize);
    }
  };
  ReplaceLogWith(count, gather, [&] { view.reset(); });
}

}  // namespace

void SortLog(int kind) {
  ReopenLogOrStop();
  uint32_t count = data::LogRecordCount();
  if (count < 2 || kind < 1 || kind > 5) return;
  if (count > kNarrowRecords) SortLogWith<PackedKey>(count, kind, [](const PackedKey& k) { return k; });
  else SortLogWith<NarrowKey>(count, kind, Narrow);
}

}  // namespace logedit
