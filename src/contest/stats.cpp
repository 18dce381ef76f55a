// Score and statistics: one counting pass over a record file that returns
// the federal-state, official-station and district tallies and the State
// corrections they imply; the program-wide figures of the contest screen
// taken from it, with the stars and grid cells drawn from the tally.
#include "contest/stats.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "contest/district_table.h"
#include "data/qso_record.h"
#include "kit/console.h"
#include "kit/files.h"

namespace contest {

using data::kQsoRecordSize;
using data::QsoRecord;
using data::DecodeQso;
using data::EncodeQso;
using data::Log;
using data::LogRecordCount;
namespace qso_field = data::qso_field;
using data::StoredText;
using data::StoredInt16;

StatsValues Stats;

static_assert(sizeof(StateFix::Bytes) == kQsoRecordSize);

CountedBand BandOfRecord(const uint8_t* p) {
  // The length byte and the three characters in one word: a length of 3
  // or more shows all three.
  uint32_t word;
  std::memcpy(&word, p + qso_field::kBand.offset, sizeof word);
  static_assert(qso_field::kBand.capacity == 3);
  if ((word & 0xFF) < 3) return CountedBand::Other;
  constexpr auto text = [](const char* t) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16;
  };
  switch (word >> 8) {
    case text("80m"): return CountedBand::M80;
    case text("40m"): return CountedBand::M40;
    case text("30m"): return CountedBand::M30;
    default: return CountedBand::Other;
  }
}

// The call is taken as the blank-padded field, so a short stored call
// reads blanks.
unsigned char OfficialLetter(const uint8_t* call) {
  const std::string_view stored = StoredText(call, qso_field::kCall);
  auto c = [&](size_t i) -> unsigned char { return i < stored.size() ? stored[i] : ' '; };
  if (c(0) != 'O' || c(1) != 'E') return 0;
  if (c(2) <= 64 || c(3) >= 58 || c(4) >= 58) return 0;
  return c(2);
}

namespace {

// Blocks of this many records are read (and rewritten) at once.
constexpr uint32_t kBlockRecords = 512;

// Counts one record, read straight from its stored bytes: only the call,
// the band, the state and the mark matter here, so nothing else of the
// record is decoded.
void CountOne(StateMarks& s, const uint8_t* p) {
  s.DupeCount += p[qso_field::kDupe] != 0;
  const CountedBand band = BandOfRecord(p);
  const unsigned char letter = OfficialLetter(p);
  if (letter != 0 && (band == CountedBand::M80 || band == CountedBand::M30)) {
    if (letter > 'Z') return;  // an official station all the same, but no multiplier
    bool& worked = (band == CountedBand::M80 ? s.OfficialWorked80 : s.OfficialWorked30)[letter - 'A'];
    s.StateMultCount += !worked;
    worked = true;
    return;
  }
  const int16_t state = StoredInt16(p, qso_field::kState);
  if (state < 1 || state > 9 || (band != CountedBand::M80 && band != CountedBand::M40)) return;
  bool& worked = (band == CountedBand::M80 ? s.StateWorked80 : s.StateWorked40)[state];
  s.StateMultCount += !worked;
  worked = true;
}

void DrawStateStars() {
  for (int st = 1; st <= 9; ++st) {
    if (Stats.StateWorked80[st]) kit::WriteAt(4 * st + 5, 11, "*");
    if (Stats.StateWorked40[st]) kit::WriteAt(4 * st + 5, 12, "*");
  }
}

// A district text of at most two characters with its length, in one
// number: the key of a record's District field and of a table code alike.
uint32_t PackedCode(std::string_view code) {
  uint32_t key = uint32_t(code.size());
  for (size_t i = 0; i < code.size(); ++i) key |= uint32_t(static_cast<unsigned char>(code[i])) << (8 * (i + 1));
  return key;
}

// A grid entry a code names: its number k and the federal state it gives.
struct GridPlace {
  int k;
  int16_t state;
};

// The grid entries (k = 1..112 as far as the table goes) of each code, in
// the order the grid is read: row by row, left to right in each row. The
// codes sit in a small open-addressing table, so that a record's district
// is found from its stored bytes without a string.
class GridIndex {
 public:
  explicit GridIndex(const std::vector<DistrictEntry>& table) {
    int n = std::min<int>(int(table.size()), kGridDistricts);
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 16; ++col) {
        int k = col * 7 + row + 1;
        if (k > n) continue;
        const DistrictEntry& e = table[size_t(k - 1)];
        if (e.Code.size() > size_t(qso_field::kDistrict.capacity)) continue;  // no record can name it
        SlotOf(PackedCode(e.Code)).push_back({k, int16_t(StateNumber(e))});
      }
  }
  // The places of the code a record's stored District field holds; null when none.
  const std::vector<GridPlace>* Find(const uint8_t* record) const {
    const uint32_t key = PackedCode(StoredText(record, qso_field::kDistrict)) + 1;
    for (size_t slot = Hash(key);; slot = (slot + 1) % kSlots) {
      if (keys_[slot] == key) return &places_[slot];
      if (keys_[slot] == 0) return nullptr;
    }
  }

