// The statistics page drawn with cairo: everything is paths and text, so a
// PDF surface keeps it as vectors. Band fills are told apart by grey level
// and hatching rather than colour, since the page goes to black-and-white
// printers as often as to screens. Texts arrive in code page 437 and are
// turned into UTF-8 only here, where cairo needs them.
#include "kit/chart_page.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "kit/cp437.h"

namespace kit::chart {
namespace {

constexpr const char* kFamily = "DejaVu Sans";
constexpr double kMargin = 42;  // points on every side

enum class Fill { kDark, kHatched, kLight };

void Font(cairo_t* cr, double size, bool bold = false) {
  cairo_select_font_face(cr, kFamily, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double TextWidth(cairo_t* cr, const std::string& utf8) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, utf8.c_str(), &e);
  return e.x_advance;
}

// Text with its baseline at y: left-aligned at x (align 0), centred on x
// (0.5) or right-aligned to x (1).
void Text(cairo_t* cr, double x, double y, const std::string& cp437, double align = 0) {
  const std::string utf8 = Cp437ToUtf8(cp437);
  cairo_move_to(cr, x - align * TextWidth(cr, utf8), y);
  cairo_show_text(cr, utf8.c_str());
}

void Line(cairo_t* cr, double x0, double y0, double x1, double y1, double width) {
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

// A rectangle in a band's fill, outlined in black.
void FillBox(cairo_t* cr, double x, double y, double w, double h, Fill fill) {
  if (w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  switch (fill) {
    case Fill::kDark: cairo_set_source_rgb(cr, 0.25, 0.25, 0.25); break;
    case Fill::kLight: cairo_set_source_rgb(cr, 0.82, 0.82, 0.82); break;
    case Fill::kHatched: cairo_set_source_rgb(cr, 1, 1, 1); break;
  }
  cairo_fill_preserve(cr);
  if (fill == Fill::kHatched) {
    cairo_clip_preserve(cr);
    cairo_new_path(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.6);
    for (double d = -h; d < w; d += 3.5) {
      cairo_move_to(cr, x + d, y + h);
      cairo_line_to(cr, x + d + h, y);
    }
    cairo_stroke(cr);
    cairo_reset_clip(cr);
    cairo_rectangle(cr, x, y, w, h);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Where the chart lies on the page and how its values map onto it.
struct Frame {
  double left, top, width, height;
  int64_t qsoTop, scoreTop;  // the values at the top of the left and right axes
  double YOfQsos(double v) const { return top + height - height * v / double(qsoTop); }
  double YOfScore(double v) const { return top + height - height * v / double(scoreTop); }
};

int64_t RoundUp(int64_t v, int64_t step) { return (v + step - 1) / step * step; }

std::string Number(int64_t v) { return std::to_string(v); }

void DrawAxes(cairo_t* cr, const Frame& f, int64_t qsoStep, int64_t scoreStep) {
  Font(cr, 8);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  for (int64_t v = qsoStep; v <= f.qsoTop; v += qsoStep) Line(cr, f.left, f.YOfQsos(double(v)), f.left + f.width, f.YOfQsos(double(v)), 0.3);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int64_t v = 0; v <= f.qsoTop; v += qsoStep) Text(cr, f.left - 4, f.YOfQsos(double(v)) + 3, Number(v), 1);
  for (int64_t v = 0; v <= f.scoreTop; v += scoreStep)
    Text(cr, f.left + f.width + 4, f.YOfScore(double(v)) + 3, Number(v), 0);
  Line(cr, f.left, f.top, f.left, f.top + f.height, 0.8);
  Line(cr, f.left + f.width, f.top, f.left + f.width, f.top + f.height, 0.8);
  Line(cr, f.left, f.top + f.height, f.left + f.width, f.top + f.height, 0.8);
  Font(cr, 9, true);
  Text(cr, f.left, f.top - 8, "QSOs pro Stunde", 0);
  Text(cr, f.left + f.width, f.top - 8, "Punkte (kumuliert)", 1);
}

void DrawBars(cairo_t* cr, const Frame& f, const std::vector<HourColumn>& hours) {
  const double column = f.width / double(hours.size());
  const double bar = column * 0.7;
  // Room for an hour label under every n-th column only, when they crowd.
  Font(cr, 7.5);
  const double labelWidth = TextWidth(cr, "00") + 4;
  const size_t every = size_t(std::max(1.0, std::ceil(labelWidth / column)));
  for (size_t i = 0; i < hours.size(); ++i) {
    const HourColumn& h = hours[i];
    const double x = f.left + column * double(i) + (column - bar) / 2;
    double base = 0;
    const std::pair<int32_t, Fill> parts[] = {{h.Band80, Fill::kDark}, {h.Band40, Fill::kHatched}, {h.Band30, Fill::kLight}};
    for (const auto& [count, fill] : parts) {
      const double y0 = f.YOfQsos(base), y1 = f.YOfQsos(base + count);
      FillBox(cr, x, y1, bar, y0 - y1, fill);
      base += count;
    }
    const double centre = f.left + column * (double(i) + 0.5);
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (i % every == 0) Text(cr, centre, f.top + f.height + 11, (h.Hour < 10 ? "0" : "") + Number(h.Hour), 0.5);
    if (!h.DayCp437.empty()) {
      Line(cr, f.left + column * double(i), f.top + f.height, f.left + column * double(i), f.top + f.height + 24, 0.4);
      Text(cr, f.left + column * double(i) + 2, f.top + f.height + 22, h.DayCp437, 0);
    }
  }
  Text(cr, f.left + f.width, f.top + f.height + 34, "UTC-Stunde", 1);
}

// The score at the end of each hour: a line with a marker per hour.
void DrawScoreLine(cairo_t* cr, const Frame& f, const std::vector<HourColumn>& hours) {
  const double column = f.width / double(hours.size());
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.6);
  cairo_move_to(cr, f.left, f.YOfScore(0));
  for (size_t i = 0; i < hours.size(); ++i)
    cairo_line_to(cr, f.left + column * double(i + 1), f.YOfScore(double(hours[i].ScoreAfter)));
  cairo_stroke(cr);
  const double r = std::min(2.6, column / 4);
  for (size_t i = 0; i < hours.size(); ++i) {
    cairo_arc(cr, f.left + column * double(i + 1), f.YOfScore(double(hours[i].ScoreAfter)), r, 0, 2 * std::numbers::pi);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// The legend: a sample of each fill and of the line. Returns its bottom.
double DrawLegend(cairo_t* cr, double x, double y) {
  Font(cr, 9);
  const std::pair<const char*, Fill> bands[] = {{"80 m", Fill::kDark}, {"40 m", Fill::kHatched}, {"30 m", Fill::kLight}};
  for (const auto& [name, fill] : bands) {
    FillBox(cr, x, y - 8, 16, 10, fill);
    cairo_set_source_rgb(cr, 0, 0, 0);
    Text(cr, x + 21, y, name);
    x += 70;
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  Line(cr, x, y - 3, x + 18, y - 3, 1.6);
  Text(cr, x + 23, y, "Punkte nach der Stunde");
  return y + 4;
}

// The table, its columns of equal width after a wider first column.
// Returns its bottom.
double DrawTable(cairo_t* cr, double left, double top, double width, const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return top;
  size_t columns = 0;
  for (const auto& r : rows) columns = std::max(columns, r.size());
  const double first = width * 0.28;
  const double other = columns > 1 ? (width - first) / double(columns - 1) : 0;
  const double rowHeight = 15;
  for (size_t i = 0; i < rows.size(); ++i) {
    const double base = top + rowHeight * double(i + 1) - 4;
    Font(cr, 9, i == 0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (size_t c = 0; c < rows[i].size(); ++c) {
      if (c == 0) Text(cr, left + 4, base, rows[i][c]);
      else Text(cr, left + first + other * double(c) - 6, base, rows[i][c], 1);
    }
    Line(cr, left, top + rowHeight * double(i + 1), left + width, top + rowHeight * double(i + 1), i == 0 ? 0.8 : 0.3);
  }
  const double bottom = top + rowHeight * double(rows.size());
  Line(cr, left, top, left + width, top, 0.8);
  Line(cr, left, bottom, left + width, bottom, 0.8);
  Line(cr, left + first, top, left + first, bottom, 0.5);
  return bottom;
}

}  // namespace

int64_t AxisStep(int64_t top, int maxTicks) {
  if (top <= 0 || maxTicks < 1) return 1;
  for (int64_t power = 1;; power *= 10)
    for (int64_t m : {1, 2, 5}) {
      const int64_t step = m * power;
      if ((top + step - 1) / step <= maxTicks) return step;
    }
}

void DrawStatisticsPage(cairo_t* cr, double widthPt, double heightPt, const PageFigures& fig) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  const double inner = widthPt - 2 * kMargin;

  Font(cr, 15, true);
  Text(cr, kMargin, kMargin + 14, fig.TitleCp437);
  Font(cr, 10);
  Text(cr, kMargin, kMargin + 32, fig.SubtitleCp437);
  Line(cr, kMargin, kMargin + 40, widthPt - kMargin, kMargin + 40, 0.8);

  // The chart takes about half the page, the axis labels outside it.
  Frame f{kMargin + 30, kMargin + 80, inner - 75, heightPt * 0.42, 1, 1};
  int64_t maxQsos = 0, maxScore = 0;
  for (const HourColumn& h : fig.Hours) {
    maxQsos = std::max<int64_t>(maxQsos, int64_t(h.Band80) + h.Band40 + h.Band30);
    maxScore = std::max(maxScore, h.ScoreAfter);
  }
  const int64_t qsoStep = AxisStep(std::max<int64_t>(maxQsos, 1), 8);
  const int64_t scoreStep = AxisStep(std::max<int64_t>(maxScore, 1), 8);
  f.qsoTop = RoundUp(std::max<int64_t>(maxQsos, 1), qsoStep);
  f.scoreTop = RoundUp(std::max<int64_t>(maxScore, 1), scoreStep);
  DrawAxes(cr, f, qsoStep, scoreStep);
  if (fig.Hours.empty()) {
    Font(cr, 12);
    Text(cr, f.left + f.width / 2, f.top + f.height / 2, "Keine QSOs mit Uhrzeit im Log", 0.5);
  } else {
    DrawBars(cr, f, fig.Hours);
    DrawScoreLine(cr, f, fig.Hours);
  }
  const double legendBottom = DrawLegend(cr, f.left, f.top + f.height + 56);
  const double tableBottom = DrawTable(cr, kMargin, legendBottom + 24, inner, fig.Table);
  if (!fig.NoteCp437.empty()) {
    Font(cr, 8.5);
    cairo_set_source_rgb(cr, 0, 0, 0);
    Text(cr, kMargin, tableBottom + 16, fig.NoteCp437);
  }
  cairo_restore(cr);
}

}  // namespace kit::chart
