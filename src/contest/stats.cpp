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
#include "kit/block_pipeline.h"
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

// OfficialLetter worked out without a branch on the call's bytes.
unsigned OfficialLetterOf(const uint8_t* call) {
  const unsigned length = std::min<unsigned>(call[0], unsigned(qso_field::kCall.capacity));
  const uint8_t* c = call + 1;
  const bool official = (length >= 3) & (c[0] == 'O') & (c[1] == 'E') & (c[2] > 64) & ((length <= 3) | (c[3] < 58)) &
                        ((length <= 4) | (c[4] < 58));
  return official * unsigned(c[2]);
}

// The counting pass goes through the log in blocks of kPassBlockRecords
// records (a few hundred KiB, so that a block is still in the cache when
// it is counted) and writes its corrections back block by block. The
// blocks are read and counted on the program's parked helper threads side
// by side once the log has two blocks: a helper costs a wake-up of some
// microseconds, not the start of a thread (70 to 100 us on a virtual
// machine with 15 processors), so even a log of 32 767 records, counted
// in about 1 ms on one thread, gains from them. While no fault hook
// watches the file operations, the blocks are read and counted in halves,
// so that the helpers share a short log's work out evenly and the caller
// takes the first halves while the last are still being counted; the
// corrections are still written back once per whole block, as a watched
// pass writes them. A log of 131 072 records or more is read and counted
// in whole blocks again: it has blocks enough for every helper, and each
// block handed out and taken back costs the caller a lock shared with the
// helpers and, as often as not, the wake-up of a helper that ran out of
// work (10 to 30 us here), which in halves cost as much as the takes.
constexpr uint32_t kPassBlockRecords = 4096;
constexpr uint32_t kHelpedRecords = 2 * kPassBlockRecords;
constexpr uint32_t kWholeBlocksFrom = 1u << 17;

