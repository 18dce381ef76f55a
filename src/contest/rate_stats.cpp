// The pace figures: a record's UTC time read from its stored texts, the
// figures extended record by record, a whole-log pass, and the view of the
// figures at one moment with the multipliers of the screen's counts.
#include "contest/rate_stats.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "contest/district_table.h"
#include "contest/stats.h"
#include "data/qso_record.h"
#include "kit/console.h"

namespace contest {

using data::kQsoRecordSize;
using data::QsoRecord;
using data::EncodeQso;
namespace qso_field = data::qso_field;
using data::StoredText;

RateFigures Rates;

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Two digits as a number, -1 when they are not two digits.
int TwoDigitValue(std::string_view s, size_t at) {
  if (s.size() < at + 2 || !Digit(s[at]) || !Digit(s[at + 1])) return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// The band counter of a record's band, null for a band the figures do not
// break down.
int32_t BandModeCounts::*BandOf(CountedBand band) {
  switch (band) {
    case CountedBand::M80: return &BandModeCounts::Band80;
    case CountedBand::M40: return &BandModeCounts::Band40;
    case CountedBand::M30: return &BandModeCounts::Band30;
    default: return nullptr;
  }
}

void Count(BandModeCounts& c, int32_t BandModeCounts::*band, bool ssb) {
  if (band) ++(c.*band);
  ++(ssb ? c.Ssb : c.Cw);
  ++c.Total;
}

}  // namespace

namespace {

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// Days from 1 January 1970 to the given date of the Gregorian calendar
// (the civil-from-days arithmetic run backwards): the calendar seconds of
// the C library's timegm without its call, for the pass over every record.
int64_t DaysSinceEpoch(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return int64_t(era) * 146097 + doe - 719468;
}

}  // namespace

namespace {

// The date of a record (its stored Day, Month and Year) in days since
// 1 January 1970; false when the texts give no date.
bool QsoDate(const uint8_t* bytes, int64_t& days) {
  const int day = TwoDigitValue(StoredText(bytes, qso_field::kDay), 0);
  const int month = TwoDigitValue(StoredText(bytes, qso_field::kMonth), 0);
  const int year = TwoDigitValue(StoredText(bytes, qso_field::kYear), 0);
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 0) return false;
  // Two-digit years: the program's own years lie after 1980.
  const int fullYear = year >= 80 ? 1900 + year : 2000 + year;
  // A day the month does not have (31.04.) is no date.
  if (day > DaysInMonth(fullYear, month)) return false;
  days = DaysSinceEpoch(fullYear, month, day);
  return true;
}

// The last date read, by its nine stored bytes: the QSOs of a log share
// their date by the hundreds, so a pass reads each date once.
struct DateMemo {
  uint8_t Bytes[qso_field::kTime.offset - qso_field::kDay.offset] = {};  // 9
  bool Known = false;
  bool Valid = false;
  int64_t Days = 0;
};
static_assert(qso_field::kMonth.offset == qso_field::kDay.End() && qso_field::kYear.offset == qso_field::kMonth.End() &&
              qso_field::kTime.offset == qso_field::kYear.End() && sizeof(DateMemo::Bytes) == 9);
// One per thread: the pass may read the dates of several blocks at once.
thread_local DateMemo gDate;

bool MemoDate(const uint8_t* bytes, int64_t& days) {
  const uint8_t* date = bytes + qso_field::kDay.offset;
  // Eight bytes and one compared as numbers: no call for so few.
  uint64_t now8, memo8;
  std::memcpy(&now8, date, 8);
  std::memcpy(&memo8, gDate.Bytes, 8);
  if (!gDate.Known || now8 != memo8 || date[8] != gDate.Bytes[8]) {
    std::memcpy(gDate.Bytes, date, sizeof gDate.Bytes);
    gDate.Valid = QsoDate(bytes, gDate.Days);
    gDate.Known = true;
  }
  days = gDate.Days;
  return gDate.Valid;
}

}  // namespace

