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
  // or more shows all three. Compared with all three texts at once, so
  // that a log of mixed bands costs no mispredicted branch.
  uint32_t word;
  std::memcpy(&word, p + qso_field::kBand.offset, sizeof word);
  static_assert(qso_field::kBand.capacity == 3);
  constexpr auto text = [](const char* t) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16;
  };
  const uint32_t chars = word >> 8;
  const unsigned band = unsigned(chars == text("80m")) * unsigned(CountedBand::M80) |
                        unsigned(chars == text("40m")) * unsigned(CountedBand::M40) |
                        unsigned(chars == text("30m")) * unsigned(CountedBand::M30);
  return CountedBand(band * unsigned((word & 0xFF) >= 3));
}

// The call is taken as the blank-padded field, so a short stored call
// reads blanks: a blank is above none of the letters and below ':', so
// only a call of three characters or more can be an official station, and
// a fourth or fifth character that is not there passes.
unsigned char OfficialLetter(const uint8_t* call) {
  const size_t length = std::min<size_t>(call[0], size_t(qso_field::kCall.capacity));
  const uint8_t* c = call + 1;
  static_assert(qso_field::kCall.capacity >= 5);
  if (length < 3 || c[0] != 'O' || c[1] != 'E' || c[2] <= 64) return 0;
  if ((length > 3 && c[3] >= 58) || (length > 4 && c[4] >= 58)) return 0;
  return c[2];
}

namespace {

// Blocks of this many records are read (and rewritten) at once.
constexpr uint32_t kBlockRecords = 4096;

// The state marks of a pass as one row of bytes, so that a record marks
// its byte without a branch on its band or kind: the first 32 bytes stand
// for "counts nothing" and stay set, so marking one of them adds nothing.
class StateMarkRow {
 public:
  explicit StateMarkRow(const StateMarks& s) : dupes_(s.DupeCount), mults_(s.StateMultCount) {
    std::fill(row_, row_ + kGroup, uint8_t(1));
    for (int i = 0; i < 10; ++i) row_[kState80 + i] = s.StateWorked80[i], row_[kState40 + i] = s.StateWorked40[i];
    for (int i = 0; i < 26; ++i) row_[kOfficial80 + i] = s.OfficialWorked80[i], row_[kOfficial30 + i] = s.OfficialWorked30[i];
  }
  void Store(StateMarks& s) const {
    s.DupeCount = dupes_;
    s.StateMultCount = mults_;
    for (int i = 0; i < 10; ++i) s.StateWorked80[i] = row_[kState80 + i], s.StateWorked40[i] = row_[kState40 + i];
    for (int i = 0; i < 26; ++i) s.OfficialWorked80[i] = row_[kOfficial80 + i], s.OfficialWorked30[i] = row_[kOfficial30 + i];
  }

  // Counts one record of the given band, read straight from its stored
  // bytes: only the call, the state and the mark matter here, so nothing
  // else of the record is decoded. An official station counts on 80 m and
  // 30 m by its letter (none past 'Z'); any other record on 80 m and 40 m
  // by its State 1..9.
  void Count(const uint8_t* p, CountedBand band) {
    dupes_ += p[qso_field::kDupe] != 0;
    mults_ += Mark(p, band);
  }
  // The same for a caller that keeps the counts at hand: returns 1 when
  // the record adds a multiplier, the dupe mark left to the caller.
  int Mark(const uint8_t* p, CountedBand band) {
    static constexpr uint8_t kStateBase[4] = {kNothing, kState80, kState40, kNothing};
    static constexpr uint8_t kOfficialBase[4] = {kNothing, kOfficial80, kNothing, kOfficial30};
    const unsigned b = unsigned(band);
    const unsigned letter = OfficialLetter(p + qso_field::kCall.offset);
    const int16_t state = StoredInt16(p, qso_field::kState);
    const unsigned stateAt = unsigned(state - 1) < 9 ? kStateBase[b] + unsigned(state) : kNothing;
    const unsigned officialAt = letter <= 'Z' ? kOfficialBase[b] + letter - 'A' : kNothing;
    const unsigned at = letter != 0 && (b & 1) ? officialAt : stateAt;  // 80 m and 30 m are the odd bands
    const int fresh = row_[at] ^ 1;
    row_[at] = 1;
    return fresh;
  }
  void Add(int dupes, int mults) {
    dupes_ += dupes;
    mults_ += mults;
  }