uint32_t WorkBlockRecords(uint32_t count) {
  if (kit::FaultHookSet()) return kPassBlockRecords;
  return count >= kWholeBlocksFrom ? kPassBlockRecords : kPassBlockRecords / 2;
}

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
  // The byte a record of the given band and State marks, for the pass,
  // which marks without looking at the mark before and counts the new
  // marks of a whole block when it takes them.
  static unsigned PlaceOf(const uint8_t* p, CountedBand band, int16_t state) {
    static constexpr uint8_t kStateBase[4] = {kNothing, kState80, kState40, kNothing};
    static constexpr uint8_t kOfficialBase[4] = {kNothing, kOfficial80, kNothing, kOfficial30};
    // The State's byte, selected by a mask. Official stations are few in
    // any log: only a call that may be one is looked at further, on a jump
    // that is nearly always taken the same way.
    const unsigned b = unsigned(band);
    const unsigned stateAt = (kStateBase[b] + unsigned(state)) & -unsigned(unsigned(state - 1) < 9);
    const uint8_t* call = p + qso_field::kCall.offset;
    uint32_t head;  // length byte and the first three characters
    std::memcpy(&head, call, sizeof head);
    const bool mayBe = ((head >> 8 & 0xFFFF) == (uint32_t('O') | uint32_t('E') << 8)) & ((head >> 24) > 64) &
                       ((head & 0xFF) >= 3) & (b & 1);  // 80 m and 30 m are the odd bands
    if (!mayBe) [[likely]]
      return stateAt;
    const unsigned letter = OfficialLetterOf(call);
    if (letter == 0) return stateAt;
    return letter <= 'Z' ? kOfficialBase[b] + letter - 'A' : kNothing;
  }
  uint8_t* Row() { return row_; }
  void Add(int dupes, int mults) {
    dupes_ += dupes;
    mults_ += mults;
  }
  // Takes the marks of the records that follow those counted here, counted
  // on a row of their own: a byte set there and not here is a multiplier
  // these records add.
  void Merge(const StateMarkRow& later) {
    int fresh = 0;
    for (unsigned i = 0; i < sizeof row_; ++i) fresh += later.row_[i] & (row_[i] ^ 1);
    for (unsigned i = 0; i < sizeof row_; ++i) row_[i] |= later.row_[i];
    Add(later.dupes_, fresh);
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

void DrawGridCell(int k, const DistrictMarks& m) {
  if (m.Worked80 && m.Worked40) kit::SetTextColor(14);
  else if (m.Worked80) kit::SetTextColor(11);
  else if (m.Worked40) kit::SetTextColor(12);
  kit::WriteAt(GridCol(k), GridRow(k), DistrictTable.Entries[size_t(k - 1)].Code);
  kit::SetTextColor(10);
}

std::string LogPlace() { return "Logdatei " + Log.LogFileName; }

// Where a District field's text (its length byte, at most two characters,
// those past the length not looked at) stands in the code table: the empty
// text at 0, one character from 256, two from 512. Worked out without a
// branch, so that a log of mixed districts costs no mispredicted jump.
constexpr size_t kCodeTableSize = 512 + 65536;
size_t CodeIndexOf(const uint8_t* record) {
  static_assert(qso_field::kDistrict.capacity == 2);
  const uint8_t* d = record + qso_field::kDistrict.offset;
  const unsigned length = d[0];
  const size_t one = length == 1, two = length >= 2;
  return one * (256 + d[1]) + two * (512 + d[1] + (size_t(d[2]) << 8));
}
size_t CodeIndexOf(std::string_view code) {
  const auto* c = reinterpret_cast<const uint8_t*>(code.data());
  return code.empty() ? 0 : code.size() == 1 ? 256 + c[0] : 512 + c[0] + (size_t(c[1]) << 8);
}

// The grid entries (k = 1..112 as far as the table goes) by the code a
// record can name them with. Each code that names a grid entry gets a
// number 1..n; a record's District field finds its number through one
// table of bytes, 0 where no grid entry has that code. The table lives as
// long as the program and holds the codes of the district table counted
// against last: a pass neither allocates nor fills it whole, and a pass
// against the same district table as the one before (as a rule) writes
// nothing into it, so that the helpers counting the blocks find its lines
// in their caches instead of fetching each from the thread that wrote it.
class GridCodes {
 public:
  static constexpr unsigned kMaxCodes = kGridDistricts + 1;  // 0: no grid entry
  explicit GridCodes(const std::vector<DistrictEntry>& table) : codeOf_(SharedTable()) {
    const int n = std::min<int>(int(table.size()), kGridDistricts);
    // What the numbering depends on: each grid entry's code and State.
    std::string shape;
    shape.reserve(size_t(n) * 4);
    for (int k = 1; k <= n; ++k) {
      const DistrictEntry& e = table[size_t(k - 1)];
      // A longer code than a record holds names nothing, whatever it is.
      const std::string_view code = std::string_view(e.Code).substr(0, 3);
      shape += char(code.size());
      shape += code;
      shape += char('0' + StateNumber(e));
    }
    Numbering& kept = Kept();
    if (kept.Valid && kept.Shape == shape) {
      n_ = kept.N;
      return;
    }
    for (unsigned i = 0; i < kept.N.Codes; ++i) codeOf_[kept.N.Used[i]] = 0;
    kept.Valid = false;
    // Grid reading order: row by row, left to right in each row.
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 16; ++col) {
        const int k = col * 7 + row + 1;
        if (k > n) continue;
        const DistrictEntry& e = table[size_t(k - 1)];
        if (e.Code.size() > size_t(qso_field::kDistrict.capacity)) continue;  // no record can name it
        const size_t at = CodeIndexOf(e.Code);
        if (codeOf_[at] == 0) {
          codeOf_[at] = uint8_t(++n_.Codes);
          n_.Used[n_.Codes - 1] = at;
          n_.First[n_.Codes] = k;
        }
        const unsigned code = codeOf_[at];
        n_.CodeOfEntry[k] = uint8_t(code);
        n_.State[code] = int16_t(StateNumber(e));  // the last entry of the code gives the State
      }
    kept.Shape = std::move(shape);
    kept.N = n_;
    kept.Valid = true;
  }
  GridCodes(const GridCodes&) = delete;
  GridCodes& operator=(const GridCodes&) = delete;

  // The code number at each CodeIndexOf, and the State of each code number.
  const uint8_t* Table() const { return codeOf_; }
  const int16_t* States() const { return n_.State.data(); }
  int FirstEntryOf(unsigned code) const { return n_.First[code]; }    // 0 for code 0
  unsigned CodeOfEntry(int k) const { return n_.CodeOfEntry[size_t(k)]; }  // 0: named by no record

 private:
  // The numbering of one district table's grid codes.
  struct Codes {
    unsigned Codes = 0;
    std::array<size_t, kMaxCodes> Used{};  // the table position of each code number's code
    std::array<int, kMaxCodes> First{};
    std::array<int16_t, kMaxCodes> State{};
    std::array<uint8_t, kGridDistricts + 1> CodeOfEntry{};
  };
  // The numbering the shared table holds, and what it was made from.
  struct Numbering {
    bool Valid = false;
    std::string Shape;
    Codes N;
  };
  static uint8_t* SharedTable() {
    static std::vector<uint8_t> table(kCodeTableSize, 0);
    return table.data();
  }
  static Numbering& Kept() {
    static Numbering kept;
    return kept;
  }
  uint8_t* codeOf_;
  Codes n_;
};

