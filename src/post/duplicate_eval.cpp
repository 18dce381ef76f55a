// Duplicate evaluation: every QSO that repeats an earlier record of the log
// with the same call, band and mode (the stored texts, exactly) is marked
// Dupe, every other mark is cleared, and the number of matching pairs
// (earlier record, later record) is shown.
//
// The result is that of comparing each record with every earlier one, but
// found with one read of the log and a table of the keys seen so far.
// Only the blocks whose marks change are read again and written back,
// their changed records only.
//
// Either way the records go to partitions by their hash, each in file
// order, and each partition is counted in a table small enough to stay in
// the processor's cache.
//
// A small log is counted on the calling thread where its bytes lie: the
// system's cached pages of the file, mapped (nothing copied), or, while a
// fault hook watches the file operations, read block by block. Its table
// holds each key as 32 bits of its hash, its first record and its count;
// where the hash bits agree, the two records' texts are compared, so keys
// whose hashes collide are never taken for one.
//
// From a log large enough for threads to pay, the caller and some of the
// program's parked helpers share the steps, each taking pieces in turn:
// each block is read and its records' keys sorted by partition into the
// block's stretch of one array, so that a partition is the runs of all
// blocks in file order; then each partition is counted in a table of its
// own keys, so that counting never waits on the log's bytes in main
// memory; then the blocks whose marks change are found. Every file
// operation is made as a plain pass makes it, and the result is the same
// to the byte.
#include "post/duplicate_eval.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "data/qso_record.h"
#include "data/record_layout.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "kit/worker_pool.h"

