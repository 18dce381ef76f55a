// The statistics page's figures: one pass over the log for the totals,
// then the records in time order for the score hour by hour. The
// multipliers follow the recount of the post-processing: a district is
// looked up among the grid entries of the table, whose state then stands
// for the record's; a record whose district is not there keeps its stored
// state.
#include "post/stats_page.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "contest/district_table.h"
#include "contest/rate_stats.h"
#include "contest/stats.h"
#include "data/qso_record.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/record_scan.h"

namespace post {

namespace qso_field = data::qso_field;
using data::StoredText;
namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kMaxContinuousHours = 48;

// What the page needs of one record.
struct Item {
  int64_t time = 0;
  bool timed = false;
  bool dupe = false;
  bool ssb = false;
  int band = 3;           // slot of ContestTotals
  int state = 0;          // effective federal state
  unsigned char letter = 0;  // official-station letter, 0 none
  const std::vector<int>* grid = nullptr;  // grid entries (0-based) whose identifier is the district
};

// Grid entries (0-based) by identifier, so a record costs one look-up
// rather than a walk through the table.
using GridIndex = std::map<std::string, std::vector<int>, std::less<>>;

GridIndex GridIndexOf() {
  GridIndex index;
  const auto& entries = contest::DistrictTable.Entries;
  const int n = std::min<int>(int(entries.size()), contest::kGridDistricts);
  for (int k = 0; k < n; ++k) index[entries[size_t(k)].Code].push_back(k);
  return index;
}

Item ItemOf(const uint8_t* bytes, const GridIndex& index) {
  Item it;
  it.dupe = bytes[qso_field::kDupe] != 0;
  const std::string_view band = StoredText(bytes, qso_field::kBand);
  it.band = band == "80m" ? 0 : band == "40m" ? 1 : band == "30m" ? 2 : 3;
  it.ssb = StoredText(bytes, qso_field::kMode) == "SSB";
  it.timed = contest::QsoTime(bytes, it.time);
  it.letter = contest::OfficialLetter(bytes);
  it.state = data::StoredInt16(bytes, qso_field::kState);
  const auto found = index.find(StoredText(bytes, qso_field::kDistrict));
  if (found != index.end()) {
    it.grid = &found->second;
    // The last entry of the identifier decides, as in the recount.
    it.state = contest::StateNumber(contest::DistrictTable.Entries[size_t(found->second.back())]);
  }
  return it;
}

// The multipliers and the score as records are added one by one.
class Score {
 public:
  void Add(const Item& it) {
    if (!it.dupe) ++valid_;
    const bool on80 = it.band == 0, on40 = it.band == 1, on30 = it.band == 2;
    if (it.grid) {
      for (int k : *it.grid) {
        if (on80) Count(district80_[size_t(k)], t_.Districts80);
        if (on40) Count(district40_[size_t(k)], t_.Districts40);
      }
    }
    if (it.letter != 0 && (on80 || on30)) {
      if (it.letter <= 'Z') Count((on80 ? official80_ : official30_)[it.letter - 'A'], on80 ? t_.Official80 : t_.Official30);
      return;
    }
    if (it.state >= 1 && it.state <= 9) {
      if (on80) Count(state80_[it.state], t_.States80);
      if (on40) Count(state40_[it.state], t_.States40);
    }
  }
  int64_t Points() const {
    const int64_t bld = t_.States80 + t_.States40 + t_.Official80 + t_.Official30;
    return int64_t(valid_) * (t_.Districts80 + t_.Districts40 + 2 * bld);
  }
  // The multiplier counts gathered so far (the mode and dupe figures are
  // not kept here).
  const ContestTotals& Mults() const { return t_; }

 private:
  static void Count(bool& worked, int32_t& count) {
    if (!worked) ++count;
    worked = true;
  }
  int32_t valid_ = 0;
  ContestTotals t_;
  bool district80_[contest::kGridDistricts] = {}, district40_[contest::kGridDistricts] = {};
  bool state80_[10] = {}, state40_[10] = {};
  bool official80_[26] = {}, official30_[26] = {};
};

std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string DayOf(int64_t hour) {
  const kit::DateTime t = kit::CalendarTime(hour * kHour);
  return Two(t.day) + "." + Two(t.month) + ".";
}

// The hours the chart shows, ascending.
std::vector<int64_t> ShownHours(const std::map<int64_t, kit::chart::HourColumn>& withQsos) {
  std::vector<int64_t> hours;
  if (withQsos.empty()) return hours;
  const int64_t first = withQsos.begin()->first, last = withQsos.rbegin()->first;
  if (last - first < kMaxContinuousHours) {
    for (int64_t h = first; h <= last; ++h) hours.push_back(h);
  } else {
    for (const auto& [h, column] : withQsos) hours.push_back(h);
  }
  return hours;
}

}  // namespace