bool QsoTime(const uint8_t* bytes, int64_t& seconds) {
  int64_t days = 0;
  if (!MemoDate(bytes, days)) return false;
  // The texts the screen writes, "hh:mm" and two digits of seconds, read
  // in place without a branch; anything else (a typed time, a damaged
  // length byte) goes the way of the texts below, which gives the same for
  // these.
  static_assert(qso_field::kSeconds.offset == qso_field::kTime.End() && qso_field::kTime.capacity == 5 &&
                qso_field::kSeconds.capacity == 2);
  const uint8_t* t = bytes + qso_field::kTime.offset;  // length, 5 characters, length, 2 characters
  const unsigned h1 = t[1] - '0', h2 = t[2] - '0', m1 = t[4] - '0', m2 = t[5] - '0', s1 = t[7] - '0',
                 s2 = t[8] - '0';
  if ((t[0] == 5) & (t[3] == ':') & (t[6] == 2) & (h1 < 10) & (h2 < 10) & (m1 < 10) & (m2 < 10) & (s1 < 10) &
      (s2 < 10)) [[likely]] {
    const unsigned hour = h1 * 10 + h2, minute = m1 * 10 + m2, second = s1 * 10 + s2;
    if (hour > 23 || minute > 59) return false;
    seconds = days * 86400 + hour * 3600 + minute * 60 + (second <= 59 ? second : 0);
    return true;
  }
  const std::string_view time = StoredText(bytes, qso_field::kTime);
  int hour = -1, minute = -1;
  if (time.size() == 5 && time[2] == ':') {
    hour = TwoDigitValue(time, 0);
    minute = TwoDigitValue(time, 3);
  } else if (time.size() == 4) {
    hour = TwoDigitValue(time, 0);
    minute = TwoDigitValue(time, 2);
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
  const std::string_view secondText = StoredText(bytes, qso_field::kSeconds);
  int second = secondText.size() == 2 ? TwoDigitValue(secondText, 0) : -1;
  if (second < 0 || second > 59) second = 0;
  seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

namespace {

// Counts one record but for its hour; false when it has no time, else its
// time and its band and mode for the hour's counts.
bool CountRecord(RateFigures& f, const uint8_t* bytes, int64_t& t, int32_t BandModeCounts::*& band, bool& ssb) {
  ++f.Records;
  if (bytes[qso_field::kDupe] != 0) {  // any non-zero mark is a duplicate, as the panel counts it
    ++f.Dupes;
    return false;
  }
  band = BandOf(BandOfRecord(bytes));
  ssb = StoredText(bytes, qso_field::kMode) == "SSB";
  Count(f.Totals, band, ssb);
  if (!QsoTime(bytes, t)) {
    ++f.Untimed;
    return false;
  }
  return true;
}

int64_t HourOf(int64_t t) { return t >= 0 ? t / 3600 : (t - 3599) / 3600; }

// Counts a timed record in its hour.
BandModeCounts& HourCounts(RateFigures& f, int64_t hour) {
  // QSOs come in time order, so the hour is nearly always the latest one.
  if (!f.Hours.empty() && f.Hours.rbegin()->first == hour) return f.Hours.rbegin()->second;
  return f.Hours.try_emplace(hour).first->second;
}

// Late (ascending) into Times. Late is short beside Times: the late times
// go in from the newest back, each run of Times after one moved up in one
// copy, so that only the times after the earliest late one move and no
// buffer is taken for the merge (at the screen's start, a buffer as large
// as the log's times would be fresh memory every time).
void MergeLate(RateFigures& f) {
  const size_t n = f.Times.size(), k = f.Late.size();
  f.Times.resize(n + k);
  int64_t* const t = f.Times.data();
  size_t end = n;  // Times[0, end) not yet moved
  for (size_t j = k; j > 0; --j) {
    const int64_t late = f.Late[j - 1];
    // Equal times stay before the late one, as a stable merge puts them.
    const size_t at = size_t(std::upper_bound(t, t + end, late) - t);
    std::memmove(t + at + j, t + at, (end - at) * sizeof *t);
    t[at + j - 1] = late;
    end = at;
  }
  f.Late.clear();
}

}  // namespace

void AddToRates(RateFigures& f, const uint8_t* bytes) {
  int64_t t = 0;
  int32_t BandModeCounts::*band = nullptr;
  bool ssb = false;
  if (!CountRecord(f, bytes, t, band, ssb)) return;
  Count(HourCounts(f, HourOf(t)), band, ssb);
  if (f.Times.empty() || f.Times.back() <= t) {
    f.Times.push_back(t);
    return;
  }
  f.Late.insert(std::upper_bound(f.Late.begin(), f.Late.end(), t), t);
  if (f.Late.size() > RateFigures::kLateTimes) MergeLate(f);
}

void AddToRates(RateFigures& f, const QsoRecord& record) {
  uint8_t bytes[kQsoRecordSize];
  EncodeQso(record, bytes);
  AddToRates(f, bytes);
}

namespace {

// Counts of valid QSOs kept in one register while a pass goes through a
// stretch of records: the 80 m, 40 m, 30 m and SSB counts in 16-bit lanes
// of one word, so that counting a record is two additions and a table
// look-up, taken into the figures' counts before a lane could overflow.
struct LocalCounts {
  static constexpr uint32_t kMost = 0xFFFF;  // records a stretch may count
  static constexpr uint64_t kByBand[4] = {0, 1, uint64_t(1) << 16, uint64_t(1) << 32};
  uint64_t lanes = 0;
  int32_t total = 0;
  static uint64_t Step(unsigned band, uint64_t isSsb) { return kByBand[band] + (isSsb << 48); }
  void Count(uint64_t step) {
    lanes += step;
    ++total;
  }
  void TakeInto(BandModeCounts& c) {
    const int32_t ssb = int32_t(lanes >> 48 & 0xFFFF);
    c.Band80 += int32_t(lanes & 0xFFFF), c.Band40 += int32_t(lanes >> 16 & 0xFFFF),
        c.Band30 += int32_t(lanes >> 32 & 0xFFFF);
    c.Ssb += ssb, c.Cw += total - ssb, c.Total += total;
    *this = {};
  }
};

// "SSB" as a record's mode: a length byte of 3 and the three characters,
// compared as one word.
uint64_t StoredSsb(const uint8_t* bytes) {
  static_assert(qso_field::kMode.capacity > 3);
  uint32_t mode;
  std::memcpy(&mode, bytes + qso_field::kMode.offset, sizeof mode);
  return mode == (3u | uint32_t('S') << 8 | uint32_t('S') << 16 | uint32_t('B') << 24);
}

// The hour of a record's stored Day, Month, Year and the hour digits of
// its Time: the first second of that hour, or no hour. The QSOs of an
// hour share these twelve bytes, so a pass works this out once per hour
// and reads only the minutes and seconds of the records between.
struct StoredHour {
  bool Valid = false;
  int64_t Base = 0;  // the hour's first second
  int64_t Hour = 0;  // HourOf(Base)
};
static_assert(qso_field::kTime.offset + 3 - qso_field::kDay.offset == 12);

[[gnu::noinline]] StoredHour HourOfRecord(const uint8_t* p) {
  StoredHour h;
  int64_t days = 0;
  if (!QsoDate(p, days)) return h;
  const uint8_t* t = p + qso_field::kTime.offset;
  const unsigned h1 = t[1] - '0', h2 = t[2] - '0';
  if (t[0] != 5 || h1 > 9 || h2 > 9 || h1 * 10 + h2 > 23) return h;
  h.Base = days * 86400 + int64_t(h1 * 10 + h2) * 3600;
  h.Hour = HourOf(h.Base);
  h.Valid = true;
  return h;
}

}  // namespace

void RatePass::Add(const uint8_t* bytes, uint32_t n) {
  RateFigures& f = figures_;
  // Each record's time is written to the end of Times, and the end moved
  // past it when it belongs there, so that a duplicate mark costs no
  // mispredicted jump; Times is cut back to what it holds at the end. The
  // few times out of order go to Late. Everything the loop keeps is in
  // locals: a store of a time could otherwise change any figure kept in
  // memory for the compiler, which would then read it again per record.
  size_t inTimes = f.Times.size();
  f.Times.resize(inTimes + n);
  int64_t* __restrict const times = f.Times.data();
  int64_t last = inTimes ? times[inTimes - 1] : INT64_MIN;
  int64_t hourNow = hour_;
  BandModeCounts* hourCounts = hourCounts_;
  // The hour of the twelve bytes read last; at first that of twelve bytes
  // 0xFF, which give no hour (a record with them gets none either way).
  uint64_t memoLow = ~uint64_t(0);
  uint32_t memoHigh = ~uint32_t(0);
  StoredHour memo;
  for (uint32_t done = 0; done < n;) {
    const uint32_t stretch = std::min(n - done, LocalCounts::kMost);
    LocalCounts all, hour;
    int32_t dupes = 0, untimed = 0;
    for (uint32_t i = 0; i < stretch; ++i, bytes += kQsoRecordSize) {
      // Any non-zero mark is a duplicate, as the panel counts it: no QSO here.
      const unsigned valid = bytes[qso_field::kDupe] == 0;
      dupes += !valid;
      const uint64_t step = LocalCounts::Step(unsigned(BandOfRecord(bytes)), StoredSsb(bytes)) & -uint64_t(valid);
      all.lanes += step;
      all.total += int32_t(valid);
      uint64_t low;
      uint32_t high;
      std::memcpy(&low, bytes + qso_field::kDay.offset, sizeof low);
      std::memcpy(&high, bytes + qso_field::kDay.offset + 8, sizeof high);
      if (low != memoLow || high != memoHigh) [[unlikely]] {
        memo = HourOfRecord(bytes);
        memoLow = low, memoHigh = high;
      }
      // Within the memo's hour, the minutes and seconds as the screen
      // writes them ("hh:mm", two digits); anything else as QsoTime reads it.
      const uint8_t* t = bytes + qso_field::kTime.offset;
      const unsigned m1 = t[4] - '0', m2 = t[5] - '0', s1 = t[7] - '0', s2 = t[8] - '0';
      int64_t at = 0;
      unsigned timed;
      int64_t h;
      if (memo.Valid & (t[3] == ':') & (t[6] == 2) & (m1 < 10) & (m2 < 10) & (s1 < 10) & (s2 < 10)) [[likely]] {
        const unsigned minute = m1 * 10 + m2, second = s1 * 10 + s2;
        timed = minute <= 59;
        at = memo.Base + minute * 60 + (second <= 59 ? second : 0);
        h = memo.Hour;
      } else {
        timed = QsoTime(bytes, at);
        h = HourOf(at);
      }
      timed &= valid;
      untimed += int32_t(valid & !timed);
      if (timed && (!hourCounts || h != hourNow)) [[unlikely]] {
        if (hourCounts) hour.TakeInto(*hourCounts);
        hourCounts = &HourCounts(f, h);  // map entries stay where they are
        hourNow = h;
      }
      hour.lanes += step & -uint64_t(timed);
      hour.total += int32_t(timed);
      const unsigned inOrder = at >= last;
      times[inTimes] = at;
      inTimes += timed & inOrder;
      last = (timed & inOrder) ? at : last;
      if (timed & !inOrder) [[unlikely]]
        f.Late.push_back(at);
    }
    if (hourCounts) hour.TakeInto(*hourCounts);
    all.TakeInto(f.Totals);
    f.Records += stretch;
    f.Dupes += dupes;
    f.Untimed += untimed;
    done += stretch;
  }
  hour_ = hourNow;
  hourCounts_ = hourCounts;
  f.Times.resize(inTimes);
}

void RatePass::Finish() { FinishRates(figures_); }

void FinishRates(RateFigures& f) {
  if (f.Late.empty()) return;
  // Times is ascending; Late holds the rest in any order.
  if (!std::is_sorted(f.Late.begin(), f.Late.end())) std::sort(f.Late.begin(), f.Late.end());
  MergeLate(f);
}

void TakeRatesOfLater(RateFigures& into, const RateFigures& later) {
  auto add = [](BandModeCounts& to, const BandModeCounts& c) {
    to.Band80 += c.Band80;
    to.Band40 += c.Band40;
    to.Band30 += c.Band30;
    to.Ssb += c.Ssb;
    to.Cw += c.Cw;
    to.Total += c.Total;
  };
  into.Records += later.Records;
  into.Dupes += later.Dupes;
  into.Untimed += later.Untimed;
  add(into.Totals, later.Totals);
  // Later times before the last one taken go to Late, as a pass record by
  // record would have put them.
  const auto* t = later.Times.data();
  const auto* end = t + later.Times.size();
  if (!into.Times.empty())
    for (; t != end && *t < into.Times.back(); ++t) into.Late.push_back(*t);
  into.Times.insert(into.Times.end(), t, end);
  into.Late.insert(into.Late.end(), later.Late.begin(), later.Late.end());
  // The hours of a stretch of the log mostly follow those before it.
  for (const auto& [hour, counts] : later.Hours) add(into.Hours.try_emplace(into.Hours.end(), hour)->second, counts);
}

std::vector<int64_t> RateFigures::AllTimes() const {
  std::vector<int64_t> all(Times.size() + Late.size());
  std::merge(Times.begin(), Times.end(), Late.begin(), Late.end(), all.begin());
  return all;
}

bool RateFigures::operator==(const RateFigures& o) const {
  return Records == o.Records && Dupes == o.Dupes && Untimed == o.Untimed && Totals == o.Totals && Hours == o.Hours &&
         (Late.empty() && o.Late.empty() ? Times == o.Times : AllTimes() == o.AllTimes());
}

RateFigures RatesOfLog(kit::RecordFile& file, uint32_t count) {
  constexpr uint32_t kBlock = 512;
  RateFigures f;
  f.Times.reserve(count);
  RatePass pass(f);
  std::vector<uint8_t> bytes(size_t(std::min(kBlock, count)) * kQsoRecordSize);
  for (uint32_t first = 0; first < count; first += kBlock) {
    const uint32_t n = std::min(kBlock, count - first);
    kit::ReadRecords(file, first, n, bytes.data(), "Lesen aus " + file.name);
    pass.Add(bytes.data(), n);
  }
  pass.Finish();
  return f;
}

RateView ViewRates(const RateFigures& f, int64_t now) {
  RateView v;
  v.Now = now;
  // Times in (now - window, now]: the QSO of age 0 counts, the one exactly
  // a window old no longer does. Both lists are ascending.
  const auto timesEnd = std::upper_bound(f.Times.begin(), f.Times.end(), now);
  const auto lateEnd = std::upper_bound(f.Late.begin(), f.Late.end(), now);
  auto since = [&](int64_t window) {
    return int32_t(timesEnd - std::upper_bound(f.Times.begin(), timesEnd, now - window)) +
           int32_t(lateEnd - std::upper_bound(f.Late.begin(), lateEnd, now - window));
  };
  v.Last10Min = since(600);
  v.Last60Min = since(3600);
  v.PerHour10 = v.Last10Min * 6;
  v.PerHour60 = v.Last60Min;
  if ((timesEnd - f.Times.begin()) + (lateEnd - f.Late.begin()) >= 10) {
    // The tenth newest not after now, walking both lists back from there.
    auto a = timesEnd, b = lateEnd;
    int64_t tenth = 0;
    for (int i = 0; i < 10; ++i) {
      if (b == f.Late.begin() || (a != f.Times.begin() && *(a - 1) >= *(b - 1))) tenth = *--a;
      else tenth = *--b;
    }
    const int64_t age = now - tenth;
    v.PerHourLast10 = int32_t(36000 / std::max<int64_t>(age, 60));
  }
  auto it = f.Hours.end();
  while (it != f.Hours.begin() && v.LastHours.size() < 12) {
    --it;
    v.LastHours.push_back(*it);
  }
  std::reverse(v.LastHours.begin(), v.LastHours.end());
  v.Totals = f.Totals;
  v.Dupes = f.Dupes;

  const auto& s = Stats;
  for (int st = 1; st <= 9; ++st) {
    v.States80 += s.StateWorked80[st];
    v.States40 += s.StateWorked40[st];
  }
  for (int i = 0; i < 26; ++i) {
    v.Official80 += s.OfficialWorked80[i];
    v.Official30 += s.OfficialWorked30[i];
  }
  const auto& entries = DistrictTable.Entries;
  for (size_t k = 0; k < entries.size(); ++k) {
    const DistrictEntry& e = entries[k];
    v.Districts80 += e.Worked80;
    v.Districts40 += e.Worked40;
    if (e.Code.empty()) continue;  // an empty line of the file is no district
    if (!e.Worked80) v.Missing80.push_back(int(k));
    if (!e.Worked40) v.Missing40.push_back(int(k));
  }
  v.StateMultCount = s.StateMultCount;
  v.DistrictMultCount = s.DistrictMultCount;
  v.Score = s.Score;
  return v;
}

}  // namespace contest