namespace post {

using data::kQsoRecordSize;
namespace {

namespace field = data::qso_field;

// Records read at a time where the log is read block by block, and the
// unit in which changed marks are read again and written back.
constexpr uint32_t kBlockRecords = 4096;

// Helpers only from this many records: below it, waking them costs more
// than they save.
constexpr uint32_t kHelpedRecords = 65536;
// Parked helpers besides the caller: on a million records, ten took
// 13-40 % less time than six in three runs on a machine shared with other
// work.
constexpr unsigned kHelpers = 10;

// The texts that make two QSOs the same, packed: each of Call, Band and
// Mode as its length and its characters, zeros after them, so two keys are
// equal exactly when the three stored texts are (a damaged length byte
// counts as the capacity, as everywhere the text is read).
struct DupeKey {
  uint64_t words[3];  // the key's 24 bytes, little-endian; left unset until built, as arrays of millions are
  bool operator==(const DupeKey& o) const {
    return ((words[0] ^ o.words[0]) | (words[1] ^ o.words[1]) | (words[2] ^ o.words[2])) == 0;
  }
};
static_assert(field::kCall.capacity + 1 + field::kBand.capacity + 1 + field::kMode.capacity + 1 <= 24);

// Which bytes of a key a field of a given length keeps: its length byte
// and that many characters. A key is the copied fields masked by the
// three masks of their lengths, so building it takes no loop.
struct KeyMasks {
  uint64_t call[field::kCall.capacity + 1][3] = {};
  uint64_t band[field::kBand.capacity + 1][3] = {};
  uint64_t mode[field::kMode.capacity + 1][3] = {};
};
constexpr int kBandAt = field::kCall.capacity + 1, kModeAt = kBandAt + field::kBand.capacity + 1;

constexpr void Keep(uint64_t (&mask)[3], int from, int length) {
  for (int i = from; i <= from + length; ++i) mask[i / 8] |= uint64_t(0xFF) << (8 * (i % 8));
}

constexpr KeyMasks MakeKeyMasks() {
  KeyMasks m;
  for (int n = 0; n <= field::kCall.capacity; ++n) Keep(m.call[n], 0, n);
  for (int n = 0; n <= field::kBand.capacity; ++n) Keep(m.band[n], kBandAt, n);
  for (int n = 0; n <= field::kMode.capacity; ++n) Keep(m.mode[n], kModeAt, n);
  return m;
}
constexpr KeyMasks kKeyMasks = MakeKeyMasks();

uint64_t Word(const uint8_t* at) {
  uint64_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

// The key's three words are loaded straight from the record (Call, then
// Band and Mode side by side), each damaged length byte clamped to its
// capacity, and masked to the lengths: no byte of the key goes through
// memory, where small stores read back as a word would stall (so it is
// inlined wherever it is used: a call returns the key through memory).
[[gnu::always_inline]] inline DupeKey KeyOf(const uint8_t* record) {
  static_assert(field::kMode.offset == field::kBand.End());  // band and mode side by side
  static_assert(std::endian::native == std::endian::little);
  static_assert(field::kCall.offset == 0 && field::kCall.capacity == 13 && kBandAt == 14 && kModeAt == 18 &&
                field::kBand.capacity == 3 && field::kMode.capacity == 4);
  static_assert(field::kBand.offset + 2 + 8 <= int(kQsoRecordSize));
  constexpr uint64_t kLow48 = (uint64_t(1) << 48) - 1, kLow56 = (uint64_t(1) << 56) - 1;
  const uint8_t* call = record + field::kCall.offset;
  const uint8_t* bandMode = record + field::kBand.offset;
  uint64_t w0 = Word(call);                                                 // key bytes 0..7
  uint64_t w1 = (Word(call + 8) & kLow48) | Word(bandMode) << 48;         // 8..13, band length and first character
  uint64_t w2 = Word(bandMode + 2) & kLow56;                              // the rest of band and mode, then a zero
  const uint64_t callLength = std::min<uint64_t>(w0 & 0xFF, field::kCall.capacity);
  const uint64_t bandLength = std::min<uint64_t>(w1 >> 48 & 0xFF, field::kBand.capacity);
  const uint64_t modeLength = std::min<uint64_t>(w2 >> 16 & 0xFF, field::kMode.capacity);
  w0 = (w0 & ~uint64_t(0xFF)) | callLength;
  w1 = (w1 & ~(uint64_t(0xFF) << 48)) | bandLength << 48;
  w2 = (w2 & ~(uint64_t(0xFF) << 16)) | modeLength << 16;
  DupeKey k;
  k.words[0] = w0 & (kKeyMasks.call[callLength][0] | kKeyMasks.band[bandLength][0] | kKeyMasks.mode[modeLength][0]);
  k.words[1] = w1 & (kKeyMasks.call[callLength][1] | kKeyMasks.band[bandLength][1] | kKeyMasks.mode[modeLength][1]);
  k.words[2] = w2 & (kKeyMasks.call[callLength][2] | kKeyMasks.band[bandLength][2] | kKeyMasks.mode[modeLength][2]);
  return k;
}

// The finishing step of MurmurHash3: every bit of x reaches every bit of
// the result.
uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 33);
}

// How many low bits of a key's hash are kept: all but in tests, which
// keep a few so that many different keys share a hash.
unsigned gHashBits = 64;

// The three words turned apart and folded, then mixed, so that keys
// differing in a single character of the call spread over the whole
// table. Keys that still share a hash cost a comparison of their texts,
// never a wrong result.
uint64_t HashOf(const DupeKey& k) {
  const uint64_t* w = k.words;
  const uint64_t x = w[0] ^ std::rotl(w[1], 21) ^ std::rotl(w[2], 42);
  const uint64_t h = Mix(x);
  return gHashBits >= 64 ? h : Mix(h & ((uint64_t(1) << gHashBits) - 1));
}

uint64_t HashOfRecord(const uint8_t* record) { return HashOf(KeyOf(record)); }

// Whether records a and b of the log have the same key.
bool SameKey(const uint8_t* log, uint32_t a, uint32_t b) {
  return KeyOf(log + size_t(a) * kQsoRecordSize) == KeyOf(log + size_t(b) * kQsoRecordSize);
}

// The keys seen so far of a small log, whose bytes are all in memory, in
// one partition after another: open addressing, linear probing, a power
// of two of slots at least twice the partition's records, so it never
// fills. Each slot holds 32 bits of its key's hash, its first record and
// how many records of it were counted; the key itself is that record's.
// A slot counts only for the partition whose number it bears, so no
// partition clears the table.
class TagTable {
 public:
  explicit TagTable(size_t largest) : slots_(SlotsFor(largest)) {}
  static size_t SlotsFor(size_t records) { return std::bit_ceil(std::max<size_t>(16, 2 * records)); }
  void Start(size_t records) {
    ++part_;
    mask_ = SlotsFor(records) - 1;
  }
  // The count of the key of record `position` of `log` before it, which is
  // then counted too.
  uint32_t CountAndAdd(const uint8_t* log, uint32_t position, uint32_t tag) {
    for (size_t i = tag & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.part != part_) {
        s = {tag, position, 1, part_};
        return 0;
      }
      if (s.tag == tag && SameKey(log, s.first, position)) return s.count++;
    }
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t first = 0;  // the key's first record
    uint32_t count = 0;
    uint32_t part = 0;  // the partition counted in it; 0: none yet
  };
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  uint32_t part_ = 0;
};

