// Score and statistics: valid QSOs, federal-state and district multipliers
// and the points. One counting pass over a record file returns every tally
// as a value; the screens and printouts draw from that value, and the
// program-wide figures below are what the contest screen and the
// post-processing last took from it.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/record_layout.h"

namespace kit {
struct RecordFile;
}

namespace data {
struct QsoRecord;
}  // namespace data

namespace contest {

struct DistrictEntry;

// What the state count knows after a number of records: a record extends
// it without looking at any other.
struct StateMarks {
  int32_t DupeCount = 0;          // records marked Dupe
  int32_t StateMultCount = 0;     // BLD: states per band + official stations per band ("Länder")
  bool StateWorked80[10] = {};    // federal state s (1..9) counted on 80 m
  bool StateWorked40[10] = {};    // ... on 40 m
  bool OfficialWorked80[26] = {}; // official station letter A..Z on 80 m
  bool OfficialWorked30[26] = {}; // ... on 30 m
};

// The figures the contest screen shows and the cover sheet and the
// submission claim.
struct StatsValues : StateMarks {
  int32_t ValidQsoCount = 0;      // records minus DupeCount ("W.QSO's")
  int32_t DistrictMultCount = 0;  // BEZ: districts per band ("Bezirke")
  int64_t Score = 0;              // valid QSOs x (BEZ + 2 x BLD) ("Punkte"); past 32 bits in a large log
};
extern StatsValues Stats;

// The worked marks of one district-table entry.
struct DistrictMarks {
  bool Worked80 = false;
  bool Worked40 = false;
};

// A record whose stored State the district table corrects: its position
// and its 71 bytes as they are to be written back.
struct StateFix {
  uint32_t Position = 0;
  std::array<uint8_t, 71> Bytes{};
};

// Everything one pass over a log gives.
struct LogTally : StateMarks {
  uint32_t Records = 0;                // records read
  int32_t DistrictMultCount = 0;       // BEZ over the grid entries of the table counted against
  std::vector<DistrictMarks> Districts;  // one per table entry; only grid entries are ever marked
  std::vector<uint32_t> GridHits;      // per table entry: records naming it (grid entries only)
  int FirstGridHit = 0;                // entry number k of the first grid entry a record named; 0: none
  std::vector<StateFix> StateFixes;    // in file order; the state marks above already count them fixed