// What one block of the pass counts: the state marks, and per code the
// bands it was named on and the records naming it. Kept per block so that
// blocks can be counted side by side and taken in file order afterwards.
struct BlockCount {
  StateMarkRow Marks{StateMarks{}};
  // Per code and CountedBand: the records naming the code on the band.
  std::array<std::array<uint32_t, 4>, GridCodes::kMaxCodes> CodeHits{};
  std::vector<uint32_t> Fixed;  // records of the block whose State changed, in order
  uint32_t FixedCount = 0;
  // What the take needs of the block's bytes, gathered with its count so
  // that the take needs none of them: the code of its first record naming
  // a grid entry (0: none), and the corrected records.
  unsigned FirstCode = 0;
  std::vector<std::array<uint8_t, kQsoRecordSize>> FixedBytes;
};

// The code of the first record of the block naming a grid entry, and the
// corrected records' bytes, into the block's count.
void KeepForTake(const uint8_t* bytes, uint32_t n, const GridCodes& codes, BlockCount& c) {
  // Until a record has named a grid entry, the records are looked up again
  // one by one: the first one nearly always does.
  c.FirstCode = 0;
  for (uint32_t i = 0; i < n && c.FirstCode == 0; ++i)
    c.FirstCode = codes.Table()[CodeIndexOf(bytes + size_t(i) * kQsoRecordSize)];
  c.FixedBytes.resize(c.FixedCount);
  for (uint32_t j = 0; j < c.FixedCount; ++j)
    std::copy_n(bytes + size_t(c.Fixed[j]) * kQsoRecordSize, kQsoRecordSize, c.FixedBytes[j].begin());
}

// Counts the block of n records at p, each State the district table gives
// written into the block in place. Without branches on the records' bytes
// but for the rare official station: every record writes its State (the
// one it had when it names no grid entry), counts itself for its code and
// band (code 0 stands for none) and notes its number in the list of
// corrections, which only grows by the records whose State changed.
// Without kStates, the state marks and the duplicates are not counted.
template <bool kWithTable, bool kStates>
void CountBlock(uint8_t* p, uint32_t n, const GridCodes* grid, BlockCount& c) {
  c.Marks = StateMarkRow(StateMarks{});
  // Everything the loop touches at hand in locals: the records are bytes,
  // and a store of a byte could otherwise change any of these for the
  // compiler, which would then read them again for every record.
  uint8_t* const row = c.Marks.Row();
  const uint8_t* const codeOf = kWithTable ? grid->Table() : nullptr;
  const int16_t* const stateOf = kWithTable ? grid->States() : nullptr;
  // The counts per code and the list of corrections, which every record
  // writes, are made on this thread's stack and copied into the block's
  // count once: the count is the slot's, last taken on the calling thread,
  // and writing into it record by record would fetch its lines from there
  // one store at a time.
  std::array<std::array<uint32_t, 4>, GridCodes::kMaxCodes> localHits;
  uint32_t localFixed[kPassBlockRecords];
  std::vector<uint32_t> heapFixed;  // a block longer than any the pass plans
  std::array<uint32_t, 4>* const hits = localHits.data();
  uint32_t* fixedAt = nullptr;
  if (kWithTable) {
    for (auto& h : localHits) h = {};
    if (n > kPassBlockRecords) heapFixed.resize(n);
    fixedAt = n > kPassBlockRecords ? heapFixed.data() : localFixed;
  }
  int32_t dupes = 0;
  uint32_t fixed = 0;
  for (uint32_t i = 0; i < n; ++i, p += kQsoRecordSize) {
    const CountedBand band = BandOfRecord(p);
    int16_t state = StoredInt16(p, qso_field::kState);
    if (kWithTable) {
      const unsigned code = codeOf[CodeIndexOf(p)];
      const int16_t named = -int16_t(code != 0);
      const int16_t given = int16_t((stateOf[code] & named) | (state & ~named));
      fixedAt[fixed] = i;
      fixed += given != state;
      state = given;
      std::memcpy(p + qso_field::kState, &state, sizeof state);  // stored little-endian
      ++hits[code][size_t(band)];
    }
    if (kStates) {
      dupes += p[qso_field::kDupe] != 0;
      row[StateMarkRow::PlaceOf(p, band, state)] = 1;
    }
  }
  c.Marks.Add(dupes, 0);
  c.FixedCount = fixed;
  if (kWithTable) {
    c.CodeHits = localHits;
    c.Fixed.assign(fixedAt, fixedAt + fixed);
  }
}