 private:
  // Room for every grid code at less than half the slots taken.
  static constexpr size_t kSlots = 256;
  static_assert(kSlots >= 2 * kGridDistricts);
  static size_t Hash(uint32_t key) { return (key * 2654435761u) >> 24; }
  std::vector<GridPlace>& SlotOf(uint32_t packed) {
    const uint32_t key = packed + 1;  // 0 marks a free slot
    size_t slot = Hash(key);
    while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) % kSlots;
    keys_[slot] = key;
    return places_[slot];
  }
  std::array<uint32_t, kSlots> keys_{};
  std::array<std::vector<GridPlace>, kSlots> places_;
};

void DrawGridCell(int k, const DistrictMarks& m) {
  if (m.Worked80 && m.Worked40) kit::SetTextColor(14);
  else if (m.Worked80) kit::SetTextColor(11);
  else if (m.Worked40) kit::SetTextColor(12);
  kit::WriteAt(GridCol(k), GridRow(k), DistrictTable.Entries[size_t(k - 1)].Code);
  kit::SetTextColor(10);
}

// Marks the grid entries that the stored record p names and gives it the
// State of the last of them, in place; returns whether its State changed.
// Only the two State bytes change: the rest of the record stays as stored.
bool CountDistrictOf(uint8_t* p, const GridIndex& index, LogTally& t) {
  const std::vector<GridPlace>* places = index.Find(p);
  if (!places) return false;
  const CountedBand band = BandOfRecord(p);
  const bool on80 = band == CountedBand::M80, on40 = band == CountedBand::M40;
  const int16_t before = StoredInt16(p, qso_field::kState);
  int16_t state = before;
  for (const GridPlace& g : *places) {
    DistrictMarks& m = t.Districts[size_t(g.k - 1)];
    state = g.state;
    if (on80 && !m.Worked80) {
      m.Worked80 = true;
      ++t.DistrictMultCount;
    } else if (on40 && !m.Worked40) {
      m.Worked40 = true;
      ++t.DistrictMultCount;
    }
    if (t.FirstGridHit == 0) t.FirstGridHit = g.k;
    ++t.GridHits[size_t(g.k - 1)];
  }
  if (state == before) return false;
  p[qso_field::kState] = uint8_t(uint16_t(state) & 0xFF);
  p[qso_field::kState + 1] = uint8_t(uint16_t(state) >> 8);
  return true;
}

std::string LogPlace() { return "Logdatei " + Log.LogFileName; }

}  // namespace

namespace {

// The counting pass of CountLog; with a writePlace, each block's corrected
// records are written back before the next block is read and not kept.
LogTally CountBlocks(kit::RecordFile& f, uint32_t count, const std::string& readPlace,
                     const std::vector<DistrictEntry>* table,
                     const std::function<void(uint32_t, const uint8_t*)>& visit, const std::string* writePlace) {
  LogTally t;
  t.Records = count;
  std::optional<GridIndex> index;
  if (table) {
    index.emplace(*table);
    t.Districts.assign(table->size(), DistrictMarks{});
    t.GridHits.assign(table->size(), 0);
  }
  std::vector<uint8_t> bytes(size_t(std::min(kBlockRecords, count)) * kQsoRecordSize);
  for (uint32_t first = 0; first < count; first += kBlockRecords) {
    uint32_t n = std::min(kBlockRecords, count - first);
    kit::ReadRecords(f, first, n, bytes.data(), readPlace);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* p = bytes.data() + size_t(i) * kQsoRecordSize;
      if (index && CountDistrictOf(p, *index, t)) {
        StateFix& fix = t.StateFixes.emplace_back();
        fix.Position = first + i;
        std::copy(p, p + kQsoRecordSize, fix.Bytes.begin());
      }
      CountOne(t, p);
      if (visit) visit(first + i, p);
    }
    if (writePlace && !t.StateFixes.empty()) {
      WriteStateFixes(f, t, *writePlace);
      t.StateFixes.clear();
    }
  }
  return t;
}

}  // namespace

