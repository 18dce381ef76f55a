// Duplicate evaluation: every QSO that repeats an earlier record of the log
// with the same call, band and mode (the stored texts, exactly) is marked
// Dupe, every other mark is cleared, and the number of matching pairs
// (earlier record, later record) is shown.
//
// The result is that of comparing each record with every earlier one, but
// found with one read of the log, block by block: each record's key goes
// to one of a few hundred partitions by its hash, in file order, and each
// partition is then counted with a table of its own keys small enough to
// stay in the processor's cache, so no step waits on main memory. Only
// the keys are held (about 32 bytes a record), and only the blocks whose
// marks change are read again and written back, their changed records
// only.
//
// From a log large enough for threads to pay, helper threads build the
// keys while the caller reads: each block's keys are sorted by partition
// into the block's own stretch of one array, so a partition is the runs
// of all blocks in file order and nothing is copied again; then the
// partitions, independent of each other, are counted on several threads,
// each with a table of its own. Every file operation stays on the calling
// thread, in the order of the single-threaded pass, and the result is
// the same to the byte.
#include "post/duplicate_eval.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "data/qso_record.h"
#include "data/record_layout.h"
#include "kit/block_pipeline.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/memory.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "kit/worker_pool.h"

namespace post {

using data::kQsoRecordSize;
namespace {

namespace field = data::qso_field;

// Records read (and their changed marks written) at a time.
constexpr uint32_t kBlockRecords = 4096;

// Helper threads only from this many records: below it their start, which
// can take milliseconds on a busy machine, costs more than they save.
constexpr uint32_t kHelpedRecords = 65536;
// Threads besides the caller that build keys, and that count partitions;
// more only wait on the same memory.
constexpr unsigned kKeyHelpers = 4;
constexpr unsigned kCountHelpers = 6;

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

// The three words multiplied apart and folded, then mixed once more (the
// finishing step of MurmurHash3), so that keys differing in a single
// character of the call spread over the whole table.
uint64_t HashOf(const DupeKey& k) {
  const uint64_t* w = k.words;
  uint64_t x = w[0] * 0x9E3779B97F4A7C15ull ^ std::rotl(w[1] * 0xC2B2AE3D27D4EB4Full, 21) ^
               std::rotl(w[2] * 0x165667B19E3779F9ull, 42);
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 33);
}

// A record's key on its way to its partition: where it stands in the log
// and the bits of its hash the partition's table uses.
struct PartEntry {
  DupeKey key;
  uint32_t position;
  uint32_t hash;
};
static_assert(sizeof(PartEntry) == 32);

// About 8 192 records a partition: its table of at most twice as many
// slots stays inside the second-level cache, and few enough partitions
// are filled at once for their ends to stay in the first.
uint32_t PartitionsFor(uint32_t records) { return std::bit_ceil(std::clamp<uint32_t>(records / 8192, 1, 1024)); }

// The records of the log by partition, each partition in file order.
class Partitions {
 public:
  explicit Partitions(uint32_t records) {
    const uint32_t parts = PartitionsFor(records);
    shift_ = 64 - std::countr_zero(parts);
    parts_.resize(parts);
    const size_t planned = size_t(records) / parts + size_t(records) / parts / 4 + 16;
    for (auto& p : parts_) p.reserve(planned);
  }
  void Add(const DupeKey& key, uint64_t hash, uint32_t position) {
    const size_t part = shift_ == 64 ? 0 : size_t(hash >> shift_);
    parts_[part].push_back({key, position, uint32_t(hash)});
  }
  const std::vector<std::vector<PartEntry>>& All() const { return parts_; }

