// Score and statistics: valid QSOs, federal-state and district multipliers
// and the points, recounted from the log file.
#pragma once
#include <cstdint>
#include <functional>

namespace contest {

struct QsoRecord;

struct StatsValues {
  int32_t DupeCount = 0;          // records marked Dupe
  int32_t ValidQsoCount = 0;      // records minus DupeCount ("W.QSO's")
  int32_t StateMultCount = 0;     // BLD: states per band + official stations per band ("Länder")
  int32_t DistrictMultCount = 0;  // BEZ: districts per band ("Bezirke")
  int32_t Score = 0;              // valid QSOs x (BEZ + 2 x BLD) ("Punkte")
  bool StateWorked80[10] = {};    // federal state s (1..9) counted on 80 m
  bool StateWorked40[10] = {};    // ... on 40 m
  bool OfficialWorked80[26] = {}; // official station letter A..Z on 80 m
  bool OfficialWorked30[26] = {}; // ... on 30 m
  bool QuietStats = false;        // the counting routines draw nothing while set
};
extern StatsValues Stats;

void CountStateMults();
void CountDistrictMults();
void ComputeScore();

// The third letter of an official station ("OE" + letter + two characters
// below ':'), 'A'..'Z' or above; 0 when the call is none. `storedCall` is
// the stored Call field: its length byte, then the characters.
unsigned char OfficialLetter(const uint8_t* storedCall);

// CountStateMults, also handing the 71 stored bytes of every record to
// `visit` in file order as the count passes them, so that a caller can
// gather what it needs of the log in the same pass.
void CountStateMults(const std::function<void(uint32_t position, const uint8_t* bytes)>& visit);
// What CountStateMults gives once `appended` has been added to the end of
// the log it counted last: the flags and counts extended by that record,
// the stars drawn again unless quiet. Only the caller knows that nothing
// else has changed the log since.
void AddToStateMults(const QsoRecord& appended);

}  // namespace contest
