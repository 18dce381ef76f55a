// The contest's pace as figures, for the statistics window of the contest
// screen and the statistics page of the printed log: the UTC times of the
// valid QSOs, the valid QSOs per UTC hour by band and mode, and their
// totals. No drawing here.
//
// The screen keeps one set of figures (Rates) the way it keeps its call
// index: built in the pass of the start recount, extended by every QSO it
// appends, standing for exactly `Records` records of the log. Records
// marked Dupe count as the panel counts them: not as QSOs (here), but for
// the multipliers (which the window takes from the screen's own counts).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kit/files.h"

namespace data {
struct QsoRecord;
}  // namespace data

namespace contest {


// Valid QSOs of one stretch of the log (an hour, or the whole log).
struct BandModeCounts {
  int32_t Band80 = 0;  // on "80m"
  int32_t Band40 = 0;  // on "40m"
  int32_t Band30 = 0;  // on "30m" (a record of another band text counts only in Total)
  int32_t Ssb = 0;     // Mode "SSB"
  int32_t Cw = 0;      // any other mode, as the duplicate check takes it
  int32_t Total = 0;   // every valid QSO
  bool operator==(const BandModeCounts&) const = default;
};

// The times are kept in two ascending lists: Times, and Late for the QSOs
// appended with a time before the last of Times (a log that does not end
// at the newest QSO: typed-in times, a wrong clock, a sorted log). Late
// stays short: it is merged into Times when it grows past kLateTimes, so an
// append costs little at any log length. Two figures are equal when they
// hold the same times, however these are split between the lists.
struct RateFigures {
  static constexpr size_t kLateTimes = 4096;
  uint32_t Records = 0;                     // records of the log these figures stand for
  int32_t Dupes = 0;                        // records marked Dupe
  int32_t Untimed = 0;                      // valid QSOs whose stored date or time is no time
  BandModeCounts Totals;                    // every valid QSO
  std::vector<int64_t> Times;               // UTC seconds of the valid timed QSOs, ascending
  std::vector<int64_t> Late;                // more of them, appended out of order, ascending
  std::map<int64_t, BandModeCounts> Hours;  // valid timed QSOs by UTC hour (seconds div 3600)
  // Every time of both lists, ascending.
  std::vector<int64_t> AllTimes() const;
  bool operator==(const RateFigures& o) const;
};
extern RateFigures Rates;  // the contest screen's figures

// A record's UTC time from its stored Day, Month, Year, Time and Seconds,
// in calendar seconds (kit::CalendarSeconds). Time is "hh:mm" as the screen
// writes it, or a typed "hhmm"; seconds that are no number count as 0.
// False when the stored texts give no time (a typed time such as "12").
bool QsoTime(const uint8_t* bytes, int64_t& seconds);

// Counts one more record, given as its 71 stored bytes.
void AddToRates(RateFigures& figures, const uint8_t* bytes);
void AddToRates(RateFigures& figures, const data::QsoRecord& record);
// A pass over a whole log into `figures`: Add for every record in file
// order, then Finish, which puts the times in order once. A time not
// before the last of Times goes to Times, any other to Late, unordered
// until Finish sorts it and merges it in: a log of a few QSOs logged late
// costs the sort of those few, a log in any order no more than one sort.
// The pass keeps the counters of the hour it counted last at hand, as the
// records come mostly in time order.
class RatePass {
 public:
  explicit RatePass(RateFigures& figures) : figures_(figures) {}
  // Counts n records in file order, given as their stored bytes one after
  // the other (71 bytes each).
  void Add(const uint8_t* bytes, uint32_t n = 1);
  void Finish();

 private:
  RateFigures& figures_;
  int64_t hour_ = 0;
  BandModeCounts* hourCounts_ = nullptr;  // the entry of hour_ in figures_.Hours, null before the first
};
// What Finish does, for figures gathered in stretches.
void FinishRates(RateFigures& figures);
// Takes into `into` the figures of the records that follow those it
// stands for, gathered on their own (Finish not yet run on either): a pass
// over a log in stretches, each taken in file order, then FinishRates,
// gives what one pass gives.
void TakeRatesOfLater(RateFigures& into, const RateFigures& later);
// The figures of the first `count` records of a log, read in one pass.
RateFigures RatesOfLog(kit::RecordFile& file, uint32_t count);

// What the statistics window shows at one moment.
struct RateView {
  int64_t Now = 0;          // UTC calendar seconds of the moment
  int32_t Last10Min = 0;    // valid QSOs 0 <= age < 600 s
  int32_t Last60Min = 0;    // valid QSOs 0 <= age < 3600 s
  int32_t PerHour10 = 0;    // Last10Min x 6
  int32_t PerHour60 = 0;    // Last60Min
  // The last ten valid QSOs not after now: 36 000 / max(age of the tenth
  // newest in seconds, 60), so a burst inside one minute reads as 600;
  // -1 while the log holds fewer than ten such QSOs.
  int32_t PerHourLast10 = -1;
  std::vector<std::pair<int64_t, BandModeCounts>> LastHours;  // up to 12 latest hours with QSOs, oldest first
  BandModeCounts Totals;    // every valid QSO
  int32_t Dupes = 0;
  // Multipliers as the panel counts them (duplicates included).
  int32_t States80 = 0, States40 = 0;      // federal states
  int32_t Official80 = 0, Official30 = 0;  // official-station letters
  int32_t Districts80 = 0, Districts40 = 0;
  std::vector<int> Missing80, Missing40;   // district table entries (0-based) not worked on the band
  int32_t StateMultCount = 0, DistrictMultCount = 0;  // the panel's figures
  int64_t Score = 0;                                  // Stats.Score
};

// The view of `figures` at UTC calendar second `now`, the multipliers from
// the screen's counts (Stats) and the district table's worked marks.
RateView ViewRates(const RateFigures& figures, int64_t now);

}  // namespace contest
