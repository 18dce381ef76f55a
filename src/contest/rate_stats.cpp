// The pace figures: a record's UTC time read from its stored texts, the
// figures extended record by record, a whole-log pass, and the view of the
// figures at one moment with the multipliers of the screen's counts.
#include "contest/rate_stats.h"

#include <algorithm>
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

void Count(BandModeCounts& c, std::string_view band, bool ssb) {
  if (band == "80m") ++c.Band80;
  else if (band == "40m") ++c.Band40;
  else if (band == "30m") ++c.Band30;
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

bool QsoTime(const uint8_t* bytes, int64_t& seconds) {
  const int day = TwoDigitValue(StoredText(bytes, qso_field::kDay), 0);
  const int month = TwoDigitValue(StoredText(bytes, qso_field::kMonth), 0);
  const int year = TwoDigitValue(StoredText(bytes, qso_field::kYear), 0);
  const std::string_view time = StoredText(bytes, qso_field::kTime);
  int hour = -1, minute = -1;
  if (time.size() == 5 && time[2] == ':') {
    hour = TwoDigitValue(time, 0);
    minute = TwoDigitValue(time, 3);
  } else if (time.size() == 4) {
    hour = TwoDigitValue(time, 0);
    minute = TwoDigitValue(time, 2);
  }
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 0 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59)
    return false;
  const std::string_view secondText = StoredText(bytes, qso_field::kSeconds);
  int second = secondText.size() == 2 ? TwoDigitValue(secondText, 0) : -1;
  if (second < 0 || second > 59) second = 0;
  // Two-digit years: the program's own years lie after 1980.
  const int fullYear = year >= 80 ? 1900 + year : 2000 + year;
  // A day the month does not have (31.04.) is no date.
  if (day > DaysInMonth(fullYear, month)) return false;
  seconds = DaysSinceEpoch(fullYear, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

void AddToRates(RateFigures& f, const uint8_t* bytes) {
  ++f.Records;
  if (bytes[qso_field::kDupe] != 0) {  // any non-zero mark is a duplicate, as the panel counts it
    ++f.Dupes;
    return;
  }
  const std::string_view band = StoredText(bytes, qso_field::kBand);
  const bool ssb = StoredText(bytes, qso_field::kMode) == "SSB";
  Count(f.Totals, band, ssb);
  int64_t t = 0;
  if (!QsoTime(bytes, t)) {
    ++f.Untimed;
    return;
  }
  // QSOs come in time order, so this is nearly always the end, and the
  // hour nearly always the latest one.
  if (f.Times.empty() || f.Times.back() <= t) f.Times.push_back(t);
  else f.Times.insert(std::upper_bound(f.Times.begin(), f.Times.end(), t), t);
  const int64_t hour = t >= 0 ? t / 3600 : (t - 3599) / 3600;
  if (!f.Hours.empty() && f.Hours.rbegin()->first == hour) Count(f.Hours.rbegin()->second, band, ssb);
  else Count(f.Hours.try_emplace(hour).first->second, band, ssb);
}

void AddToRates(RateFigures& f, const QsoRecord& record) {
  uint8_t bytes[kQsoRecordSize];
  EncodeQso(record, bytes);
  AddToRates(f, bytes);
}

RateFigures RatesOfLog(kit::RecordFile& file, uint32_t count) {
  constexpr uint32_t kBlock = 512;
  RateFigures f;
  f.Times.reserve(count);
  std::vector<uint8_t> bytes(size_t(std::min(kBlock, count)) * kQsoRecordSize);
  for (uint32_t first = 0; first < count; first += kBlock) {
    const uint32_t n = std::min(kBlock, count - first);
    kit::ReadRecords(file, first, n, bytes.data(), "Lesen aus " + file.name);
    for (uint32_t i = 0; i < n; ++i) AddToRates(f, bytes.data() + size_t(i) * kQsoRecordSize);
  }
  return f;
}

RateView ViewRates(const RateFigures& f, int64_t now) {
  RateView v;
  v.Now = now;
  // Times in (now - window, now]: the QSO of age 0 counts, the one exactly
  // a window old no longer does.
  const auto notAfterNow = std::upper_bound(f.Times.begin(), f.Times.end(), now);
  auto since = [&](int64_t window) {
    return int32_t(notAfterNow - std::upper_bound(f.Times.begin(), notAfterNow, now - window));
  };
  v.Last10Min = since(600);
  v.Last60Min = since(3600);
  v.PerHour10 = v.Last10Min * 6;
  v.PerHour60 = v.Last60Min;
  if (notAfterNow - f.Times.begin() >= 10) {
    const int64_t age = now - *(notAfterNow - 10);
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
