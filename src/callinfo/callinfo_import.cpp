// The import of the open log into "callinfo.dat": every station the file
// does not know yet is appended once, with the district and year of its
// first QSO in log order. Stations already there are left as they are.
//
// The file is searched by CallKey for every log entry. Instead of reading
// the file from its start each time, the keys of all its records (those
// this import appends included) are kept in a hash set: a key is in the
// set exactly when the record-by-record search would find it, so the file
// gets the same records, in the same order, byte for byte. A key has at
// most 12 bytes, so the set holds each as two numbers in one flat table
// rather than as a string in a node of its own.
//
// New records go to the end of the file in large pieces as they are
// found, as the search appends them one by one, so that the import never
// holds more than a piece of them; the file system is told of each piece
// before it is written.
//
// A long log is looked at on the system's cached pages of it rather than
// copied into a buffer block by block, while no fault hook watches the
// file operations (a hook sees each block's read, as it always did).
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "callinfo/callinfo_editor.h"
#include "callinfo/callinfo_file.h"
#include "callinfo/callinfo_index.h"
#include "data/qso_record.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/record_scan.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace callinfo {
namespace {

constexpr const char* kContext = "Callinfo.dat";  // the name DiskErrorDialog shows
constexpr const char* kReadPlace = "Lesen aus Callinfo.dat";
constexpr const char* kWritePlace = "Schreiben in Callinfo.dat";
// From this size on the log is looked at on the system's pages, in
// stretches of 16 MiB: the pages of a stretch count as the program's
// memory while it is looked at, and each stretch costs a mapping set up
// and taken down. A shorter log costs about as much to copy, and its
// pages would add to the memory of a program that holds a short log's
// tables already.
constexpr size_t kMappedLogFrom = 4u << 20;
constexpr uint32_t kMappedStretch = uint32_t((16u << 20) / data::kQsoRecordSize);
// Records of a mapped stretch whose keys are packed at a time: their
// packed keys stay in the nearest cache.
constexpr uint32_t kMappedRun = 1024;

// Station keys (CallKey, at most 12 bytes) in an open-addressing table.
class KeySet {
 public:
  // Room for `expected` keys before the table grows.
  explicit KeySet(size_t expected) {
    capacity_ = std::max<size_t>(16, expected + expected / 3 + 1);
    slots_ = EmptySlots(capacity_);
  }
  // A key packed, with its hash: worked out ahead of its insertion, so
  // that the slot it goes to can be fetched while earlier keys are placed.
  struct Packed {
    uint64_t High = 0, Low = 0, Hash = 0;
  };
  // key: a view into a stored call field.
  static Packed PackKey(std::string_view key) {
    const Slot k = Pack(key);
    return {k.High, k.Low, HashOf(k)};
  }
  // The key of a stored call (field: its length byte, 13 characters
  // after it), as KeyOfStoredCall cuts it, worked out on the call's first
  // 12 bytes loaded as two numbers: blanks found by their bits rather than
  // byte by byte. Always inline: called, its three numbers would come back
  // through memory, and loading them as one wide value stalls.
  [[gnu::always_inline]] static inline Packed PackStoredCall(const uint8_t* field);
  void Prefetch(const Packed& k) const { __builtin_prefetch(&slots_[Home(k.Hash)]); }
  // Adds the key; false when it was there already. The table grows at
  // three quarters full: probes stay short with keys of 16 bytes, four to
  // a cache line, and a table half as large stays in the cache.
  bool Insert(const Packed& k) {
    if (4 * (used_ + 1) > 3 * capacity_) Grow();
    return Place(Slot{k.High, k.Low}, k.Hash);
  }
  bool Insert(std::string_view key) { return Insert(PackKey(key)); }

 private:
  struct Slot {
    uint64_t High = 0;        // bytes 1-8
    uint64_t Low = kEmpty;    // bytes 9-12 and the length plus one; kEmpty marks a free slot
    bool operator==(const Slot&) const = default;
  };
  // A free slot is all zero, so that a table starts as zeroed memory,
  // which the allocator clears faster than slots can be stored one by
  // one. A key's Low holds its length plus one, so no key is zero there.
  static constexpr uint64_t kEmpty = 0;
  struct FreeSlots {
    void operator()(Slot* p) const { std::free(p); }
  };
  using Slots = std::unique_ptr<Slot[], FreeSlots>;
  static Slots EmptySlots(size_t capacity) {
    Slot* p = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
    if (!p) throw std::bad_alloc();
    return Slots(p);
  }