StatisticsFigures StatisticsOfLog(kit::RecordFile& log, uint32_t count) {
  const GridIndex index = GridIndexOf();
  std::vector<Item> items;
  items.reserve(count);
  kit::ScanRecordBytes(log, count, "Lesen aus " + log.name,
                       [&](uint32_t, const uint8_t* record) { items.push_back(ItemOf(record, index)); });

  StatisticsFigures f;
  ContestTotals& t = f.Totals;
  std::map<int64_t, kit::chart::HourColumn> withQsos;
  Score whole;
  for (const Item& it : items) {
    whole.Add(it);
    if (it.dupe) {
      ++t.Dupes[it.band];
      continue;
    }
    ++t.Valid;
    ++(it.ssb ? t.Ssb : t.Cw)[it.band];
    if (!it.timed) {
      ++t.Untimed;
      continue;
    }
    kit::chart::HourColumn& c = withQsos[it.time / kHour];
    if (it.band == 0) ++c.Band80;
    if (it.band == 1) ++c.Band40;
    if (it.band == 2) ++c.Band30;
  }
  const ContestTotals& m = whole.Mults();
  t.Districts80 = m.Districts80, t.Districts40 = m.Districts40;
  t.States80 = m.States80, t.States40 = m.States40;
  t.Official80 = m.Official80, t.Official30 = m.Official30;
  t.Score = whole.Points();

  // The score hour by hour: the timed records in time order (file order
  // among equal times).
  std::vector<const Item*> timed;
  for (const Item& it : items)
    if (it.timed) timed.push_back(&it);
  std::stable_sort(timed.begin(), timed.end(), [](const Item* a, const Item* b) { return a->time < b->time; });
  Score running;
  size_t next = 0;
  int64_t previous = -1;
  for (int64_t h : ShownHours(withQsos)) {
    while (next < timed.size() && timed[next]->time / kHour <= h) running.Add(*timed[next++]);
    kit::chart::HourColumn c = withQsos.count(h) ? withQsos[h] : kit::chart::HourColumn{};
    c.Hour = int(h % 24);
    if (previous < 0 || h / 24 != previous / 24) c.DayCp437 = DayOf(h);
    c.ScoreAfter = running.Points();
    f.Hours.push_back(c);
    previous = h;
  }
  return f;
}

kit::chart::PageFigures StatisticsPage(const StatisticsFigures& f, const std::string& ownCall, int year) {
  const ContestTotals& t = f.Totals;
  kit::chart::PageFigures p;
  p.Hours = f.Hours;
  p.TitleCp437 = "QUARNO CONTEST " + std::to_string(year) + "   Statistik von " + ownCall;
  if (f.Hours.empty()) {
    p.SubtitleCp437 = "QSOs pro UTC-Stunde und Band, Punkte am Ende jeder Stunde";
  } else {
    const auto& a = f.Hours.front();
    const auto& b = f.Hours.back();
    std::string lastDay;
    for (const auto& h : f.Hours)
      if (!h.DayCp437.empty()) lastDay = h.DayCp437;
    p.SubtitleCp437 = "QSOs pro UTC-Stunde und Band, Punkte am Ende jeder Stunde: " + a.DayCp437 + " " +
                      Two(a.Hour) + " bis " + lastDay + " " + Two(b.Hour) + " Uhr UTC";
  }
  auto n = [](int64_t v) { return std::to_string(v); };
  auto sum = [](const int32_t (&v)[kBandSlots]) { return v[0] + v[1] + v[2] + v[3]; };
  int32_t valid[kBandSlots];
  for (int b = 0; b < kBandSlots; ++b) valid[b] = t.Ssb[b] + t.Cw[b];
  const int32_t bld = t.States80 + t.States40 + t.Official80 + t.Official30;
  p.Table = {
      {"", "80 m", "40 m", "30 m", "Summe"},
      {"QSOs (gültig)"_cp, n(valid[0]), n(valid[1]), n(valid[2]), n(t.Valid)},
      {"  SSB", n(t.Ssb[0]), n(t.Ssb[1]), n(t.Ssb[2]), n(sum(t.Ssb))},
      {"  CW", n(t.Cw[0]), n(t.Cw[1]), n(t.Cw[2]), n(sum(t.Cw))},
      {"Doppelt", n(t.Dupes[0]), n(t.Dupes[1]), n(t.Dupes[2]), n(sum(t.Dupes))},
      {"Bezirke (BEZ)", n(t.Districts80), n(t.Districts40), "-", n(t.Districts80 + t.Districts40)},
      {"Länder + OE-Stat. (BLD)"_cp, n(t.States80 + t.Official80), n(t.States40), n(t.Official30), n(bld)},
      {"Punkte QSO x (BEZ + 2 x BLD)", "", "", "", n(t.Score)},
  };
  std::vector<std::string> notes;
  if (valid[3] > 0 || t.Dupes[3] > 0) notes.push_back(n(valid[3] + t.Dupes[3]) + " QSOs auf anderen Bändern nur in der Summe"_cp);
  if (t.Untimed > 0) notes.push_back(n(t.Untimed) + " QSOs ohne lesbare Zeit nicht im Diagramm");
  for (const std::string& note : notes) p.NoteCp437 += (p.NoteCp437.empty() ? "" : "; ") + note;
  return p;
}

}  // namespace post
