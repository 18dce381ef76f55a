// The statistics window (F8 on the contest screen). Its first page holds
// the rates, the hour table and the multipliers; PgDn leads on to the
// pages of districts not yet worked on 80 m, then on 40 m. The figures come
// from what the screen keeps up to date per QSO, so opening costs the same
// at any log length. Positions are inside the window (columns 3-78, rows
// 2-24 of the screen, the frame one cell outside).
#include "contest/rate_window.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/rate_stats.h"
#include "data/qso_record.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace contest {

using data::Log;
using data::LogRecordCount;
namespace {

using kit::WriteAt;

constexpr int kListRows = 18;   // rows of a page of missing districts
constexpr int kListCols = 3;    // columns of it
constexpr int kPerPage = kListRows * kListCols;

// A number right-aligned in `width` columns.
std::string Num(long v, int width) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%*ld", width, v);
  return buf;
}

std::string Dash(int width) { return std::string(size_t(width - 1), ' ') + "-"; }

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string DayText(const kit::DateTime& t) { return TwoDigits(t.day) + "." + TwoDigits(t.month) + "."; }

// A page of the window: the overview, or one page of a band's missing list.
struct Page {
  bool overview = true;
  const char* band = "";         // "80m" or "40m"
  const std::vector<int>* missing = nullptr;
  int first = 0;                 // index into *missing of the page's first district
  int number = 0, of = 0;        // page of the band, 1-based, and its page count
};

std::vector<Page> PagesOf(const RateView& v) {
  std::vector<Page> pages{Page{}};
  for (auto [band, list] : {std::pair{"80m", &v.Missing80}, std::pair{"40m", &v.Missing40}}) {
    const int count = std::max(1, (int(list->size()) + kPerPage - 1) / kPerPage);
    for (int i = 0; i < count; ++i) pages.push_back(Page{false, band, list, i * kPerPage, i + 1, count});
  }
  return pages;
}

void DrawTitle(const RateView& v) {
  const kit::DateTime now = kit::CalendarTime(v.Now);
  WriteAt(31, 1, "STATISTIK");
  WriteAt(58, 1, "UTC " + DayText(now) + " " + TwoDigits(now.hour) + ":" + TwoDigits(now.minute));
}

std::string CountsText(const BandModeCounts& c) {
  return Num(c.Band80, 5) + Num(c.Band40, 5) + Num(c.Band30, 5) + Num(c.Ssb, 5) + Num(c.Cw, 5) + Num(c.Total, 7);
}

void DrawOverview(const RateView& v) {
  WriteAt(2, 3, "QSOs pro Stunde:  10 Min.:" + Num(v.PerHour10, 5) + "   60 Min.:" + Num(v.PerHour60, 5) +
                    "   letzte 10 QSOs:" + (v.PerHourLast10 < 0 ? Dash(5) : Num(v.PerHourLast10, 5)));
  WriteAt(2, 4, "QSOs gearbeitet:  10 Min.:" + Num(v.Last10Min, 5) + "   60 Min.:" + Num(v.Last60Min, 5));

  WriteAt(2, 6, "UTC-Stunde   80m  40m  30m  SSB   CW  Summe");
  int row = 7;
  for (const auto& [hour, counts] : v.LastHours) {
    const kit::DateTime t = kit::CalendarTime(hour * 3600);
    WriteAt(2, row++, DayText(t) + " " + TwoDigits(t.hour) + "h " + CountsText(counts));
  }
  WriteAt(2, 19, "Gesamt     " + CountsText(v.Totals));

  WriteAt(48, 6, "Multis       80m  40m  30m");
  WriteAt(48, 7, "Länder      "_cp + Num(v.States80, 5) + Num(v.States40, 5) + Dash(5));
  WriteAt(48, 8, "OE-Stat.    " + Num(v.Official80, 5) + Dash(5) + Num(v.Official30, 5));
  WriteAt(48, 9, "Bezirke     " + Num(v.Districts80, 5) + Num(v.Districts40, 5) + Dash(5));
  WriteAt(48, 10, "fehlen      " + Num(long(v.Missing80.size()), 5) + Num(long(v.Missing40.size()), 5) + Dash(5));
  WriteAt(48, 12, "W.QSO's : " + std::to_string(v.Totals.Total));
  WriteAt(48, 13, "Doppelt : " + std::to_string(v.Dupes));
  WriteAt(48, 14, "Länder  : "_cp + std::to_string(v.StateMultCount));
  WriteAt(48, 15, "Bezirke : " + std::to_string(v.DistrictMultCount));
  WriteAt(48, 16, "Punkte  : " + std::to_string(v.Score));

  WriteAt(2, 23, "Bild ▼: fehlende Bezirke"_cp);
  WriteAt(48, 23, "Eine andere Taste: zurück"_cp);
}

void DrawMissing(const Page& p) {
  const std::vector<int>& list = *p.missing;
  WriteAt(2, 3, std::string("Noch nicht gearbeitete Bezirke auf ") + p.band + ": " + std::to_string(list.size()));
  WriteAt(64, 3, "Seite " + std::to_string(p.number) + "/" + std::to_string(p.of));
  if (list.empty()) WriteAt(2, 5, "Keine - alle Bezirke gearbeitet!");
  const auto& entries = DistrictTable.Entries;
  for (int i = 0; i < kPerPage && p.first + i < int(list.size()); ++i) {
    const DistrictEntry& e = entries[size_t(list[size_t(p.first + i)])];
    WriteAt(2 + 25 * (i / kListRows), 5 + i % kListRows, e.Code + " " + kit::Cut(e.Name, 20));
  }
  WriteAt(2, 23, "Bild ▲/▼: blättern"_cp);
  WriteAt(48, 23, "Eine andere Taste: zurück"_cp);
}

// The screen's figures, read again from the log when it was changed
// behind the screen's back since they were built.
const RateFigures& CurrentRates() {
  const uint32_t count = LogRecordCount();
  if (Rates.Records != count) Rates = RatesOfLog(Log.LogFile, count);
  return Rates;
}

}  // namespace

void ShowRateWindow() {
  const RateView view = ViewRates(CurrentRates(), kit::CalendarSeconds(UtcNow()));
  const std::vector<Page> pages = PagesOf(view);
  // The window opens over the whole screen, whatever window the entry
  // field that called it had.
  kit::SetWindow(1, 1, kit::kScreenCols, kit::kScreenRows);
  kit::OpenPopup({3, 2, 78, 24});
  size_t page = 0;
  bool first = true;
  for (;;) {
    kit::ClearWindow();
    kit::DrawFrame(2);
    DrawTitle(view);
    if (pages[page].overview) DrawOverview(view);
    else DrawMissing(pages[page]);
    if (first && kit::KeyPressed()) break;
    first = false;
    const kit::KeyPress k = kit::ReadKeyPress();
    if (!k.Extended) break;
    if (k.Code == kit::key::kPgDn) page = std::min(page + 1, pages.size() - 1);
    else if (k.Code == kit::key::kPgUp) page = page > 0 ? page - 1 : 0;
    else break;
  }
  kit::ClosePopup(1);
}

}  // namespace contest