// The result line, and a window wide enough for it: the usual 46 columns
// unless a count of nine or more digits needs more, then wider to the
// right (the longest count of 32-bit record numbers still ends inside the
// screen).
std::string ResultLine(uint64_t pairs) { return "  Alle Daten durchsucht! - " + std::to_string(pairs) + " gefunden!"; }
constexpr kit::Window kWindow{20, 12, 65, 13};
kit::Window ResultWindow(const std::string& line) {
  kit::Window w = kWindow;
  w.right = std::max(w.right, w.left + int(line.size()));  // the line starts in the window's column 2
  return w;
}

// How far ahead of the record counted its slot is fetched, and the runs
// of a partition's entries: the hardware fetches a run only after its
// first misses.
constexpr int kSlotsAhead = 16;
constexpr uint32_t kRunsAhead = 2;
constexpr int kRunLines = 8;

// What a pass finds: the marks as stored and as they should be, one byte a
// record, and which blocks hold a mark to change.
struct Found {
  std::vector<uint8_t> stored, marks;
  std::vector<uint8_t> changed;  // one a block
  explicit Found(uint32_t n) : stored(n), marks(n), changed((size_t(n) + kBlockRecords - 1) / kBlockRecords) {}
};

// A small log's records by partition: about 2 048 a partition, so that
// its table stays in the first caches, at most 16, so that the records'
// places are written in few streams.
constexpr uint32_t kSmallPartRecords = 2048, kMostSmallParts = 16;

// The pass on the calling thread alone; returns the pairs. Each record's
// tag is made once; the records' places are then sorted by partition (the
// tag's top bits), and each partition counted in turn. Each key seen is
// one matching pair with every later record of it; a record is marked
// when an earlier one has its key.
uint64_t CountAlone(const uint8_t* log, uint32_t n, Found& found) {
  const uint32_t parts = std::bit_ceil(std::clamp<uint32_t>(n / kSmallPartRecords, 1, kMostSmallParts));
  const int shift = 32 - std::countr_zero(parts);
  auto partOf = [&](uint32_t tag) { return parts == 1 ? 0 : tag >> shift; };
  const auto tags = std::make_unique_for_overwrite<uint32_t[]>(n);
  uint32_t at[kMostSmallParts + 1] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* record = log + size_t(i) * kQsoRecordSize;
    tags[i] = uint32_t(HashOfRecord(record));
    ++at[partOf(tags[i]) + 1];
    found.stored[i] = record[field::kDupe];
  }
  uint32_t largest = 0;
  for (uint32_t p = 0; p < parts; ++p) {
    largest = std::max(largest, at[p + 1]);
    at[p + 1] += at[p];
  }
  const std::vector<uint32_t> starts(at, at + parts + 1);
  const auto order = std::make_unique_for_overwrite<uint32_t[]>(n);
  for (uint32_t i = 0; i < n; ++i) order[at[partOf(tags[i])]++] = i;

  TagTable seen(largest);
  uint64_t pairs = 0;
  for (uint32_t p = 0; p < parts; ++p) {
    seen.Start(starts[p + 1] - starts[p]);
    for (uint32_t k = starts[p]; k < starts[p + 1]; ++k) {
      const uint32_t i = order[k];
      const uint32_t earlier = seen.CountAndAdd(log, i, tags[i]);
      pairs += earlier;
      found.marks[i] = earlier > 0 ? 1 : 0;
    }
  }
  for (uint32_t first = 0; first < n; first += kBlockRecords) {
    const uint32_t count = std::min(kBlockRecords, n - first);
    found.changed[first / kBlockRecords] = std::memcmp(&found.stored[first], &found.marks[first], count) != 0;
  }
  return pairs;
}

