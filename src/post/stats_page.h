// The figures of the statistics page that ends the printed log: the valid
// QSOs per UTC hour and band, the score at the end of every hour, and the
// totals of the whole log, counted by the rules of the contest screen's
// panel (duplicates are no QSOs but count for the multipliers). Counting
// only; the kit draws the page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kit/chart_page.h"
#include "kit/files.h"

namespace post {

// Per band: 0 = 80 m, 1 = 40 m, 2 = 30 m, 3 = any other band text.
constexpr int kBandSlots = 4;

struct ContestTotals {
  int32_t Ssb[kBandSlots] = {};    // valid QSOs in mode "SSB"
  int32_t Cw[kBandSlots] = {};     // valid QSOs in any other mode
  int32_t Dupes[kBandSlots] = {};  // records marked Dupe
  int32_t Valid = 0;               // records that are not marked Dupe
  int32_t Untimed = 0;             // valid QSOs whose stored date and time give no UTC time
  int32_t Districts80 = 0, Districts40 = 0;  // BEZ per band
  int32_t States80 = 0, States40 = 0;        // federal states per band
  int32_t Official80 = 0, Official30 = 0;    // official-station letters per band
  int64_t Score = 0;               // Valid x (BEZ + 2 x BLD), as the panel shows it
};

struct StatisticsFigures {
  std::vector<kit::chart::HourColumn> Hours;  // see StatisticsOfLog
  ContestTotals Totals;
};

// Counts the first `count` records of `log` in one pass against the
// loaded district table. Hours run from the first to the last UTC hour
// holding a timed valid QSO, empty hours included; a log spread over more
// than two days (a mistyped date) shows only the hours holding QSOs. The
// score of an hour counts every record up to its end in time order, so
// the last hour's score is the total's when every QSO has a time.
StatisticsFigures StatisticsOfLog(kit::RecordFile& log, uint32_t count);

// The page as the kit draws it: title with `year` and `ownCall`, the hours,
// the table of totals. Texts in code page 437.
kit::chart::PageFigures StatisticsPage(const StatisticsFigures& figures, const std::string& ownCall, int year);

}  // namespace post