 private:
  int shift_ = 64;
  std::vector<std::vector<PartEntry>> parts_;
};

// How many records of each key of one partition have been counted so
// far: open addressing, linear probing, a power of two of slots at least
// twice the partition's records, so it never fills. A slot counts only
// for the partition whose number it bears, so the table is made once, for
// the largest partition, and no partition clears it.
class SeenTable {
 public:
  explicit SeenTable(size_t largest) : slots_(SlotsFor(largest)) {}
  static size_t SlotsFor(size_t records) { return std::bit_ceil(std::max<size_t>(16, 2 * records)); }
  bool Fits(size_t records) const { return slots_.size() >= SlotsFor(records); }
  void Start(size_t records) {
    ++part_;
    mask_ = SlotsFor(records) - 1;
  }
  // The count of `k` before this record, which is then counted too.
  uint32_t CountAndAdd(const DupeKey& k, uint32_t hash) {
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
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

// The pass on the calling thread alone: the records' keys spread into
// their partitions block by block, then each partition counted. Fills
// stored and marks (one byte a record) and last; returns the pairs.
uint64_t MarkAlone(kit::RecordFile& second, uint32_t n, const std::string& place, std::vector<uint8_t>& stored,
                   std::vector<uint8_t>& marks, uint8_t (&last)[kQsoRecordSize]) {
  Partitions parts(n);
  {
    std::vector<uint8_t> block(size_t(std::min(n, kBlockRecords)) * kQsoRecordSize);
    for (uint32_t first = 0; first < n; first += kBlockRecords) {
      const uint32_t count = std::min(kBlockRecords, n - first);
      kit::ReadRecords(second, first, count, block.data(), place);
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = block.data() + size_t(i) * kQsoRecordSize;
        const DupeKey key = KeyOf(p);
        parts.Add(key, HashOf(key), first + i);
        stored[first + i] = p[field::kDupe];
      }
      if (first + count == n) std::memcpy(last, block.data() + size_t(count - 1) * kQsoRecordSize, kQsoRecordSize);
    }
  }

  // Each key seen is one matching pair with every later record of it; a
  // record is marked when an earlier one has its key.
  uint64_t pairs = 0;
  {
    size_t largest = 0;
    for (const std::vector<PartEntry>& part : parts.All()) largest = std::max(largest, part.size());
    SeenTable seen(largest);
    for (const std::vector<PartEntry>& part : parts.All()) {
      seen.Start(part.size());
      for (const PartEntry& e : part) {
        const uint32_t earlier = seen.CountAndAdd(e.key, e.hash);
        pairs += earlier;
        marks[e.position] = earlier > 0 ? 1 : 0;
      }
    }
  }
  return pairs;
}

// Counting threads besides the caller for a log of `parts` partitions:
// none on a machine without a processor to spare.
unsigned CountHelpersFor(uint32_t parts) {
  const unsigned spare = kit::ProcessorCount() - 1;
  return std::min<unsigned>({kCountHelpers, spare, parts - 1});
}

// The counting threads of MarkHelped. Each first makes its share of the
// key array present (a fresh page costs the writer a fault, and the
// faults of a million records' keys take longer than reading the log)
// while the caller reads; then it waits for the keys and counts
// partitions until none is left, each in a table of its own no larger
// than the partitions it counted need (a log of one station is one
// partition: a table as large for every thread would not fit). Joined on
// every way out.
class CountHelpers {
 public:
  CountHelpers(unsigned n, PartEntry* entries, uint32_t records, uint8_t* marks) : marks_(marks) {
    pairs_.assign(n, 0);
    threads_.reserve(n);
    for (unsigned h = 0; h < n; ++h) {
      try {
        threads_.emplace_back([this, h, n, entries, records] {
          kit::MakePagesPresent(entries + size_t(records) * h / n, entries + size_t(records) * (h + 1) / n);
          state_.wait(kReading);
          if (state_.load() == kCounting) pairs_[h] = Count();
        });
      } catch (const std::system_error&) {
        break;  // fewer threads: the caller counts the rest
      }
    }
  }
  ~CountHelpers() {
    if (state_.load() == kReading) Release(kAbandoned);
    for (std::thread& t : threads_) t.join();
  }
  // The keys are in place: the helpers and the caller count. Returns the
  // pairs of all partitions.
  uint64_t CountAll(uint32_t parts, uint32_t blocks, const PartEntry* entries, const std::vector<uint32_t>& runs) {
    parts_ = parts;
    blocks_ = blocks;
    entries_ = entries;
    runs_ = &runs;
    done_.assign(parts, 0);
    Release(kCounting);
    uint64_t pairs = Count();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    for (const uint64_t p : pairs_) pairs += p;
    // What a helper could not find room for is counted here.
    std::unique_ptr<SeenTable> seen;
    for (uint32_t p = 0; p < parts; ++p)
      if (!done_[p]) pairs += CountPartition(p, seen);
    return pairs;
  }

 private:
  enum : int { kReading, kCounting, kAbandoned };
  void Release(int to) {
    state_.store(to);
    state_.notify_all();
  }
  size_t PartSize(uint32_t p) const {
    size_t size = 0;
    for (uint32_t b = 0; b < blocks_; ++b) size += Run(b, p)[1] - Run(b, p)[0];
    return size;
  }
  const uint32_t* Run(uint32_t block, uint32_t part) const { return &(*runs_)[size_t(block) * (parts_ + 1) + part]; }
  // Counts the partitions not yet taken, in any order: each is the runs of
  // its records in block after block, so in file order. A helper that
  // cannot have a table large enough stops and leaves its partition to
  // the caller.
  uint64_t Count() {
    std::unique_ptr<SeenTable> seen;
    uint64_t pairs = 0;
    for (uint32_t p; (p = next_.fetch_add(1)) < parts_;) {
      try {
        pairs += CountPartition(p, seen);
      } catch (const std::bad_alloc&) {
        if (std::this_thread::get_id() == caller_) throw;
        break;
      }
    }
    return pairs;
  }
  // One partition; `seen` is made larger first where it must be.
  uint64_t CountPartition(uint32_t p, std::unique_ptr<SeenTable>& seen) {
    const size_t size = PartSize(p);
    if (!seen || !seen->Fits(size)) {
      seen.reset();
      seen = std::make_unique<SeenTable>(size);
    }
    seen->Start(size);
    uint64_t pairs = 0;
    for (uint32_t b = 0; b < blocks_; ++b) {
      for (const PartEntry *e = entries_ + Run(b, p)[0], *end = entries_ + Run(b, p)[1]; e != end; ++e) {
        const uint32_t earlier = seen->CountAndAdd(e->key, e->hash);
        pairs += earlier;
        marks_[e->position] = earlier > 0 ? 1 : 0;
      }
    }
    done_[p] = 1;
    return pairs;
  }