LogTally CountLog(kit::RecordFile& f, uint32_t count, const std::string& readPlace,
                  const std::vector<DistrictEntry>* table,
                  const std::function<void(uint32_t, const uint8_t*)>& visit) {
  return CountBlocks(f, count, readPlace, table, visit, nullptr);
}

LogTally CountLogWritingFixes(kit::RecordFile& f, uint32_t count, const std::string& readPlace,
                              const std::string& writePlace, const std::vector<DistrictEntry>& table,
                              const std::function<void(uint32_t, const uint8_t*)>& visit) {
  return CountBlocks(f, count, readPlace, &table, visit, &writePlace);
}

void WriteStateFixes(kit::RecordFile& f, const LogTally& tally, const std::string& writePlace) {
  const auto& fixes = tally.StateFixes;
  std::vector<uint8_t> run;
  for (size_t i = 0; i < fixes.size();) {
    // A run ends where the next record is no neighbour or lies in the
    // next block.
    size_t end = i + 1;
    while (end < fixes.size() && fixes[end].Position == fixes[end - 1].Position + 1 &&
           fixes[end].Position % kBlockRecords != 0)
      ++end;
    run.clear();
    for (size_t j = i; j < end; ++j) run.insert(run.end(), fixes[j].Bytes.begin(), fixes[j].Bytes.end());
    kit::WriteRecords(f, fixes[i].Position, uint32_t(end - i), run.data(), writePlace);
    i = end;
  }
}

void TakeDistrictMarks(const LogTally& tally) {
  auto& entries = DistrictTable.Entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    const DistrictMarks m = i < tally.Districts.size() ? tally.Districts[i] : DistrictMarks{};
    entries[i].Worked80 = m.Worked80;
    entries[i].Worked40 = m.Worked40;
  }
  Stats.DistrictMultCount = tally.DistrictMultCount;
}

void DrawGridHits(const LogTally& tally) {
  const int first = tally.FirstGridHit;
  if (first == 0) return;
  // The first cell a record named is drawn in the colour the screen had;
  // every later one after a cell has set the grid colour back.
  DrawGridCell(first, tally.Districts[size_t(first - 1)]);
  const int n = std::min<int>(int(tally.GridHits.size()), kGridDistricts);
  for (int k = 1; k <= n; ++k) {
    const uint32_t hits = tally.GridHits[size_t(k - 1)];
    if (hits == 0 || (k == first && hits == 1)) continue;
    DrawGridCell(k, tally.Districts[size_t(k - 1)]);
  }
}

LogTally RecountLog(const std::function<void(uint32_t, const uint8_t*)>& visit) {
  LogTally t = CountLogWritingFixes(Log.LogFile, LogRecordCount(), "Lesen aus " + LogPlace(),
                                    "Schreiben in " + LogPlace(), DistrictTable.Entries, visit);
  TakeDistrictMarks(t);
  return t;
}

void TakeStateMarks(const LogTally& tally) { static_cast<StateMarks&>(Stats) = tally; }

void ShowStateMarks(const LogTally& tally) {
  TakeStateMarks(tally);
  DrawStateStars();
}

void CountDistrictMults() { DrawGridHits(RecountLog()); }

void CountStateMults() { CountStateMults(nullptr); }

void CountStateMults(const std::function<void(uint32_t, const uint8_t*)>& visit) {
  kit::RecordFile& f = Log.LogFile;
  const std::string place = "Lesen aus " + (f.name.empty() ? LogPlace() : f.name);
  TakeStateMarks(CountLog(f, LogRecordCount(), place, nullptr, visit));
  DrawStateStars();
}

void AddToStateMults(const QsoRecord& appended) {
  uint8_t bytes[kQsoRecordSize];
  EncodeQso(appended, bytes);
  CountOne(Stats, bytes);
  DrawStateStars();
}

void ComputeScore() { ComputeScore(LogRecordCount()); }

void ComputeScore(uint32_t records) {
  int32_t valid = int32_t(records) - Stats.DupeCount;
  Stats.Score = int64_t(valid) * (2 * Stats.StateMultCount + Stats.DistrictMultCount);
}

}  // namespace contest