 private:
  static constexpr unsigned kGroup = 32, kNothing = 0, kState80 = kGroup, kState40 = 2 * kGroup,
                            kOfficial80 = 3 * kGroup, kOfficial30 = 4 * kGroup;
  static_assert(unsigned(CountedBand::M80) == 1 && unsigned(CountedBand::M40) == 2 && unsigned(CountedBand::M30) == 3);
  uint8_t row_[5 * kGroup] = {};
  int32_t dupes_;
  int32_t mults_;
};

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

// The same key read from a record's District field in place: the length
// byte and both characters in one word, those past the length masked off.
uint32_t PackedDistrictOf(const uint8_t* record) {
  static_assert(qso_field::kDistrict.capacity == 2);
  static_assert(qso_field::kDistrict.offset + 4 <= int(kQsoRecordSize));
  static constexpr uint32_t kKept[3] = {0x000000, 0x00FF00, 0xFFFF00};
  uint32_t word;
  std::memcpy(&word, record + qso_field::kDistrict.offset, sizeof word);
  const uint32_t length = std::min<uint32_t>(word & 0xFF, 2);
  return (word & kKept[length]) | length;
}

// A grid entry a code names: its number k and the federal state it gives.
struct GridPlace {
  int k;
  int16_t state;
};

// The grid entries of one code, side by side in the index's list, and the
// State a record naming it ends with (that of the last of them).
struct GridPlaces {
  uint16_t first = 0;
  uint16_t count = 0;
  int16_t state = 0;
};

// The grid entries (k = 1..112 as far as the table goes) of each code, in
// the order the grid is read: row by row, left to right in each row. The
// codes sit in a small open-addressing table, so that a record's district
// is found from its stored bytes without a string, and the entries of all
// codes in one short list, so that a look-up touches no allocation.
class GridIndex {
 public:
  explicit GridIndex(const std::vector<DistrictEntry>& table) {
    std::array<std::vector<GridPlace>, kSlots> bySlot;
    int n = std::min<int>(int(table.size()), kGridDistricts);
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 16; ++col) {
        int k = col * 7 + row + 1;
        if (k > n) continue;
        const DistrictEntry& e = table[size_t(k - 1)];
        if (e.Code.size() > size_t(qso_field::kDistrict.capacity)) continue;  // no record can name it
        bySlot[SlotOf(PackedCode(e.Code))].push_back({k, int16_t(StateNumber(e))});
      }
    uint16_t used = 0;
    for (size_t slot = 0; slot < kSlots; ++slot) {
      if (bySlot[slot].empty()) continue;
      places_[slot] = {used, uint16_t(bySlot[slot].size()), bySlot[slot].back().state};
      for (const GridPlace& g : bySlot[slot]) list_[used++] = g;
    }
  }
  // The places of the code a record's stored District field holds; null when none.
  const GridPlaces* Find(const uint8_t* record) const {
    const uint32_t key = PackedDistrictOf(record) + 1;
    for (size_t slot = Hash(key);; slot = (slot + 1) % kSlots) {
      if (keys_[slot] == key) return &places_[slot];
      if (keys_[slot] == 0) return nullptr;
    }
  }
  const GridPlace* begin(const GridPlaces& p) const { return list_.data() + p.first; }
  const GridPlace* end(const GridPlaces& p) const { return list_.data() + p.first + p.count; }

 private:
  // Room for every grid code at less than half the slots taken.
  static constexpr size_t kSlots = 256;
  static_assert(kSlots >= 2 * kGridDistricts);
  static size_t Hash(uint32_t key) { return (key * 2654435761u) >> 24; }
  size_t SlotOf(uint32_t packed) {
    const uint32_t key = packed + 1;  // 0 marks a free slot
    size_t slot = Hash(key);
    while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) % kSlots;
    keys_[slot] = key;
    return slot;
  }
  std::array<uint32_t, kSlots> keys_{};
  std::array<GridPlaces, kSlots> places_{};
  std::array<GridPlace, kGridDistricts> list_{};  // every grid entry once at most
};

