// Duplicate evaluation: every QSO that repeats an earlier record of the log
// with the same call, band and mode (the stored texts, exactly) is marked
// Dupe, every other mark is cleared, and the number of matching pairs
// (earlier record, later record) is shown.
//
// The result is that of comparing each record with every earlier one, but
// found with one read of the log, block by block, and a table of how often
// each key has been seen so far: only the table grows with the log (a few
// dozen bytes per distinct station, band and mode), so a million records
// need no more memory than their distinct keys. Only records whose mark
// changes are written back, each block's before the next is read.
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
  uint8_t bytes[24] = {};
  bool operator==(const DupeKey& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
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

// Each field is copied whole (a copy of known size), then masked to its
// length, and a damaged length byte clamped to the capacity.
DupeKey KeyOf(const uint8_t* record) {
  static_assert(field::kMode.offset == field::kBand.End());  // band and mode side by side
  static_assert(std::endian::native == std::endian::little);
  DupeKey k;
  std::memcpy(k.bytes, record + field::kCall.offset, field::kCall.capacity + 1);
  std::memcpy(k.bytes + kBandAt, record + field::kBand.offset, field::kBand.capacity + 1 + field::kMode.capacity + 1);
  const int call = std::min<int>(k.bytes[0], field::kCall.capacity);
  const int band = std::min<int>(k.bytes[kBandAt], field::kBand.capacity);
  const int mode = std::min<int>(k.bytes[kModeAt], field::kMode.capacity);
  k.bytes[0] = uint8_t(call);
  k.bytes[kBandAt] = uint8_t(band);
  k.bytes[kModeAt] = uint8_t(mode);
  uint64_t w[3];
  std::memcpy(w, k.bytes, sizeof w);
  for (int i = 0; i < 3; ++i) w[i] &= kKeyMasks.call[call][i] | kKeyMasks.band[band][i] | kKeyMasks.mode[mode][i];
  std::memcpy(k.bytes, w, sizeof w);
  return k;
}

// The three words multiplied apart and folded, then mixed once more (the
// finishing step of MurmurHash3), so that keys differing in a single
// character of the call spread over the whole table.
uint64_t HashOf(const DupeKey& k) {
  uint64_t w[3];
  std::memcpy(w, k.bytes, sizeof w);
  uint64_t x = w[0] * 0x9E3779B97F4A7C15ull ^ std::rotl(w[1] * 0xC2B2AE3D27D4EB4Full, 21) ^
               std::rotl(w[2] * 0x165667B19E3779F9ull, 42);
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 33);
}

// How many records of each key have been read so far: open addressing,
// linear probing, a power of two of slots, at most three quarters used.
// The table is far larger than the processor's caches in a big log, so
// the caller makes room for a block of keys first and then has each slot
// fetched a few keys before it is needed.
class SeenTable {
 public:
  // Room for `more` keys without growing.
  void Reserve(size_t more) {
    while ((used_ + more) * 4 > slots_.size() * 3) Grow();
  }
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  // The count of `k` before this record, which is then counted too.
  // Reserve has made room for it.
  uint32_t CountAndAdd(const DupeKey& k, uint64_t hash) {
    Slot& s = Find(slots_, k, hash);
    if (s.count == 0) {
      s.key = k;
      ++used_;
    }
    return s.count++;
  }

 private:
  struct Slot {
    DupeKey key;
    uint32_t count = 0;  // 0: empty
  };
  static Slot& Find(std::vector<Slot>& slots, const DupeKey& k, uint64_t hash) {
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask)
      if (slots[i].count == 0 || slots[i].key == k) return slots[i];
  }
  void Grow() {
    std::vector<Slot> bigger(std::max<size_t>(64, slots_.size() * 2));
    for (const Slot& s : slots_)
      if (s.count != 0) Find(bigger, s.key, HashOf(s.key)) = s;
    slots_.swap(bigger);
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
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

  // Each key seen is one matching pair with every later record of it.
  // Room from the start for the keys of a log of up to 65 536 records.
  SeenTable seen;
  seen.Reserve(std::min<uint32_t>(n, 1u << 16));
  uint64_t pairs = 0;
  std::vector<uint8_t> block(size_t(std::min(n, kBlockRecords)) * kQsoRecordSize);
  std::vector<bool> changed(std::min(n, kBlockRecords));
  std::vector<DupeKey> keys(std::min(n, kBlockRecords));
  std::vector<uint64_t> hashes(std::min(n, kBlockRecords));
  constexpr uint32_t kAhead = 8;  // keys between a slot's fetch and its use
  for (uint32_t first = 0; first < n; first += kBlockRecords) {
    const uint32_t count = std::min(kBlockRecords, n - first);
    kit::ReadRecords(second, first, count, block.data(), place);
    seen.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      keys[i] = KeyOf(block.data() + size_t(i) * kQsoRecordSize);
      hashes[i] = HashOf(keys[i]);
      if (i >= kAhead) seen.Prefetch(hashes[i - kAhead]);
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (i + kAhead < count) seen.Prefetch(hashes[i + kAhead]);
      uint8_t* p = block.data() + size_t(i) * kQsoRecordSize;
      const uint32_t earlier = seen.CountAndAdd(keys[i], hashes[i]);
      pairs += earlier;
      const uint8_t mark = earlier > 0 ? 1 : 0;
      changed[i] = p[field::kDupe] != mark;
      p[field::kDupe] = mark;
    }
    for (uint32_t i = 0; i < count;) {
      if (!changed[i]) {
        ++i;
        continue;
      }
      uint32_t end = i;
      while (end < count && changed[end]) ++end;
      kit::WriteRecords(second, first + i, end - i, block.data() + size_t(i) * kQsoRecordSize, writePlace);
      i = end;
    }
    if (first + count == n) data::DecodeQso(block.data() + size_t(count - 1) * kQsoRecordSize, log.CurrentRecord);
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
