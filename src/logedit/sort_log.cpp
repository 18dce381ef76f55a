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

using contest::kQsoRecordSize;
using contest::QsoRecord;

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

void SortLog(int kind) {
  ReopenLogOrStop();
  uint32_t count = contest::LogRecordCount();
  if (count < 2 || kind < 1 || kind > 5) return;

  std::vector<uint8_t> bytes = ReadLogBytes(count);
  std::vector<std::string> keys(count);
  QsoRecord rec;
  for (uint32_t p = 0; p < count; ++p) {
    contest::DecodeQso(bytes.data() + size_t(p) * kQsoRecordSize, rec);
    keys[p] = SortKey(rec, kind);
  }
  std::vector<uint32_t> order = SortOrder(keys);

  bool moved = false;
  std::vector<uint8_t> sorted(bytes.size());
  for (uint32_t p = 0; p < count; ++p) {
    moved = moved || order[p] != p;
    std::copy_n(bytes.begin() + std::ptrdiff_t(size_t(order[p]) * kQsoRecordSize), kQsoRecordSize,
                sorted.begin() + std::ptrdiff_t(size_t(p) * kQsoRecordSize));
  }
  // Already in order: the file stays exactly as it is.
  if (moved) ReplaceLog(sorted);
}

}  // namespace logedit
