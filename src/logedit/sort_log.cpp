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
// The keys are packed into numbers straight from the stored records, and
// the log is held once, only while the sorted log is written from it.
#include "logedit/sort_log.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>
#include <cstddef>
#include <numeric>
#include <utility>

#include "kit/large_array.h"
#include "kit/record_scan.h"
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

bool operator<(const PackedKey& a, const PackedKey& b) { return a.High < b.High || (a.High == b.High && a.Low < b.Low); }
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
  return a.High < b.High || (a.High == b.High && (a.Low >> 20) < (b.Low >> 20));
}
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

// The exchanges of SortOrder, played on the keys themselves.
template <class Key>
void QuicksortKeys(Key* keys, uint32_t count) {
  std::vector<std::pair<int32_t, int32_t>> ranges;
  if (count >= 2) ranges.push_back({0, int32_t(count) - 1});
  while (!ranges.empty()) {
    auto [left, right] = ranges.back();
    ranges.pop_back();
    int32_t i = left, j = right;
    const Key pivot = keys[size_t((left + right) / 2)];
    do {
      while (keys[size_t(i)] < pivot) ++i;
      while (pivot < keys[size_t(j)]) --j;
      if (i <= j) {
        std::swap(keys[size_t(i)], keys[size_t(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) ranges.push_back({left, j});
    if (i < right) ranges.push_back({i, right});
  }
}


}  // namespace

namespace {

// The order of the records from their keys, packed by `pack`
// (pack(p) is record p's key).
template <class Key, class Pack>
void OrderFromKeys(uint32_t count, Pack&& pack, uint32_t* order) {
  kit::LargeArray<Key> keys(count);
  for (uint32_t p = 0; p < count; ++p) keys[p] = pack(p);
  QuicksortKeys(keys.data(), count);
  for (uint32_t p = 0; p < count; ++p) order[p] = RecordOf(keys[p]);
}

}  // namespace

std::vector<uint32_t> SortOrderOfLog(const uint8_t* bytes, uint32_t count, int kind, bool wideKeys) {
  std::vector<uint32_t> order(count);
  auto pack = [&](uint32_t p) { return PackStored(bytes + size_t(p) * kQsoRecordSize, kind, p); };
  if (wideKeys || count > kNarrowRecords) OrderFromKeys<PackedKey>(count, pack, order.data());
  else OrderFromKeys<NarrowKey>(count, [&](uint32_t p) { return Narrow(pack(p)); }, order.data());
  return order;
}

void SortLog(int kind) {
  ReopenLogOrStop();
  uint32_t count = data::LogRecordCount();
  if (count < 2 || kind < 1 || kind > 5) return;

  // The keys first, from the log read block by block: only they and the
  // order are in memory while the order is found.
  kit::LargeArray<uint32_t> order(count);
  auto sortBy = [&](auto key, auto pack) {
    kit::LargeArray<decltype(key)> keys(count);
    kit::ScanRecordBytes(data::Log.LogFile, count, "Lesen aus " + data::Log.LogFileName,
                         [&](uint32_t p, const uint8_t* rec) { keys[p] = pack(PackStored(rec, kind, p)); });
    QuicksortKeys(keys.data(), count);
    for (uint32_t p = 0; p < count; ++p) order[p] = RecordOf(keys[p]);
  };
  if (count > kNarrowRecords) sortBy(PackedKey{}, [](const PackedKey& k) { return k; });
  else sortBy(NarrowKey{}, Narrow);
  // Already in order: the file stays exactly as it is.
  bool moved = false;
  for (uint32_t p = 0; p < count && !moved; ++p) moved = order[p] != p;
  if (!moved) return;

  // Then the log once whole, and the sorted log gathered from it a block
  // at a time into the temporary file.
  kit::LargeArray<uint8_t> bytes(size_t(count) * kQsoRecordSize);
  kit::ReadRecords(data::Log.LogFile, 0, count, bytes.data(), "Lesen aus " + data::Log.LogFileName);
  ReplaceLogWith(count, [&](uint32_t first, uint32_t n, uint8_t* out) {
    constexpr uint32_t kAhead = 16;  // records fetched ahead of the one copied
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t p = first + i;
      if (p + kAhead < count) __builtin_prefetch(bytes.data() + size_t(order[p + kAhead]) * kQsoRecordSize);
      std::memcpy(out + size_t(i) * kQsoRecordSize, bytes.data() + size_t(order[p]) * kQsoRecordSize, kQsoRecordSize);
    }
  });
}

}  // namespace logedit
