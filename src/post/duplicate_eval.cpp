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
#include "post/duplicate_eval.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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

namespace post {

using data::kQsoRecordSize;
namespace {

namespace field = data::qso_field;

// Records read (and their changed marks written) at a time.
constexpr uint32_t kBlockRecords = 4096;

// The texts that make two QSOs the same, packed: each of Call, Band and
// Mode as its length and its characters, zeros after them, so two keys are
// equal exactly when the three stored texts are (a damaged length byte
// counts as the capacity, as everywhere the text is read).
struct DupeKey {
  uint64_t words[3] = {};  // the key's 24 bytes, little-endian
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
// memory, where small stores read back as a word would stall.
DupeKey KeyOf(const uint8_t* record) {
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

// The records of the log by partition, each partition in file order.
class Partitions {
 public:
  explicit Partitions(uint32_t records) {
    // About 8 192 records a partition: its table of at most twice as many
    // slots stays inside the second-level cache, and few enough
    // partitions are filled at once for their ends to stay in the first.
    const uint32_t parts = std::bit_ceil(std::clamp<uint32_t>(records / 8192, 1, 1024));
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
  explicit SeenTable(size_t largest) : slots_(std::bit_ceil(std::max<size_t>(16, 2 * largest))) {}
  void Start(size_t records) {
    ++part_;
    mask_ = std::bit_ceil(std::max<size_t>(16, 2 * records)) - 1;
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
    DupeKey key;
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

  // The keys by partition, the marks as stored, and the last record as
  // read (the one the log is left at).
  Partitions parts(n);
  std::vector<uint8_t> stored(n);
  uint8_t last[kQsoRecordSize] = {};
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
  std::vector<uint8_t> marks(n);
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
