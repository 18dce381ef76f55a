// The statistics page of a printed log as vector drawing: a stacked bar
// chart of the QSOs per hour by band, the cumulative score as a line over
// the same hours, and a small table of totals. Its caller works out the
// figures (no cairo needed for that); this only draws them, on any cairo
// surface, so a test can draw into a PDF of its own. cairo is included in
// the .cpp only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace kit::chart {

// One column of the chart: an hour of the contest.
struct HourColumn {
  std::string DayCp437;   // "14.03.", shown under the first hour of each day
  int Hour = 0;           // 0..23, shown under every column there is room for
  int32_t Band80 = 0;     // valid QSOs of the hour on 80 m (bottom of the bar)
  int32_t Band40 = 0;     // ... on 40 m (middle)
  int32_t Band30 = 0;     // ... on 30 m (top)
  int64_t ScoreAfter = 0; // the score with every QSO up to the end of the hour
};

struct PageFigures {
  std::string TitleCp437;     // the page's heading: contest, year and call
  std::string SubtitleCp437;  // a line under it (the hours shown)
  std::vector<HourColumn> Hours;                  // oldest first; empty: no chart, a notice instead
  std::vector<std::vector<std::string>> Table;    // rows of cells, code page 437; the first row is the header
  std::string NoteCp437;      // a line under the table (empty: none)
};

// Draws the page on `cr` in a page of `widthPt` x `heightPt` points (origin
// top left). Leaves the cairo state as it found it.
void DrawStatisticsPage(cairo_t* cr, double widthPt, double heightPt, const PageFigures& figures);

// The step between the labelled values of an axis that reaches `top`: 1, 2
// or 5 times a power of ten, so that at most `maxTicks` steps fit.
int64_t AxisStep(int64_t top, int maxTicks);

}  // namespace kit::chart