// About 8 192 records a partition: its table of at most twice as many
// slots stays inside the second-level cache.
constexpr uint32_t kMostPartitions = 1024;
uint32_t PartitionsFor(uint32_t records) {
  return std::bit_ceil(std::clamp<uint32_t>(records / 8192, 1, kMostPartitions));
}

// A record on its way through its partition: its key, where it stands in
// the log and 32 bits of its hash. Counting a partition looks at nothing
// else, so it never waits on the log's bytes in main memory.
struct Entry {
  DupeKey key;
  uint32_t position;
  uint32_t tag;
};
static_assert(sizeof(Entry) == 32);

// How many records of each key of one partition have been counted so
// far, the keys themselves in the slots: open addressing, linear probing,
// a power of two of slots at least twice the partition's records, so it
// never fills. A slot counts only for the partition whose number it
// bears, so no partition clears the table.
class KeyTable {
 public:
  explicit KeyTable(size_t records) : slots_(SlotsFor(records)) {}
  static size_t SlotsFor(size_t records) { return std::bit_ceil(std::max<size_t>(16, 2 * records)); }
  bool Fits(size_t records) const { return slots_.size() >= SlotsFor(records); }
  void Start(size_t records) {
    ++part_;
    mask_ = SlotsFor(records) - 1;
  }
  void FetchSlot(uint32_t tag) const { __builtin_prefetch(&slots_[tag & mask_]); }
  // The count of `k` before this record, which is then counted too.
  uint32_t CountAndAdd(const DupeKey& k, uint32_t tag) {
    for (size_t i = tag & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.part != part_) {
        s.key = k;
        s.count = 1;
        s.part = part_;
        return 0;
      }
      if (s.key == k) return s.count++;
    }
  }

 private:
  struct Slot {
    DupeKey key{};
    uint32_t count = 0;
    uint32_t part = 0;  // the partition counted in it; 0: none yet
  };
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  uint32_t part_ = 0;
};

// The pass shared by the caller and parked helpers, same result as
// CountAlone. Every thread goes through the steps in turn, taking pieces
// (blocks, partitions, blocks) while any is left, and waits between the
// steps only for the pieces other threads have taken, so a helper that
// wakes late joins wherever the pass is and none is waited for. Each
// thread reads the blocks it takes into a buffer of its own, save while a
// fault hook watches the file operations: then the caller reads every
// block, in file order. A failed read stops the pass and is raised on the
// caller; a thread that cannot have a table for its partition leaves it,
// and the caller counts it alone afterwards.
class SharedPass {
 public:
  SharedPass(kit::RecordFile& f, uint32_t n, const std::string& place, unsigned helpers, Found& found)
      : file_(f),
        place_(place),
        n_(n),
        parts_(PartitionsFor(n)),
        shift_(64 - std::countr_zero(parts_)),
        blocks_((n + kBlockRecords - 1) / kBlockRecords),
        helpers_(helpers),
        callerReadsAll_(kit::FaultHookSet()),
        found_(found),
        entries_(std::make_unique_for_overwrite<Entry[]>(n)),
        runs_(size_t(blocks_) * (parts_ + 1)),
        buffers_(std::make_unique_for_overwrite<uint8_t[]>(size_t(callerReadsAll_ ? 1 : helpers + 1) * kBlockBytes)),
        left_(parts_) {}

  // Returns the pairs; the last record as read goes to `last`.
  uint64_t Run(uint8_t (&last)[kQsoRecordSize]) {
    {
      const std::function<void()> job = [this] { Work(nextThread_.fetch_add(1)); };
      kit::StartHelperJob(helpers_, job);
      struct Ended {
        ~Ended() { kit::EndHelperJob(); }
      } ended;
      Work(0);
    }
    if (error_) std::rethrow_exception(error_);
    if (leftOver_.load()) {
      // The partitions no thread had room for, then the blocks to write.
      std::optional<KeyTable> table;
      for (uint32_t p = 0; p < parts_; ++p)
        if (left_[p]) pairs_ += CountPartition(p, table);
      for (uint32_t b = 0; b < blocks_; ++b) CompareBlock(b);
    }
    std::memcpy(last, last_, kQsoRecordSize);
    return pairs_.load();
  }