  int32_t ValidQsoCount() const { return int32_t(Records) - DupeCount; }
  int64_t Score() const { return int64_t(ValidQsoCount()) * (2 * StateMultCount + DistrictMultCount); }
};

// What a caller gathers of the log in the counting pass besides the
// counts. The pass works its blocks on a few helper threads side by side
// and takes them back in file order; the gatherer keeps what it gathers of
// a block in the block's slot until the block is taken.
class BlockGatherer {
 public:
  virtual ~BlockGatherer() = default;
  // How many helper threads the gathering is worth on a large log; 0: the
  // pass stays on the calling thread.
  virtual unsigned Helpers() const { return 0; }
  // Before the pass: the slots blocks are handed over in, the records,
  // the most records a block holds.
  virtual void Plan(unsigned slots, uint32_t records, uint32_t perBlock) = 0;
  // On a helper thread, after the block was counted: its n records from
  // position `first`, their States corrected. Blocks of other slots are
  // gathered at the same time.
  virtual void Gather(unsigned slot, uint32_t first, uint32_t n, const uint8_t* bytes) = 0;
  // On the calling thread, block after block in file order.
  virtual void Take(unsigned slot, uint32_t first, uint32_t n) = 0;
};

// Reads the first `count` records of `f` in blocks (read errors reported
// at `readPlace`) and counts them. With a district table, every record
// naming a grid district gets that entry's State (the last such entry in
// grid order) and marks it on 80 m or 40 m; the state count then sees
// the corrected State. Without one, the states are counted as stored.
// `visit` is handed every record's 71 bytes, corrected, in file order.
// Nothing is drawn and nothing is written.
LogTally CountLog(kit::RecordFile& f, uint32_t count, const std::string& readPlace,
                  const std::vector<DistrictEntry>* table,
                  const std::function<void(uint32_t position, const uint8_t* bytes)>& visit = nullptr);

// The same count against a district table for a file of any length: the
// corrected records are written back to `f` block by block as the count
// passes them (errors reported at `writePlace`), none kept, so the
// tally's StateFixes come back empty and the file ends as CountLog and
// WriteStateFixes leave it.
// Without countStates, only the districts are counted (and the States
// corrected): the tally's state marks and dupe count stay zero.
LogTally CountLogWritingFixes(kit::RecordFile& f, uint32_t count, const std::string& readPlace,
                              const std::string& writePlace, const std::vector<DistrictEntry>& table,
                              const std::function<void(uint32_t position, const uint8_t* bytes)>& visit = nullptr,
                              bool countStates = true);

// Writes the corrected records of a tally back to `f`, each run of
// neighbours within a block of the count in one write.
void WriteStateFixes(kit::RecordFile& f, const LogTally& tally, const std::string& writePlace);

// Takes the district marks of a tally counted against the program's
// district table into that table and the program-wide BEZ figure.
void TakeDistrictMarks(const LogTally& tally);

// Takes the state marks of a tally into the program-wide figures.
void TakeStateMarks(const LogTally& tally);
// Takes them and draws the stars of the federal states they mark.
void ShowStateMarks(const LogTally& tally);

// Counts the program's log against the program's district table, writes
// the corrected States back block by block as it counts and takes the
// district marks; the tally (its StateFixes empty) is returned for what
// else the caller takes or draws from it. `visit` is handed every record's
// corrected bytes in the same pass, as CountLog's.
LogTally RecountLog(const std::function<void(uint32_t position, const uint8_t* bytes)>& visit = nullptr);
// The same, the gatherer handed every block of the pass.
LogTally RecountLog(BlockGatherer& gatherer);
// RecountLog for a caller that takes only the district marks: the state
// marks are not counted (they stay zero in the tally).
LogTally RecountDistricts();

// Draws the grid cells of the contest screen that the records of a tally
// named, in the colours of their marks; a cell named only on another band
// keeps the colour of the cells drawn before it.
void DrawGridHits(const LogTally& tally);

// Recounts the program's log against the program's district table, writes
// the corrected States back, and takes the district figures (drawn in the
// grid of the contest screen).
void CountDistrictMults();
// Recounts the program's log for the state figures, the stars drawn; the
// states are counted as stored.
void CountStateMults();
void ComputeScore();
// The same for a log known to hold `records` records.
void ComputeScore(uint32_t records);

// The band of a stored record as the counts tell bands apart, read from
// its bytes in place: the Band field's text (as far as its length byte
// says) is "80m", "40m", "30m" or another.
enum class CountedBand : uint8_t { Other, M80, M40, M30 };
// Inline: the passes over the log call it for every record.
inline CountedBand BandOfRecord(const uint8_t* p) {
  // The length byte and the three characters in one word: a length of 3
  // or more shows all three. The three texts differ only in their first
  // character, which a table turns into the band, so that a log of mixed
  // bands costs no mispredicted branch.
  static_assert(data::qso_field::kBand.capacity == 3);
  static constexpr auto kByFirst = [] {
    std::array<uint8_t, 256> t{};
    t['8'] = uint8_t(CountedBand::M80);
    t['4'] = uint8_t(CountedBand::M40);
    t['3'] = uint8_t(CountedBand::M30);
    return t;
  }();
  uint32_t word;
  std::memcpy(&word, p + data::qso_field::kBand.offset, sizeof word);
  const unsigned rest = (word >> 16) == (uint32_t('0') | uint32_t('m') << 8);
  const unsigned shown = (word & 0xFF) >= 3;
  return CountedBand(kByFirst[(word >> 8) & 0xFF] * (rest & shown));
}

// The third letter of an official station ("OE" + letter + two characters
// below ':'), 'A'..'Z' or above; 0 when the call is none. `storedCall` is
// the stored Call field: its length byte, then the characters.
unsigned char OfficialLetter(const uint8_t* storedCall);

// CountStateMults, also handing the 71 stored bytes of every record to
// `visit` in file order as the count passes them, so that a caller can
// gather what it needs of the log in the same pass.
void CountStateMults(const std::function<void(uint32_t position, const uint8_t* bytes)>& visit);
// The same, the gatherer handed every block of the pass.
void CountStateMults(BlockGatherer& gatherer);
// What CountStateMults gives once `appended` has been added to the end of
// the log it counted last: the flags and counts extended by that record,
// the stars drawn again. Only the caller knows that nothing else has
// changed the log since.
void AddToStateMults(const data::QsoRecord& appended);

}  // namespace contest