// The counts of the blocks of a pass, kept from pass to pass as the pass
// buffer is: a block's list of corrections is as long as the block, and
// fresh memory for it costs page faults at every pass. Passes do not nest.
std::vector<BlockCount>& KeptBlockCounts(unsigned slots) {
  static std::vector<BlockCount> kept;
  if (kept.size() < slots) kept.resize(slots);
  return kept;
}

}  // namespace

namespace {

// The counting pass of CountLog; with a writePlace, each block's corrected
// records are written back as its turn comes and not kept. A gatherer is
// handed every block in the same pass, the blocks shared out to helper
// threads when the gatherer's work makes that pay.
LogTally CountBlocks(kit::RecordFile& f, uint32_t count, const std::string& readPlace,
                     const std::vector<DistrictEntry>* table,
                     const std::function<void(uint32_t, const uint8_t*)>& visit, const std::string* writePlace,
                     BlockGatherer* gatherer, bool countStates = true, unsigned helpers = 0) {
  LogTally t;
  t.Records = count;
  std::optional<GridCodes> grid;
  if (table) {
    grid.emplace(*table);
    t.Districts.assign(table->size(), DistrictMarks{});
    t.GridHits.assign(table->size(), 0);
  }
  StateMarkRow marks(t);
  std::array<std::array<uint32_t, 4>, GridCodes::kMaxCodes> codeHits{};
  unsigned firstCode = 0;  // of the first record naming a grid entry
  // Only a visit reads the bytes of a block when it is taken.
  const kit::BlockPlan plan = kit::PlanBlocks(count, WorkBlockRecords(count), gatherer ? gatherer->Helpers() : helpers,
                                              kHelpedRecords, visit != nullptr);
  std::vector<BlockCount>& counts = KeptBlockCounts(plan.Slots);
  if (gatherer) gatherer->Plan(plan.Slots, count, std::min(count, plan.RecordsPerBlock));
  const GridCodes* codes = grid ? &*grid : nullptr;
  kit::RunBlockPipeline(
      f, count, readPlace, plan,
      [&](unsigned slot, uint32_t first, uint32_t n, uint8_t* bytes) {
        if (codes && countStates) CountBlock<true, true>(bytes, n, codes, counts[slot]);
        else if (codes) CountBlock<true, false>(bytes, n, codes, counts[slot]);
        else CountBlock<false, true>(bytes, n, nullptr, counts[slot]);
        if (codes) KeepForTake(bytes, n, *codes, counts[slot]);
        if (gatherer) gatherer->Gather(slot, first, n, bytes);
      },
      [&](unsigned slot, uint32_t first, uint32_t n, uint8_t* bytes) {
        const BlockCount& c = counts[slot];
        marks.Merge(c.Marks);
        if (codes) {
          for (size_t code = 0; code < codeHits.size(); ++code)
            for (size_t b = 0; b < 4; ++b) codeHits[code][b] += c.CodeHits[code][b];
          if (firstCode == 0) firstCode = c.FirstCode;
          for (uint32_t j = 0; j < c.FixedCount; ++j) {
            StateFix& fix = t.StateFixes.emplace_back();
            fix.Position = first + c.Fixed[j];
            fix.Bytes = c.FixedBytes[j];
          }
          const bool wholeBlock = (first + n) % kPassBlockRecords == 0 || first + n == count;
          if (writePlace && wholeBlock && !t.StateFixes.empty()) {
            WriteStateFixes(f, t, *writePlace);
            t.StateFixes.clear();
          }
        }
        if (visit)
          for (uint32_t i = 0; i < n; ++i) visit(first + i, bytes + size_t(i) * kQsoRecordSize);
        if (gatherer) gatherer->Take(slot, first, n);
      });
  marks.Store(t);
  if (codes) {
    // Every grid entry of a code has that code's marks and records.
    const int n = std::min<int>(int(table->size()), kGridDistricts);
    int32_t districtMults = 0;
    for (int k = 1; k <= n; ++k) {
      const unsigned code = codes->CodeOfEntry(k);
      if (code == 0) continue;
      DistrictMarks& m = t.Districts[size_t(k - 1)];
      const auto& hits = codeHits[code];
      m.Worked80 = hits[size_t(CountedBand::M80)] != 0;
      m.Worked40 = hits[size_t(CountedBand::M40)] != 0;
      districtMults += m.Worked80 + m.Worked40;
      t.GridHits[size_t(k - 1)] = hits[0] + hits[1] + hits[2] + hits[3];
    }
    t.DistrictMultCount = districtMults;
    t.FirstGridHit = codes->FirstEntryOf(firstCode);
  }
  return t;
}

}  // namespace