  // The key's bytes little-endian in the two numbers, the length beside
  // them. A key lies in a stored call of 13 bytes, so 12 bytes from its
  // start can always be loaded at once and the bytes past it masked off.
  static Slot Pack(std::string_view key) {
    const size_t size = std::min<size_t>(key.size(), 12);
    Slot k{0, uint64_t(size) + 1};
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t high = 0;
      uint32_t low = 0;
      std::memcpy(&high, key.data(), 8);
      std::memcpy(&low, key.data() + 8, 4);
      k.High = size >= 8 ? high : size == 0 ? 0 : high & (~uint64_t(0) >> (64 - 8 * size));
      const uint64_t lowMasked = size <= 8 ? 0 : size == 12 ? low : low & ((uint32_t(1) << (8 * (size - 8))) - 1);
      k.Low |= lowMasked << 32;
    } else {
      for (size_t i = 0; i < size; ++i) {
        const uint64_t byte = uint8_t(key[i]);
        if (i < 8) k.High |= byte << (8 * i);
        else k.Low |= byte << (8 * (i - 8) + 32);
      }
    }
    return k;
  }
  static uint64_t HashOf(const Slot& k) {
    uint64_t h = k.High * 0x9E3779B97F4A7C15ull ^ (k.Low + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
  }
  // The slot a key's probe starts at: the top bits of its hash scaled to
  // the table, which need not be a power of two.
  size_t Home(uint64_t hash) const { return size_t((unsigned __int128)hash * capacity_ >> 64); }
  bool Place(const Slot& k, uint64_t hash) {
    for (size_t i = Home(hash);; i = i + 1 == capacity_ ? 0 : i + 1) {
      if (slots_[i].Low == kEmpty) {
        slots_[i] = k;
        ++used_;
        return true;
      }
      if (slots_[i] == k) return false;
    }
  }
  void Grow() {
    Slots old = std::exchange(slots_, EmptySlots(capacity_ * 2));
    const size_t oldCapacity = std::exchange(capacity_, capacity_ * 2);
    used_ = 0;
    for (size_t i = 0; i < oldCapacity; ++i)
      if (old[i].Low != kEmpty) Place(old[i], HashOf(old[i]));
  }

  Slots slots_;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

// CallKey of a stored call without a string of its own: the key is always
// the call's beginning (at most 12 bytes, trailing blanks and an area
// suffix like "/3" cut off), so its length is all that is worked out.
std::string_view KeyOfStoredCall(std::string_view call) {
  size_t size = std::min<size_t>(call.size(), 12);
  while (size > 0 && call[size - 1] == ' ') --size;
  if (size == 0) return call.substr(0, 0);  // still pointing into the field
  const auto code = [](char c) { return static_cast<unsigned char>(c); };
  const unsigned char last = code(call[size - 1]);
  const unsigned char before = code(size >= 2 ? call[size - 2] : call[size - 1]);
  if (last < 'A' && before < '0') size = size >= 2 ? size - 2 : 0;
  return call.substr(0, size);
}

inline KeySet::Packed KeySet::PackStoredCall(const uint8_t* field) {
  if constexpr (std::endian::native != std::endian::little) {
    return PackKey(KeyOfStoredCall(data::StoredText(field, data::TextField{0, 13})));
  } else {
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    // Bytes 1-8 and 9-12 of the call; those past its length count as
    // blanks, so that they are cut off with the trailing blanks.
    const size_t length = std::min<size_t>(field[0], 12);
    uint64_t high;
    uint32_t low;
    std::memcpy(&high, field + 1, 8);
    std::memcpy(&low, field + 9, 4);
    const uint64_t highKept = length >= 8 ? ~uint64_t(0) : length == 0 ? 0 : ~uint64_t(0) >> (64 - 8 * length);
    const uint32_t lowKept = length <= 8 ? 0 : length == 12 ? ~uint32_t(0) : (uint32_t(1) << (8 * (length - 8))) - 1;
    high = (high & highKept) | (kBlanks & ~highKept);
    low = (low & lowKept) | (uint32_t(kBlanks) & ~lowKept);
    // The last byte that is not a blank ends the key.
    const uint64_t highInk = high ^ kBlanks;
    const uint32_t lowInk = low ^ uint32_t(kBlanks);
    size_t size = lowInk ? 8 + size_t(31 - std::countl_zero(lowInk)) / 8 + 1
                         : highInk ? size_t(63 - std::countl_zero(highInk)) / 8 + 1 : 0;
    auto byteAt = [&](size_t i) { return uint8_t(i < 8 ? high >> (8 * i) : low >> (8 * (i - 8))); };
    if (size > 0) {
      const uint8_t last = byteAt(size - 1);
      const uint8_t before = byteAt(size >= 2 ? size - 2 : size - 1);
      // "/3" and the like name the same station in another call area.
      if (last < 'A' && before < '0') size = size >= 2 ? size - 2 : 0;
    }
    Slot k{0, uint64_t(size) + 1};
    k.High = size >= 8 ? high : size == 0 ? 0 : high & (~uint64_t(0) >> (64 - 8 * size));
    const uint64_t lowKey = size <= 8 ? 0 : size == 12 ? low : low & ((uint32_t(1) << (8 * (size - 8))) - 1);
    k.Low |= lowKey << 32;
    return {k.High, k.Low, HashOf(k)};
  }
}

// Adds the calls of a block of n records (of recordSize bytes, the call's
// field at callOffset) in their order, calling added(i) for each record
// whose key was new. The keys are packed first and each one's slot
// fetched a few keys ahead of its insertion, so that the table's cache
// misses overlap instead of following one another.
template <class Added>
void AddKeysOfBlock(KeySet& keys, std::vector<KeySet::Packed>& packed, const uint8_t* bytes, uint32_t n,
                    int recordSize, int callOffset, Added&& added) {
  constexpr uint32_t kAhead = 16;
  packed.resize(n);
  for (uint32_t i = 0; i < n; ++i) packed[i] = KeySet::PackStoredCall(bytes + size_t(i) * size_t(recordSize) + callOffset);
  for (uint32_t i = 0; i < n && i < kAhead; ++i) keys.Prefetch(packed[i]);
  for (uint32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) keys.Prefetch(packed[i + kAhead]);
    if (keys.Insert(packed[i])) added(i);
  }
}

// The keys of every record already in the file.
KeySet ReadKnownKeys(kit::RecordFile& file, uint32_t count, uint32_t logCount) {
  // Room for every entry of a log of a few contests being a new station:
  // the table then hardly ever grows while the log is gone through (a
  // million-record log holds a good hundred thousand stations), and costs
  // no more than its 16 bytes a slot for a short log.
  KeySet keys(size_t(count) + std::min<uint32_t>(logCount, 1u << 17));
  std::vector<KeySet::Packed> packed;
  kit::ScanRecordBlocks(file, count, kReadPlace, [&](uint32_t, uint32_t n, const uint8_t* bytes) {
    AddKeysOfBlock(keys, packed, bytes, n, kCallInfoRecordSize, data::callinfo_field::kCall.offset,
                   [](uint32_t) {});
  });
  return keys;
}

// Which bytes of a call's characters 1-8 and 9-16 are its own, by its
// length (0 to 13): the rest become blanks.
struct CallMasks {
  uint64_t first[14], second[14];
  constexpr CallMasks() : first{}, second{} {
    for (size_t length = 0; length <= 13; ++length)
      for (size_t i = 0; i < 8; ++i) {
        if (i < length) first[length] |= uint64_t(0xFF) << (8 * i);
        if (8 + i < length) second[length] |= uint64_t(0xFF) << (8 * i);
      }
  }
};
constexpr CallMasks kCallMasks;

// A two-character text copied whole and cut to its length.
inline void CopyShortText(const uint8_t* from, uint8_t* to) {
  const uint8_t length = std::min<uint8_t>(from[0], 2);
  to[0] = length;
  to[1] = uint8_t(from[1] & -uint8_t(length >= 1));
  to[2] = uint8_t(from[2] & -uint8_t(length >= 2));
}

// Lays out the record this program creates for the station of a stored
// QSO: every byte zero but the texts, the call filled with blanks to 13.
// The texts are copied whole and cut by masks chosen by their lengths: a
// copy or a branch that depends on a length costs more than the record.
void LayOutNewRecord(const uint8_t* qso, uint8_t* p) {
  namespace at = data::callinfo_field;
  namespace from = data::qso_field;
  static_assert(at::kCall.capacity == 13 && from::kCall.capacity == 13 && from::kCall.offset + 17 <= from::kSize);
  static_assert(at::kDistrict.capacity == 2 && from::kDistrict.capacity == 2 && at::kYear.capacity == 2 &&
                from::kYear.capacity == 2);
  std::memset(p, 0, kCallInfoRecordSize);
  const size_t callLength = std::min<size_t>(qso[from::kCall.offset], 13);
  p[at::kCall.offset] = uint8_t(at::kCall.capacity);
  if constexpr (std::endian::native == std::endian::little) {
    // Characters 1-8 and 9-13 of the call as two numbers (the second
    // reaching 3 bytes into the next field, which its mask drops).
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    uint64_t first, second;
    std::memcpy(&first, qso + from::kCall.offset + 1, 8);
    std::memcpy(&second, qso + from::kCall.offset + 9, 8);
    const uint64_t firstKept = kCallMasks.first[callLength], secondKept = kCallMasks.second[callLength];
    first = (first & firstKept) | (kBlanks & ~firstKept);
    second = (second & secondKept) | (kBlanks & ~secondKept);
    std::memcpy(p + at::kCall.offset + 1, &first, 8);
    std::memcpy(p + at::kCall.offset + 9, &second, 5);
  } else {
    for (size_t i = 0; i < 13; ++i) p[at::kCall.offset + 1 + i] = i < callLength ? qso[from::kCall.offset + 1 + i] : ' ';
  }
  CopyShortText(qso + from::kDistrict.offset, p + at::kDistrict.offset);
  CopyShortText(qso + from::kYear.offset, p + at::kYear.offset);
}

// The new records on their way to the end of the file, in the order they
// are found: laid out in a buffer that goes to the file whenever it is
// full, so that the import holds a piece of them rather than all. A write
// that makes the file longer costs the system a good part of its time
// whatever its size, so the pieces are large; the buffer takes pages only
// as far as it is filled.
class NewRecords {
 public:
  NewRecords(kit::RecordFile& file, uint32_t at, uint32_t mostNew)
      : file_(file), next_(at), room_(std::max(1u, std::min(mostNew, kPieceRecords))),
        buffer_(new uint8_t[size_t(room_) * kCallInfoRecordSize]) {}
  void Add(const uint8_t* qso) {
    LayOutNewRecord(qso, buffer_.get() + size_t(used_) * kCallInfoRecordSize);
    if (++used_ == room_) Flush();
  }
  void Flush() {
    if (used_ == 0) return;
    // A write past the end that finds its blocks set aside costs the
    // system a quarter less.
    kit::ReserveRecords(file_, next_, used_);
    kit::WriteRecords(file_, next_, used_, buffer_.get(), kWritePlace);
    next_ += used_;
    used_ = 0;
  }