 private:
  static constexpr size_t kBlockBytes = size_t(kBlockRecords) * kQsoRecordSize;

  // Thread 0 is the caller; a helper beyond those planned has nothing to
  // read into and only counts.
  void Work(unsigned thread) {
    if (thread == 0 || (thread <= helpers_ && !callerReadsAll_)) {
      uint8_t* buffer = &buffers_[size_t(thread) * kBlockBytes];
      // After a failure the blocks left are taken but not read, so that
      // every thread gets past the wait below.
      for (uint32_t b; (b = nextSpread_.fetch_add(1)) < blocks_;) {
        try {
          if (!failed_.load()) SpreadBlock(b, buffer);
        } catch (...) {
          Fail(b);
        }
        Finished(spread_, blocks_);
      }
    }
    WaitFor(spread_, blocks_);
    if (failed_.load()) return;
    {
      std::optional<KeyTable> own;  // made for the first partition, larger where one needs it
      uint64_t pairs = 0;
      for (uint32_t p; (p = nextCount_.fetch_add(1)) < parts_;) {
        try {
          pairs += CountPartition(p, own);
        } catch (const std::bad_alloc&) {
          left_[p] = 1;
          leftOver_.store(true);
          own.reset();
        }
        Finished(counted_, parts_);
      }
      pairs_ += pairs;
    }
    // Which blocks hold a mark to change, once every partition is counted
    // (all is left to the caller where one was not).
    WaitFor(counted_, parts_);
    if (leftOver_.load()) return;
    for (uint32_t b; (b = nextCompare_.fetch_add(1)) < blocks_;) CompareBlock(b);
  }

  void CompareBlock(uint32_t block) {
    const size_t first = size_t(block) * kBlockRecords, count = std::min<size_t>(kBlockRecords, n_ - first);
    found_.changed[block] = std::memcmp(&found_.stored[first], &found_.marks[first], count) != 0;
  }

  // The first failure (by block) is the one raised; the blocks after it
  // are not read.
  void Fail(uint32_t block) {
    std::lock_guard lock(errorMutex_);
    if (!error_ || block < errorBlock_) {
      error_ = std::current_exception();
      errorBlock_ = block;
    }
    failed_.store(true);
  }

  static void Finished(std::atomic<uint32_t>& done, uint32_t all) {
    if (done.fetch_add(1) + 1 == all) done.notify_all();
  }
  static void WaitFor(std::atomic<uint32_t>& done, uint32_t all) {
    for (uint32_t d; (d = done.load()) < all;) done.wait(d);
  }

  uint32_t* RunsOf(uint32_t block) { return &runs_[size_t(block) * (parts_ + 1)]; }