LogTally CountLog(kit::RecordFile& f, uint32_t count, const std::string& readPlace,
                  const std::vector<DistrictEntry>* table,
                  const std::function<void(uint32_t, const uint8_t*)>& visit) {
  return CountBlocks(f, count, readPlace, table, visit, nullptr, nullptr);
}

LogTally CountLogWritingFixes(kit::RecordFile& f, uint32_t count, const std::string& readPlace,
                              const std::string& writePlace, const std::vector<DistrictEntry>& table,
                              const std::function<void(uint32_t, const uint8_t*)>& visit, bool countStates) {
  return CountBlocks(f, count, readPlace, &table, visit, &writePlace, nullptr, countStates);
}

void WriteStateFixes(kit::RecordFile& f, const LogTally& tally, const std::string& writePlace) {
  const auto& fixes = tally.StateFixes;
  std::vector<uint8_t> run;
  for (size_t i = 0; i < fixes.size();) {
    // A run ends where the next record is no neighbour or lies in the
    // next block.
    size_t end = i + 1;
    while (end < fixes.size() && fixes[end].Position == fixes[end - 1].Position + 1 &&
           fixes[end].Position % kPassBlockRecords != 0)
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

// The recounts of the post-processing read and count a log's blocks on
// this many helpers while the calling thread writes the corrections back:
// counting a block costs about as much as reading it.
constexpr unsigned kRecountHelpers = 3;

LogTally RecountLog(const std::function<void(uint32_t, const uint8_t*)>& visit) {
  const std::string writePlace = "Schreiben in " + LogPlace();
  LogTally t = CountBlocks(Log.LogFile, LogRecordCount(), "Lesen aus " + LogPlace(), &DistrictTable.Entries, visit,
                           &writePlace, nullptr, true, kRecountHelpers);
  TakeDistrictMarks(t);
  return t;
}

LogTally RecountDistricts() {
  const std::string writePlace = "Schreiben in " + LogPlace();
  LogTally t = CountBlocks(Log.LogFile, LogRecordCount(), "Lesen aus " + LogPlace(), &DistrictTable.Entries, nullptr,
                           &writePlace, nullptr, false, kRecountHelpers);
  TakeDistrictMarks(t);
  return t;
}

LogTally RecountLog(BlockGatherer& gatherer) {
  const std::string writePlace = "Schreiben in " + LogPlace();
  LogTally t = CountBlocks(Log.LogFile, LogRecordCount(), "Lesen aus " + LogPlace(), &DistrictTable.Entries, nullptr,
                           &writePlace, &gatherer);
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

namespace {
std::string StateCountPlace() {
  const kit::RecordFile& f = Log.LogFile;
  return "Lesen aus " + (f.name.empty() ? LogPlace() : f.name);
}
}  // namespace

void CountStateMults(const std::function<void(uint32_t, const uint8_t*)>& visit) {
  TakeStateMarks(CountLog(Log.LogFile, LogRecordCount(), StateCountPlace(), nullptr, visit));
  DrawStateStars();
}

void CountStateMults(BlockGatherer& gatherer) {
  TakeStateMarks(
      CountBlocks(Log.LogFile, LogRecordCount(), StateCountPlace(), nullptr, nullptr, nullptr, &gatherer));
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
