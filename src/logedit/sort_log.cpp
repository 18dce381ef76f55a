// Sorting the log.
//
// The order is that of a quicksort which exchanges records in the file
// itself, with the pivot value taken from the middle of each range. Equal
// keys are not kept in their old order but end up where exactly those
// exchanges put them, and operators' printed logs depend on that order, so
// the same exchanges are played on an index array in memory. The sorted log
// is then written whole beside the old one and renamed over it: a crash
// never leaves a log with a record lost or doubled.
#include "logedit/sort_log.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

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

PackedKey Pack(const std::string& key, uint32_t record) {
  PackedKey k;
  k.Record = record;
  for (size_t i = 0; i < kKeyLength; ++i) {
    const uint64_t byte = i < key.size() ? uint8_t(key[i]) : 0;
    if (i < 8) k.High |= byte << (8 * (7 - i));
    else k.Low |= byte << (8 * (15 - i));
  }
  k.Low |= key.size();
  return k;
}

}  // namespace

std::vector<uint32_t> SortOrderOfLog(const uint8_t* bytes, uint32_t count, int kind) {
  std::vector<PackedKey> keys(count);
  QsoRecord rec;
  for (uint32_t p = 0; p < count; ++p) {
    data::DecodeQso(bytes + size_t(p) * kQsoRecordSize, rec);
    keys[p] = Pack(SortKey(rec, kind), p);
  }
  // The exchanges of SortOrder, played on the keys themselves.
  std::vector<std::pair<int32_t, int32_t>> ranges;
  if (count >= 2) ranges.push_back({0, int32_t(count) - 1});
  while (!ranges.empty()) {
    auto [left, right] = ranges.back();
    ranges.pop_back();
    int32_t i = left, j = right;
    const PackedKey pivot = keys[size_t((left + right) / 2)];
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
  std::vector<uint32_t> order(count);
  for (uint32_t p = 0; p < count; ++p) order[p] = keys[p].Record;
  return order;
}

void SortLog(int kind) {
  ReopenLogOrStop();
  uint32_t count = data::LogRecordCount();
  if (count < 2 || kind < 1 || kind > 5) return;

  std::vector<uint8_t> bytes = ReadLogBytes(count);
  const std::vector<uint32_t> order = SortOrderOfLog(bytes.data(), count, kind);
  // Already in order: the file stays exactly as it is.
  bool moved = false;
  for (uint32_t p = 0; p < count && !moved; ++p) moved = order[p] != p;
  if (!moved) return;

  // The records moved in place along the cycles of the order (record
  // order[p] to position p), so the log is held in memory once, not twice.
  std::vector<bool> placed(count);
  uint8_t held[kQsoRecordSize];
  auto at = [&](uint32_t p) { return bytes.data() + size_t(p) * kQsoRecordSize; };
  for (uint32_t start = 0; start < count; ++start) {
    if (placed[start] || order[start] == start) continue;
    std::copy_n(at(start), kQsoRecordSize, held);
    uint32_t p = start;
    for (;;) {
      placed[p] = true;
      const uint32_t from = order[p];
      if (from == start) {
        std::copy_n(held, kQsoRecordSize, at(p));
        break;
      }
      std::copy_n(at(from), kQsoRecordSize, at(p));
      p = from;
    }
  }
  ReplaceLog(bytes);
}

}  // namespace logedit