  // The block read, its records sorted by partition into its stretch of
  // the entries, each partition's run in file order; its stored marks
  // noted.
  void SpreadBlock(uint32_t block, uint8_t* bytes) {
    const uint32_t first = block * kBlockRecords, count = std::min(kBlockRecords, n_ - first);
    kit::ReadRecords(file_, first, count, bytes, place_);
    uint32_t tags[kBlockRecords], at[kMostPartitions];
    uint16_t partOf[kBlockRecords];
    static_assert(kMostPartitions <= 65536);  // a partition number fits partOf
    std::fill_n(at, parts_, 0);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* record = bytes + size_t(i) * kQsoRecordSize;
      const uint64_t hash = HashOfRecord(record);
      const uint32_t part = shift_ == 64 ? 0 : uint32_t(hash >> shift_);
      tags[i] = uint32_t(hash);
      partOf[i] = uint16_t(part);
      ++at[part];
      found_.stored[first + i] = record[field::kDupe];
    }
    uint32_t* run = RunsOf(block);
    uint32_t start = first;
    for (uint32_t p = 0; p < parts_; ++p) {
      run[p] = start;
      start += at[p];
      at[p] = run[p];
    }
    run[parts_] = start;
    // The keys built again from the block, still in the cache, rather
    // than kept: a second pass over memory written once costs more.
    for (uint32_t i = 0; i < count; ++i)
      entries_[at[partOf[i]]++] = {KeyOf(bytes + size_t(i) * kQsoRecordSize), first + i, tags[i]};
    if (first + count == n_) std::memcpy(last_, bytes + size_t(count - 1) * kQsoRecordSize, kQsoRecordSize);
  }

  // The entries of one partition in file order: its runs, block after
  // block.
  class PartitionCursor {
   public:
    PartitionCursor(SharedPass& pass, uint32_t p) : pass_(pass), p_(p) {}
    Entry* Next() {
      while (at_ == end_) {
        if (block_ == pass_.blocks_) return nullptr;
        const uint32_t* run = pass_.RunsOf(block_++);
        at_ = &pass_.entries_[run[p_]];
        end_ = &pass_.entries_[run[p_ + 1]];
        // The run a few blocks on, which the hardware would fetch only
        // after its first misses.
        if (block_ + kRunsAhead < pass_.blocks_) {
          const char* next = reinterpret_cast<const char*>(&pass_.entries_[pass_.RunsOf(block_ + kRunsAhead)[p_]]);
          for (int line = 0; line < kRunLines; ++line) __builtin_prefetch(next + 64 * line);
        }
      }
      return at_++;
    }

   private:
    SharedPass& pass_;
    const uint32_t p_;
    uint32_t block_ = 0;
    Entry *at_ = nullptr, *end_ = nullptr;
  };

  // One partition, in `table` (made larger first where it must be). A
  // cursor ahead of the counting one fetches the slots it will look at.
  uint64_t CountPartition(uint32_t p, std::optional<KeyTable>& table) {
    size_t size = 0;
    for (uint32_t b = 0; b < blocks_; ++b) size += RunsOf(b)[p + 1] - RunsOf(b)[p];
    if (!table || !table->Fits(size)) {
      table.reset();
      table.emplace(size);
    }
    KeyTable& seen = *table;
    seen.Start(size);
    PartitionCursor counting(*this, p), ahead(*this, p);
    for (int i = 0; i < kSlotsAhead; ++i)
      if (const Entry* e = ahead.Next()) seen.FetchSlot(e->tag);
    uint64_t pairs = 0;
    while (const Entry* e = counting.Next()) {
      if (const Entry* a = ahead.Next()) seen.FetchSlot(a->tag);
      const uint32_t earlier = seen.CountAndAdd(e->key, e->tag);
      pairs += earlier;
      found_.marks[e->position] = earlier > 0 ? 1 : 0;
    }
    return pairs;
  }

  kit::RecordFile& file_;
  const std::string& place_;
  const uint32_t n_, parts_;
  const int shift_;
  const uint32_t blocks_;
  const unsigned helpers_;
  const bool callerReadsAll_;
  Found& found_;
  const std::unique_ptr<Entry[]> entries_;  // left unset: every entry is written once by its block
  std::vector<uint32_t> runs_;              // per block, the start of each partition's run and the block's end
  const std::unique_ptr<uint8_t[]> buffers_;  // a block's bytes for each thread that reads
  std::vector<uint8_t> left_;               // per partition: no thread had room to count it
  uint8_t last_[kQsoRecordSize] = {};
  std::atomic<unsigned> nextThread_{1};
  std::atomic<bool> failed_{false}, leftOver_{false};
  std::mutex errorMutex_;
  std::exception_ptr error_;
  uint32_t errorBlock_ = 0;
  std::atomic<uint64_t> pairs_{0};
  std::atomic<uint32_t> nextSpread_{0}, spread_{0}, nextCount_{0}, counted_{0}, nextCompare_{0};
};

// Helpers besides the caller for a log of n records: none for a small log
// or on a machine without a processor to spare.
unsigned HelpersFor(uint32_t n) {
  if (n < kHelpedRecords) return 0;
  return std::min<unsigned>({kHelpers, kit::ProcessorCount() - 1, PartitionsFor(n) - 1});
}