  uint8_t* marks_;
  std::vector<uint64_t> pairs_;  // of each helper
  std::vector<std::thread> threads_;
  std::atomic<int> state_{kReading};
  std::atomic<uint32_t> next_{0};  // the next partition to count
  const std::thread::id caller_ = std::this_thread::get_id();
  // Set before the helpers are released.
  uint32_t parts_ = 0, blocks_ = 0;
  const PartEntry* entries_ = nullptr;
  const std::vector<uint32_t>* runs_ = nullptr;
  std::vector<uint8_t> done_;  // of each partition, once counted
};

// The pass with helper threads, same result as MarkAlone. The caller
// reads; helpers of the read build each block's keys and sort them by
// partition into the block's own stretch of one array, noting where each
// partition's run starts; meanwhile the counting helpers make that array
// present. Then the partitions are counted on the counting helpers and
// the caller.
uint64_t MarkHelped(kit::RecordFile& second, uint32_t n, const std::string& place, const kit::BlockPlan& plan,
                    unsigned countHelpers, std::vector<uint8_t>& stored, std::vector<uint8_t>& marks,
                    uint8_t (&last)[kQsoRecordSize]) {
  const uint32_t parts = PartitionsFor(n);
  const int shift = 64 - std::countr_zero(parts);
  const uint32_t blocks = (n + kBlockRecords - 1) / kBlockRecords;
  // Left unset: every entry is written once by its block's work.
  const auto entries = std::make_unique_for_overwrite<PartEntry[]>(n);
  // Per block, the start of each partition's run and the block's end.
  std::vector<uint32_t> runs(size_t(blocks) * (parts + 1));
  // Each slot's hashes and partitions of its records, and its partitions'
  // counts, then where each partition's next entry goes.
  struct Scratch {
    std::vector<uint32_t> hashes;
    std::vector<uint16_t> partOf;
    std::vector<uint32_t> at;
  };
  static_assert(1024 <= 65536);  // a partition number fits partOf
  std::vector<Scratch> scratch(plan.Slots);
  CountHelpers counters(countHelpers, entries.get(), n, marks.data());
  kit::RunBlockPipeline(
      second, n, place, plan,
      [&](unsigned slot, uint32_t first, uint32_t count, uint8_t* bytes) {
        Scratch& s = scratch[slot];
        s.hashes.resize(count);
        s.partOf.resize(count);
        s.at.assign(parts, 0);
        for (uint32_t i = 0; i < count; ++i) {
          const uint8_t* p = bytes + size_t(i) * kQsoRecordSize;
          const uint64_t hash = HashOf(KeyOf(p));
          const uint32_t part = shift == 64 ? 0 : uint32_t(hash >> shift);
          s.hashes[i] = uint32_t(hash);
          s.partOf[i] = uint16_t(part);
          ++s.at[part];
          stored[first + i] = p[field::kDupe];
        }
        uint32_t* run = &runs[size_t(first / kBlockRecords) * (parts + 1)];
        uint32_t start = first;
        for (uint32_t p = 0; p < parts; ++p) {
          run[p] = start;
          start += s.at[p];
          s.at[p] = run[p];
        }
        run[parts] = start;
        // The keys built again from the block, still in the cache, rather
        // than kept: a second pass over memory written once costs more.
        for (uint32_t i = 0; i < count; ++i)
          entries[s.at[s.partOf[i]]++] = {KeyOf(bytes + size_t(i) * kQsoRecordSize), first + i, s.hashes[i]};
      },
      [&](unsigned, uint32_t first, uint32_t count, uint8_t* bytes) {
        if (first + count == n) std::memcpy(last, bytes + size_t(count - 1) * kQsoRecordSize, kQsoRecordSize);
      });
  return counters.CountAll(parts, blocks, entries.get(), runs);
}

}  // namespace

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

  // The marks as stored, the marks found, and the last record as read
  // (the one the log is left at).
  std::vector<uint8_t> stored(n), marks(n);
  uint8_t last[kQsoRecordSize] = {};
  const kit::BlockPlan plan = kit::PlanBlocks(n, kBlockRecords, kKeyHelpers, kHelpedRecords);
  const uint64_t pairs = plan.Helpers > 0
                             ? MarkHelped(second, n, place, plan, CountHelpersFor(PartitionsFor(n)), stored, marks, last)
                             : MarkAlone(second, n, place, stored, marks, last);

  // The changed marks written back, each run of neighbours within a block
  // in one write, the block read again only where a mark changed.
  std::vector<uint8_t> block;
  for (uint32_t first = 0; first < n; first += kBlockRecords) {
    const uint32_t count = std::min(kBlockRecords, n - first);
    bool any = false;
    for (uint32_t i = first; i < first + count && !any; ++i) any = stored[i] != marks[i];
    if (!any) continue;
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