void DrawGridCell(int k, const DistrictMarks& m) {
  if (m.Worked80 && m.Worked40) kit::SetTextColor(14);
  else if (m.Worked80) kit::SetTextColor(11);
  else if (m.Worked40) kit::SetTextColor(12);
  kit::WriteAt(GridCol(k), GridRow(k), DistrictTable.Entries[size_t(k - 1)].Code);
  kit::SetTextColor(10);
}

// The district marks of a pass, a row of four bytes per grid entry, one
// per counted band: those of the bands that count no district stay set,
// so that a record marks its entry's byte for its band without a branch.
class DistrictMarkRows {
 public:
  DistrictMarkRows() {
    for (auto& r : rows_) r = {1, 0, 0, 1};
  }
  // Returns 1 when entry k had not been marked on that band before.
  int Mark(int k, CountedBand band) {
    uint8_t& worked = rows_[size_t(k)][size_t(band)];
    const int fresh = worked ^ 1;
    worked = 1;
    return fresh;
  }
  void Store(std::vector<DistrictMarks>& out) const {
    for (size_t k = 1; k < rows_.size() && k <= out.size(); ++k) {
      out[k - 1].Worked80 = rows_[k][size_t(CountedBand::M80)];
      out[k - 1].Worked40 = rows_[k][size_t(CountedBand::M40)];
    }
  }

 private:
  std::array<std::array<uint8_t, 4>, kGridDistricts + 1> rows_;
};

// Marks the grid entries that the stored record p of the given band names
// and gives it the State of the last of them, in place; returns whether
// its State changed. Only the two State bytes change: the rest of the
// record stays as stored.
bool CountDistrictOf(uint8_t* p, CountedBand band, const GridIndex& index, DistrictMarkRows& marks,
                     int32_t& districtMults, int& firstHit, uint32_t* hits) {
  const GridPlaces* places = index.Find(p);
  if (!places) return false;
  for (const GridPlace* g = index.begin(*places); g != index.end(*places); ++g) {
    districtMults += marks.Mark(g->k, band);
    if (firstHit == 0) firstHit = g->k;
    ++hits[g->k - 1];
  }
  const int16_t state = places->state;
  if (state == StoredInt16(p, qso_field::kState)) return false;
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
  StateMarkRow marks(t);
  DistrictMarkRows districtMarks;
  std::vector<uint8_t> bytes(size_t(std::min(kBlockRecords, count)) * kQsoRecordSize);
  // The counts of the pass stay at hand in the loop, taken into the
  // tally at the end.
  int32_t dupes = 0, stateMults = 0, districtMults = 0;
  int firstHit = 0;
  uint32_t* hits = t.GridHits.data();
  for (uint32_t first = 0; first < count; first += kBlockRecords) {
    uint32_t n = std::min(kBlockRecords, count - first);
    kit::ReadRecords(f, first, n, bytes.data(), readPlace);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* p = bytes.data() + size_t(i) * kQsoRecordSize;
      const CountedBand band = BandOfRecord(p);
      if (index && CountDistrictOf(p, band, *index, districtMarks, districtMults, firstHit, hits)) {
        StateFix& fix = t.StateFixes.emplace_back();
        fix.Position = first + i;
        std::copy(p, p + kQsoRecordSize, fix.Bytes.begin());
      }
      dupes += p[qso_field::kDupe] != 0;
      stateMults += marks.Mark(p, band);
      if (visit) visit(first + i, p);
    }
    if (writePlace && !t.StateFixes.empty()) {
      WriteStateFixes(f, t, *writePlace);
      t.StateFixes.clear();
    }
  }
  marks.Add(dupes, stateMults);
  t.DistrictMultCount = districtMults;
  t.FirstGridHit = firstHit;
  marks.Store(t);
  districtMarks.Store(t.Districts);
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
  StateMarkRow row(Stats);
  row.Count(bytes, BandOfRecord(bytes));
  row.Store(Stats);
  DrawStateStars();
}

void ComputeScore() { ComputeScore(LogRecordCount()); }

void ComputeScore(uint32_t records) {
  int32_t valid = int32_t(records) - Stats.DupeCount;
  Stats.Score = int64_t(valid) * (2 * Stats.StateMultCount + Stats.DistrictMultCount);
}

}  // namespace contest