// A small log's bytes in memory: the cached pages of the file, or, while
// a fault hook watches the file operations, read block by block as a
// plain pass reads them.
class LogBytes {
 public:
  LogBytes(kit::RecordFile& f, uint32_t n, const std::string& place) {
    if (!kit::FaultHookSet()) {
      view_.emplace(f, n, place);
      data_ = view_->data();
      return;
    }
    copy_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(n) * kQsoRecordSize);
    for (uint32_t first = 0; first < n; first += kBlockRecords)
      kit::ReadRecords(f, first, std::min(kBlockRecords, n - first), &copy_[size_t(first) * kQsoRecordSize], place);
    data_ = copy_.get();
  }
  const uint8_t* data() const { return data_; }

 private:
  std::optional<kit::RecordView> view_;
  std::unique_ptr<uint8_t[]> copy_;
  const uint8_t* data_ = nullptr;
};

}  // namespace

void SetDuplicateHashBits(unsigned bits) { gHashBits = bits; }

void EvaluateDuplicates() {
  using kit::WriteAt;
  auto& log = data::Log;
  kit::OpenPopup(kWindow);
  WriteAt(2, 1, " Mögliche Doppelverbindungen werden"_cp);
  WriteAt(2, 2, " ausgewertet...");
  kit::Delay(400);

  // A handle of our own on the log; a failed open is reported, and the
  // record count on the unopened handle then ends the program.
  kit::RecordFile second;
  kit::OpenRecordFile(second, log.LogFileName, kQsoRecordSize);
  kit::DiskErrorDialog(log.LogFileName);
  const std::string place = "Doppelauswertung " + log.LogFileName;
  const std::string writePlace = "Schreiben in " + log.LogFileName;
  const uint32_t n = kit::RecordCount(second, place);

  Found found(n);
  uint64_t pairs = 0;
  uint8_t last[kQsoRecordSize] = {};  // the last record as read (the one the log is left at)
  if (const unsigned helpers = HelpersFor(n); helpers > 0) {
    pairs = SharedPass(second, n, place, helpers, found).Run(last);
  } else {
    const LogBytes bytes(second, n, place);
    pairs = CountAlone(bytes.data(), n, found);
    if (n > 0) std::memcpy(last, bytes.data() + size_t(n - 1) * kQsoRecordSize, kQsoRecordSize);
  }

  // The changed marks written back, each run of neighbours within a block
  // in one write, the block read again only where a mark changed.
  const std::vector<uint8_t>& stored = found.stored;
  const std::vector<uint8_t>& marks = found.marks;
  std::vector<uint8_t> block;
  for (uint32_t first = 0; first < n; first += kBlockRecords) {
    if (!found.changed[first / kBlockRecords]) continue;
    const uint32_t count = std::min(kBlockRecords, n - first);
    block.resize(size_t(count) * kQsoRecordSize);
    kit::ReadRecords(second, first, count, block.data(), place);
    for (uint32_t i = 0; i < count;) {
      if (stored[first + i] == marks[first + i]) {
        ++i;
        continue;
      }
      uint32_t end = i;
      for (; end < count && stored[first + end] != marks[first + end]; ++end)
        block[size_t(end) * kQsoRecordSize + field::kDupe] = marks[first + end];
      kit::WriteRecords(second, first + i, end - i, block.data() + size_t(i) * kQsoRecordSize, writePlace);
      i = end;
    }
  }
  if (n > 0) {
    last[field::kDupe] = marks[n - 1];
    data::DecodeQso(last, log.CurrentRecord);
  }

  const std::string line = ResultLine(pairs);
  const kit::Window result = ResultWindow(line);
  if (result.right != kWindow.right) {
    kit::ClosePopup(3);
    kit::OpenPopup(result);
  } else {
    kit::ClearWindow();
  }
  WriteAt(2, 1, line);
  WriteAt(2, 2, "               Eine Taste!");
  kit::ReadAnswerToLastKey();
  kit::Ui.LastKey = ' ';
  kit::ClosePopup(2);

  kit::CloseRecordFile(second);
  kit::DiskErrorDialog(log.LogFileName);
}

}  // namespace post
