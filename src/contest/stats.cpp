// Score and statistics: the federal-state and official-station multipliers,
// the district multipliers (which also refresh State in the log), and the
// points. Each recount starts from zero and reads the whole log in blocks;
// the state count can also be extended by one appended record.
#include "contest/stats.h"

#include <string_view>
#include <vector>

#include "contest/district_table.h"
#include "contest/qso_record.h"
#include "kit/console.h"

namespace contest {

StatsValues Stats;

// The call is taken as the blank-padded field, so a short stored call
// reads blanks.
unsigned char OfficialLetter(const uint8_t* call) {
  const size_t length = std::min<size_t>(call[0], 13);
  auto c = [&](size_t i) -> unsigned char { return i < length ? call[1 + i] : ' '; };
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
void CountOne(const uint8_t* p) {
  auto& s = Stats;
  if (p[70] != 0) ++s.DupeCount;
  const std::string_view band(reinterpret_cast<const char*>(p + 43), std::min<size_t>(p[42], 3));
  const int16_t state = int16_t(uint16_t(p[68]) | uint16_t(p[69]) << 8);
  bool on80 = band == "80m", on40 = band == "40m", on30 = band == "30m";
  unsigned char letter = OfficialLetter(p);
  if (letter != 0 && (on80 || on30)) {
    if (letter > 'Z') return;  // an official station all the same, but no multiplier
    bool& worked = on80 ? s.OfficialWorked80[letter - 'A'] : s.OfficialWorked30[letter - 'A'];
    if (!worked) {
      worked = true;
      ++s.StateMultCount;
    }
    return;
  }
  if (state < 1 || state > 9) return;
  bool* worked = on80 ? &s.StateWorked80[state] : on40 ? &s.StateWorked40[state] : nullptr;
  if (worked && !*worked) {
    *worked = true;
    ++s.StateMultCount;
  }
}

void DrawStateStars() {
  if (Stats.QuietStats) return;
  for (int st = 1; st <= 9; ++st) {
    if (Stats.StateWorked80[st]) kit::WriteAt(4 * st + 5, 11, "*");
    if (Stats.StateWorked40[st]) kit::WriteAt(4 * st + 5, 12, "*");
  }
}

// The grid entries (k = 1..112 as far as the table goes) in the order the
// recount visits them: row by row of the grid, left to right in each row.
std::vector<int> GridOrder() {
  int n = std::min<int>(int(DistrictTable.Entries.size()), kGridDistricts);
  std::vector<int> order;
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 16; ++col) {
      int k = col * 7 + row + 1;
      if (k <= n) order.push_back(k);
    }
  return order;
}

void DrawGridCell(int k) {
  const DistrictEntry& e = DistrictTable.Entries[size_t(k - 1)];
  if (e.Worked80 && e.Worked40) kit::SetTextColor(14);
  else if (e.Worked80) kit::SetTextColor(11);
  else if (e.Worked40) kit::SetTextColor(12);
  kit::WriteAt(GridCol(k), GridRow(k), e.Code);
  kit::SetTextColor(10);
}

// Counts record r for its district; returns whether its State changed.
bool CountDistrictOf(QsoRecord& r, const std::vector<int>& order) {
  std::string d = r.District.Str();
  std::string band = r.Band.Str();
  int16_t before = r.State;
  for (int k : order) {
    DistrictEntry& e = DistrictTable.Entries[size_t(k - 1)];
    if (e.Code != d) continue;
    r.State = int16_t(StateNumber(e));
    if (band == "80m" && !e.Worked80) {
      e.Worked80 = true;
      ++Stats.DistrictMultCount;
    } else if (band == "40m" && !e.Worked40) {
      e.Worked40 = true;
      ++Stats.DistrictMultCount;
    }
    if (!Stats.QuietStats) DrawGridCell(k);
  }
  return r.State != before;
}

std::string LogPlace() { return "Logdatei " + Log.LogFileName; }

}  // namespace

void CountStateMults() { CountStateMults(nullptr); }

void CountStateMults(const std::function<void(uint32_t, const uint8_t*)>& visit) {
  auto& s = Stats;
  std::fill(std::begin(s.StateWorked80), std::end(s.StateWorked80), false);
  std::fill(std::begin(s.StateWorked40), std::end(s.StateWorked40), false);
  std::fill(std::begin(s.OfficialWorked80), std::end(s.OfficialWorked80), false);
  std::fill(std::begin(s.OfficialWorked30), std::end(s.OfficialWorked30), false);
  s.StateMultCount = 0;
  s.DupeCount = 0;
  kit::RecordFile& f = Log.LogFile;
  const std::string place = "Lesen aus " + (f.name.empty() ? LogPlace() : f.name);
  const uint32_t count = LogRecordCount();
  std::vector<uint8_t> bytes(size_t(std::min(kBlockRecords, count)) * kQsoRecordSize);
  for (uint32_t first = 0; first < count; first += kBlockRecords) {
    uint32_t n = std::min(kBlockRecords, count - first);
    kit::ReadRecords(f, first, n, bytes.data(), place);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = bytes.data() + size_t(i) * kQsoRecordSize;
      CountOne(p);
      if (visit) visit(first + i, p);
    }
  }
  DrawStateStars();
}

void AddToStateMults(const QsoRecord& appended) {
  uint8_t bytes[kQsoRecordSize];
  EncodeQso(appended, bytes);
  CountOne(bytes);
  DrawStateStars();
}

void CountDistrictMults() {
  for (DistrictEntry& e : DistrictTable.Entries) e.Worked40 = e.Worked80 = false;
  Stats.DistrictMultCount = 0;
  const std::vector<int> order = GridOrder();
  const uint32_t count = LogRecordCount();
  std::vector<uint8_t> bytes(size_t(kBlockRecords) * kQsoRecordSize);
  QsoRecord rec;
  for (uint32_t first = 0; first < count; first += kBlockRecords) {
    uint32_t n = std::min(kBlockRecords, count - first);
    kit::ReadRecords(Log.LogFile, first, n, bytes.data(), "Lesen aus " + LogPlace());
    // Only records whose State really changes are written back, each run
    // of neighbours in one write; the file ends up as if every matching
    // record had been rewritten in place.
    uint32_t runStart = 0, runLength = 0;
    auto flush = [&] {
      if (runLength == 0) return;
      kit::WriteRecords(Log.LogFile, first + runStart, runLength,
                        bytes.data() + size_t(runStart) * kQsoRecordSize, "Schreiben in " + LogPlace());
      runLength = 0;
    };
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* p = bytes.data() + size_t(i) * kQsoRecordSize;
      DecodeQso(p, rec);
      if (CountDistrictOf(rec, order)) {
        EncodeQso(rec, p);
        if (runLength == 0) runStart = i;
        ++runLength;
      } else {
        flush();
      }
    }
    flush();
  }
}

void ComputeScore() {
  int32_t valid = int32_t(LogRecordCount()) - Stats.DupeCount;
  Stats.Score = valid * (2 * Stats.StateMultCount + Stats.DistrictMultCount);
}

}  // namespace contest
