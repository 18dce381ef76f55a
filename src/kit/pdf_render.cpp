// Printer pages into a PDF through cairo's PDF surface, the font found
// through fontconfig. The grid is fixed by the font's advance, so box
// drawing characters meet their neighbours on every side.
#include "kit/pdf_render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>

#include "kit/cp437.h"
#include "kit/files.h"

namespace kit::pdf {
namespace {

const std::string kDefaultFamily = "DejaVu Sans Mono";
std::string gFamily = kDefaultFamily;

// Font size in points. The line step stays below the height of a box
// drawing glyph (1.164 em in this font), so vertical lines join up.
constexpr double kFontSize = 10.5;
constexpr double kLineStep = 11.8;

// Bytes that put ink on paper; the rest are printer controls.
bool Printable(uint8_t c) { return c >= 32 && c != 127; }

std::string TrimRight(std::string s) {
  size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// True when fontconfig has the family itself, not a substitute for it.
bool FontInstalled(const std::string& family) {
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match) {
    FcChar8* name = nullptr;
    for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
      found = strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

cairo_status_t WriteToReplacing(void* closure, const unsigned char* data, unsigned int length) {
  auto* w = static_cast<ReplacingWriter*>(closure);
  return AppendReplacing(*w, std::string_view(reinterpret_cast<const char*>(data), length))
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

// The code page 437 line as UTF-8 for cairo's text call.
std::string LineUtf8(const std::string& line) {
  std::string out;
  out.reserve(line.size() * 3);
  for (uint8_t c : line) {
    char32_t cp = c < 128 ? char32_t(c) : Cp437ToUnicode(c);
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Glyphs of the 256 byte values in the current font, looked up once per
// document: a long printout then costs a table look-up per character.
struct GlyphTable {
  unsigned long index[256] = {};
  bool ink[256] = {};   // bytes that are drawn (a blank needs no glyph)
};

GlyphTable LookUpGlyphs(cairo_t* cr) {
  GlyphTable t;
  cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
  for (int c = 32; c < 256; ++c) {
    if (!Printable(uint8_t(c)) || c == 32) continue;
    std::string utf8 = LineUtf8(std::string(1, char(c)));
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(font, 0, 0, utf8.data(), int(utf8.size()), &glyphs, &count, nullptr,
                                         nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
        count == 1) {
      t.index[c] = glyphs[0].index;
      t.ink[c] = true;
    }
    cairo_glyph_free(glyphs);
  }
  return t;
}

void DrawTextPage(cairo_t* cr, const GlyphTable& table, const std::vector<std::string>& lines, double left,
                  double firstBaseline, double advance, double lineStep) {
  std::vector<cairo_glyph_t> glyphs;
  for (size_t i = 0; i < lines.size(); ++i) {
    glyphs.clear();
    double y = firstBaseline + double(i) * lineStep;
    for (size_t col = 0; col < lines[i].size(); ++col) {
      uint8_t c = uint8_t(lines[i][col]);
      if (table.ink[c]) glyphs.push_back({table.index[c], left + double(col) * advance, y});
    }
    if (!glyphs.empty()) cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
  }
}

// The font on cr and the grid of `columns` columns. The advance of one
// cell fixes the grid; a grid wider than kColumns shrinks as a whole, the
// line step with the characters, so that box lines still join and a
// reader of the text sees blanks as wide as the characters.
Grid SetUpGrid(cairo_t* cr, int columns) {
  cairo_select_font_face(cr, gFamily.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // Unhinted metrics, as a PDF has them on any surface: the grid measured
  // here is the grid drawn.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  const double scale = std::min(1.0, double(kColumns) / double(columns));
  cairo_set_font_size(cr, kFontSize * scale);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  Grid g;
  g.columns = columns;
  g.cellPt = fe.max_x_advance;
  g.leftPt = (kPageWidthPt - g.cellPt * columns) / 2;
  g.lineStepPt = kLineStep * scale;
  g.topPt = (kPageHeightPt - g.lineStepPt * kLinesPerPage) / 2;
  g.ascentPt = fe.ascent;
  return g;
}

}  // namespace

Grid GridFor(int columns) {
  if (!FontInstalled(gFamily)) return Grid{};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  Grid g = SetUpGrid(cr, std::clamp(columns, kColumns, kMaxColumns));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return g;
}

void SetFontFamily(const std::string& family) { gFamily = family.empty() ? kDefaultFamily : family; }
const std::string& FontFamily() { return gFamily; }

void ColumnCount::Feed(std::string_view bytes) {
  for (uint8_t c : bytes) {
    if (c == '\r' || c == '\n' || c == '\f') col_ = 0;
    else if (c == '\b') col_ = std::max(0, col_ - 1);
    else if (Printable(c)) widest_ = std::max(widest_, ++col_);
  }
}

int ColumnCount::Columns() const { return std::clamp(widest_, kColumns, kMaxColumns); }

void PageLayout::EndPage() {
  done_(page_);
  ++pages_;
  page_.clear();
  pageInked_ = false;
}

void PageLayout::EndLine() {
  page_.push_back(TrimRight(std::move(line_)));
  line_.clear();
  col_ = 0;
  afterFull_ = false;
  // A full page goes out; the rest of the stream continues on the next.
  if (int(page_.size()) == kLinesPerPage) {
    EndPage();
    afterFull_ = true;
  }
}

void PageLayout::Feed(std::string_view bytes) {
  for (uint8_t c : bytes) {
    switch (c) {
      case '\r': col_ = 0; break;
      case '\n': EndLine(); break;
      case '\f':
        // Like the printer: the sheet is ejected, blank or not, except
        // when the last line already filled the one before.
        if (!line_.empty()) EndLine();
        if (!(afterFull_ && page_.empty())) EndPage();
        afterFull_ = false;
        line_.clear();
        col_ = 0;
        break;
      case '\b': col_ = std::max(0, col_ - 1); break;
      default:
        if (!Printable(c)) break;
        // Past the widest grid the row goes on on the next line rather
        // than being cut.
        if (col_ >= cols_) EndLine();
        if (size_t(col_) >= line_.size()) line_.resize(size_t(col_) + 1, ' ');
        line_[size_t(col_++)] = char(c);
        if (c != ' ') pageInked_ = true;
    }
  }
}

int PageLayout::Finish() {
  if (!TrimRight(line_).empty()) EndLine();
  // Lines fed after the last form feed without ink leave no sheet.
  if (pageInked_) EndPage();
  if (pages_ == 0) {
    page_.clear();
    EndPage();
  }
  return pages_;
}

std::vector<std::vector<std::string>> LayOutPages(std::string_view stream, int* columns) {
  ColumnCount count;
  count.Feed(stream);
  if (columns) *columns = count.Columns();
  std::vector<std::vector<std::string>> pages;
  PageLayout layout(count.Columns(), [&pages](const std::vector<std::string>& lines) { pages.push_back(lines); });
  layout.Feed(stream);
  layout.Finish();
  return pages;
}

Result RenderPdf(std::string_view stream, const std::string& path, const Document& doc) {
  return RenderPdfFrom([stream](const std::function<void(std::string_view)>& take) { take(stream); }, path, doc);
}

Result RenderPdfFrom(const StreamSource& source, const std::string& path, const Document& doc) {
  Result result;
  if (!FontInstalled(gFamily)) {
    result.status = Status::kNoFont;
    result.message = "Schriftart " + gFamily + " fehlt (Paket fonts-dejavu-core)";
    return result;
  }
  ReplacingWriter w;
  if (!BeginReplacing(w, path)) {
    result.status = Status::kCannotCreate;
    result.message = path + " kann nicht erstellt werden";
    return result;
  }
  ColumnCount count;
  source([&count](std::string_view piece) { count.Feed(piece); });
  const int cols = count.Columns();

  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(WriteToReplacing, &w, kPageWidthPt, kPageHeightPt);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, doc.titleUtf8.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "quarno");
  cairo_t* cr = cairo_create(surface);

  const Grid grid = SetUpGrid(cr, cols);
  const double firstBaseline = grid.topPt + grid.ascentPt;

  cairo_set_source_rgb(cr, 0, 0, 0);
  const GlyphTable table = LookUpGlyphs(cr);
  // Each page drawn and shown as soon as it is laid out: cairo writes it
  // out, and the next page reuses the room.
  PageLayout layout(cols, [&](const std::vector<std::string>& lines) {
    DrawTextPage(cr, table, lines, grid.leftPt, firstBaseline, grid.cellPt, grid.lineStepPt);
    cairo_show_page(cr);
  });
  source([&layout](std::string_view piece) { layout.Feed(piece); });
  const int textPages = layout.Finish();
  for (const ExtraPage& draw : doc.extraPages) {
    cairo_save(cr);
    draw(cr, kPageWidthPt, kPageHeightPt);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_status_t drawStatus = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t status = drawStatus != CAIRO_STATUS_SUCCESS ? drawStatus : cairo_surface_status(surface);
  cairo_surface_destroy(surface);

  if (status != CAIRO_STATUS_SUCCESS && w.failed == ReplaceStep::kNone) {
    AbortReplacing(w);
    result.status = Status::kRenderFailed;
    result.message = std::string("PDF-Fehler: ") + cairo_status_to_string(status);
    return result;
  }
  if (!CommitReplacing(w)) {
    result.status = w.failed == ReplaceStep::kCreate ? Status::kCannotCreate : Status::kWriteFailed;
    result.message = path + " kann nicht geschrieben werden";
    return result;
  }
  result.status = Status::kWritten;
  result.pages = textPages + int(doc.extraPages.size());
  return result;
}

}  // namespace kit::pdf