 private:
  static constexpr uint32_t kPieceRecords = 32768;  // 1.7 MiB
  kit::RecordFile& file_;
  uint32_t next_;      // the position the next record written goes to
  uint32_t room_;      // records the buffer holds
  uint32_t used_ = 0;  // records in it now
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace

void ImportCallInfo() {
  // The import reads the stations itself and mostly changes the file, which
  // makes the look-ups' copy stale anyway: held on through the import it
  // would only add its megabyte to the import's own tables.
  ForgetCallInfoIndex();
  kit::RecordFile file;
  if (kit::FileExists(kCallInfoFileName))
    kit::OpenRecordFile(file, kCallInfoFileName, kCallInfoRecordSize);
  else
    kit::CreateRecordFile(file, kCallInfoFileName, kCallInfoRecordSize);
  kit::DiskErrorDialog(kContext);
  if (kit::Ui.ErrorReported) return;

  const uint32_t known = kit::RecordCount(file, kReadPlace);
  auto& log = data::Log;
  const uint32_t n = data::LogRecordCount();
  KeySet keys = ReadKnownKeys(file, known, n);
  NewRecords added(file, known, n);
  // Only the call of an entry is looked at, and the texts of a new
  // station's first entry; the last entry is decoded for the current record.
  const std::string place =
      "Lesen aus " + (log.LogFile.name.empty() ? "Logdatei " + log.LogFileName : log.LogFile.name);
  std::vector<KeySet::Packed> packed;
  const auto visit = [&](uint32_t first, uint32_t count, const uint8_t* bytes) {
    AddKeysOfBlock(keys, packed, bytes, count, data::kQsoRecordSize, data::qso_field::kCall.offset,
                   [&](uint32_t i) { added.Add(bytes + size_t(i) * data::kQsoRecordSize); });
    if (first + count == n) data::DecodeQso(bytes + size_t(count - 1) * data::kQsoRecordSize, log.CurrentRecord);
  };
  if (!kit::FaultHookSet() && size_t(n) * data::kQsoRecordSize >= kMappedLogFrom) {
    // The pages are the system's: no copy of them goes through the caches
    // ahead of the keys, and a failing look at them stops as a read would.
    for (uint32_t from = 0; from < n; from += kMappedStretch) {
      const uint32_t count = std::min(kMappedStretch, n - from);
      const kit::RecordView view(log.LogFile, from, count, place);
      for (uint32_t i = 0; i < count; i += kMappedRun)
        visit(from + i, std::min(kMappedRun, count - i), view.data() + size_t(i) * data::kQsoRecordSize);
    }
  } else {
    kit::ScanRecordBlocks(log.LogFile, n, place, visit);
  }
  added.Flush();

  kit::CloseRecordFile(file);
  kit::DiskErrorDialog(kContext);
}

}  // namespace callinfo
