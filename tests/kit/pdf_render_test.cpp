// The PDF pages of a printer stream: the page layout of the bytes, and the
// file itself read back with poppler (text per page, A4, the embedded
// font, every byte value's glyph), a missing font and files that cannot be
// written.
#include <algorithm>
#include <cstdio>
#include <random>

#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/pdf_render.h"
#include "support/pdf_tools.h"
#include "support/test_support.h"

using namespace testing_support;
namespace pdf = kit::pdf;

namespace {

std::string Lines(int n, const std::string& text) {
  std::string s;
  for (int i = 0; i < n; ++i) s += text + std::to_string(i + 1) + "\r\n";
  return s;
}

class PdfRenderTest : public ProgramTest {
 protected:
  void TearDown() override {
    pdf::SetFontFamily("");
    kit::SetFaultHook(nullptr);
    ProgramTest::TearDown();
  }
  void NeedPoppler() {
    if (!HavePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo, pdffonts, pdftoppm) not installed";
  }
  pdf::Result Render(const std::string& stream, const std::string& path = "out.pdf") {
    return pdf::RenderPdf(stream, path, pdf::Document{"Test NOCALL", {}});
  }
};

}  // namespace

TEST_F(PdfRenderTest, FormFeedsAndFullPagesCutTheStreamIntoSheets) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<size_t> lineCounts;  // lines of each page
  };
  const std::vector<Case> cases = {
      {"no form feed", "a\r\nb\r\n", {2}},
      {"form feed ends a page", "a\r\n\fb\r\n", {1, 1}},
      {"lines fed after the last form feed leave no sheet", "a\r\n\f\r\n", {1}},
      {"a form feed right after a full page adds no blank one", Lines(66, "x") + "\f", {66}},
      {"a page past 66 lines goes on on the next", Lines(70, "x"), {66, 4}},
      {"a form feed first ejects a blank sheet", "\fa\r\n", {0, 1}},
      {"two form feeds eject a blank sheet", "a\r\n\f\fb\r\n", {1, 0, 1}},
      {"an empty stream is one blank page", "", {0}},
      {"a last line without CR LF is printed", "a\r\nb", {2}},
  };
  for (const auto& c : cases) {
    auto pages = pdf::LayOutPages(c.stream);
    std::vector<size_t> counts;
    for (const auto& p : pages) counts.push_back(p.size());
    EXPECT_EQ(counts, c.lineCounts) << c.what;
  }
}

TEST_F(PdfRenderTest, ControlBytesDoNotPrintAndCarriageReturnOverprints) {
  struct Case {
    const char* what;
    std::string stream;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"printer test", " \bAB", "AB"},
      {"backspace overprints", "AB\bC", "AC"},
      {"carriage return overprints", "ABCD\rxy", "xyCD"},
      {"bell, escape, NUL and DEL", std::string("A\a\x1b") + '\0' + "\x7f" + "B", "AB"},
      {"trailing blanks go", "AB    ", "AB"},
  };
  for (const auto& c : cases) {
    auto pages = pdf::LayOutPages(c.stream + "\r\n");
    ASSERT_EQ(pages.size(), 1u) << c.what;
    ASSERT_EQ(pages[0].size(), 1u) << c.what;
    EXPECT_EQ(pages[0][0], c.line) << c.what;
  }
}

TEST_F(PdfRenderTest, WideRowsNarrowTheGridUpToAPointAndWrapBeyondIt) {
  int cols = 0;
  auto pages = pdf::LayOutPages(std::string(84, 'x') + "\r\n", &cols);
  EXPECT_EQ(cols, 84);
  ASSERT_EQ(pages[0].size(), 1u);
  EXPECT_EQ(pages[0][0].size(), 84u);

  std::string row;
  for (int i = 0; i < 130; ++i) row += char('a' + i % 26);
  pages = pdf::LayOutPages(row + "\r\nz\r\n", &cols);
  EXPECT_EQ(cols, pdf::kMaxColumns);
  ASSERT_EQ(pages[0].size(), 3u);
  // Nothing is lost: the second line holds the rest of the row.
  EXPECT_EQ(pages[0][0] + pages[0][1], row);
  EXPECT_EQ(pages[0][2], "z");

  pdf::LayOutPages("short\r\n", &cols);
  EXPECT_EQ(cols, pdf::kColumns);
}

TEST_F(PdfRenderTest, PagesReadBackAsTheStreamOnA4WithTheFontEmbedded) {
  NeedPoppler();
  std::string stream;
  stream += "     ╔════════════╗\r\n     ║ Größe Übung ║\r\n     ╚════════════╝\r\n"_cp;
  stream += "┌───┬───┐\r\n│ ä │ ß │\r\n└───┴───┘\r\n\f"_cp;
  stream += Lines(70, "Zeile ");  // overflows onto a third sheet
  stream += "\f";
  pdf::Result r = Render(stream);
  ASSERT_EQ(r.status, pdf::Status::kWritten) << r.message;
  EXPECT_EQ(r.pages, 3);

  auto pages = PdfPageLines("out.pdf");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], (std::vector<std::string>{"     ╔════════════╗", "     ║ Größe Übung ║",
                                                  "     ╚════════════╝", "┌───┬───┐", "│ ä │ ß │",
                                                  "└───┴───┘"}));
  ASSERT_EQ(pages[1].size(), 66u);
  EXPECT_EQ(pages[1].front(), "Zeile 1");
  EXPECT_EQ(pages[1].back(), "Zeile 66");
  EXPECT_EQ(pages[2], (std::vector<std::string>{"Zeile 67", "Zeile 68", "Zeile 69", "Zeile 70"}));

  PdfInfo info = ReadPdfInfo("out.pdf");
  EXPECT_EQ(info.pages, 3);
  EXPECT_NEAR(info.widthPt, 595.28, 0.5);
  EXPECT_NEAR(info.heightPt, 841.89, 0.5);
  EXPECT_EQ(info.title, "Test NOCALL");
  EXPECT_EQ(info.creator, "quarno");

  // cairo splits the font into subsets (plain Latin and the rest); each is
  // DejaVu Sans Mono, embedded as a subset.
  auto fonts = ReadPdfFonts("out.pdf");
  ASSERT_FALSE(fonts.empty());
  for (const auto& f : fonts) {
    EXPECT_NE(f.name.find("+DejaVuSansMono"), std::string::npos) << f.name;
    EXPECT_TRUE(f.embedded) << f.name;
    EXPECT_TRUE(f.subset) << f.name;
  }
}

TEST_F(PdfRenderTest, EveryByteValueShowsItsGlyphOrNothing) {
  NeedPoppler();
  // One line per byte: its number, the byte between two bars; a byte that
  // does not print leaves the bars side by side. Bytes that move the print
  // head are checked in the layout tests above.
  std::string stream;
  std::vector<std::string> expected;
  for (int b = 0; b < 256; ++b) {
    if (b == '\r' || b == '\n' || b == '\f' || b == '\b') continue;
    char num[8];
    std::snprintf(num, sizeof num, "%02X", b);
    stream += std::string(num) + " |" + char(b) + "|\r\n";
    std::string glyph;
    if (b >= 32 && b != 127) glyph = kit::Cp437ToUtf8(std::string(1, char(b)));
    // poppler writes the no-break space (255) as the plain space.
    if (b == 255) glyph = " ";
    expected.push_back(std::string(num) + " |" + glyph + "|");
  }
  ASSERT_EQ(Render(stream).status, pdf::Status::kWritten);
  std::vector<std::string> seen;
  for (const auto& page : PdfPageLines("out.pdf"))
    for (const auto& line : page) seen.push_back(line);
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(seen[i], expected[i]);
}

TEST_F(PdfRenderTest, RowsWiderThanEightyColumnsStayOnThePageWhole) {
  NeedPoppler();
  std::string wide = "│ 1000 │"_cp + std::string(80, '-') + "│ END"_cp;  // 93 columns
  ASSERT_EQ(Render(wide + "\r\n").status, pdf::Status::kWritten);
  auto pages = PdfPageLines("out.pdf", 93);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], std::vector<std::string>{kit::Cp437ToUtf8(wide)});
  // Every glyph lies inside the sheet with a margin.
  std::string boxes = RunTool({"pdftotext", "-bbox", "out.pdf", "-"});
  double minX = 1e9, maxX = 0;
  for (size_t at = boxes.find("xMin=\""); at != std::string::npos; at = boxes.find("xMin=\"", at + 1)) {
    minX = std::min(minX, std::atof(boxes.c_str() + at + 6));
    size_t mx = boxes.find("xMax=\"", at);
    maxX = std::max(maxX, std::atof(boxes.c_str() + mx + 6));
  }
  EXPECT_GE(minX, 20.0);
  EXPECT_LE(maxX, pdf::kPageWidthPt - 20.0);
}

TEST_F(PdfRenderTest, AMissingFontWritesNothingAndSaysWhichFont) {
  pdf::SetFontFamily("Quarno Nonexistent Mono");
  pdf::Result r = Render("text\r\n");
  EXPECT_EQ(r.status, pdf::Status::kNoFont);
  EXPECT_NE(r.message.find("Quarno Nonexistent Mono"), std::string::npos) << r.message;
  EXPECT_FALSE(Exists("out.pdf"));
}

TEST_F(PdfRenderTest, AFileThatCannotBeWrittenLeavesTheOldOneInPlace) {
  WriteFile("out.pdf", "old");
  struct Case {
    const char* what;
    const char* op;
    pdf::Status status;
  };
  for (const Case& c : {Case{"create", "writefile", pdf::Status::kCannotCreate},
                        Case{"disk full", "writefilebytes", pdf::Status::kWriteFailed},
                        Case{"rename", "replacefile", pdf::Status::kWriteFailed}}) {
    std::string op = c.op;
    kit::SetFaultHook([op](std::string_view o, const std::string&) { return o == op ? 28 : 0; });
    pdf::Result r = Render(Lines(3000, "Zeile "));
    kit::SetFaultHook(nullptr);
    kit::TakeIoResult();
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(ReadFile("out.pdf"), "old") << c.what;
  }
  // A directory that does not exist.
  EXPECT_EQ(Render("x\r\n", "missing/out.pdf").status, pdf::Status::kCannotCreate);
  kit::TakeIoResult();
}

// A picture of the page at 144 dpi in grey: the box lines must be unbroken
// where one character cell meets the next, across lines and along them.
TEST_F(PdfRenderTest, BoxLinesJoinAcrossLinesAndAlongThem) {
  NeedPoppler();
  // Column 10: a vertical line over three printer lines; line 5: a
  // horizontal line from column 0 to 29.
  std::string stream;
  for (int i = 0; i < 3; ++i) stream += std::string(10, ' ') + "│\r\n"_cp;
  stream += "\r\n" + std::string(30, char(0xC4)) + "\r\n";
  ASSERT_EQ(Render(stream).status, pdf::Status::kWritten);
  int st = -1;
  RunTool({"pdftoppm", "-gray", "-r", "144", "-f", "1", "-l", "1", "-singlefile", "out.pdf", "page"}, &st);
  ASSERT_EQ(st, 0);
  std::string pgm = ReadFile("page.pgm");
  int w = 0, h = 0, maxv = 0, used = 0;
  ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &maxv, &used), 3);
  const size_t data = size_t(used) + 1;
  ASSERT_GE(pgm.size(), data + size_t(w) * size_t(h));
  // Outside the picture counts as paper.
  auto px = [&](double xPt, double yPt) {
    long x = long(xPt * 2), y = long(yPt * 2);
    if (x < 0 || y < 0 || x >= w || y >= h) return uint8_t(255);
    return uint8_t(pgm[data + size_t(y) * size_t(w) + size_t(x)]);
  };
  // The darkest of a few pixels across the line: the stroke is thin.
  auto inkAcrossX = [&](double xPt, double yPt) {
    uint8_t m = 255;
    for (double dx = -2; dx <= 2; dx += 0.5) m = std::min(m, px(xPt + dx, yPt));
    return m < 128;
  };
  auto inkAcrossY = [&](double xPt, double yPt) {
    uint8_t m = 255;
    for (double dy = -2; dy <= 2; dy += 0.5) m = std::min(m, px(xPt, yPt + dy));
    return m < 128;
  };
  const pdf::Grid g = pdf::GridFor(80);
  const double x = g.leftPt + 10.5 * g.cellPt;
  // From inside the first line to inside the third, every half point.
  for (double y = g.topPt + 3; y < g.topPt + 2 * g.lineStepPt + g.ascentPt; y += 0.5)
    ASSERT_TRUE(inkAcrossX(x, y)) << "gap in the vertical line at y = " << y << " pt";
  // The horizontal line sits in the middle of its cell's height.
  double yRow = -1;
  for (double y = g.topPt + 4 * g.lineStepPt; y < g.topPt + 5 * g.lineStepPt && yRow < 0; y += 0.5)
    if (inkAcrossY(g.leftPt + 15 * g.cellPt, y)) yRow = y;
  ASSERT_GT(yRow, 0) << "no horizontal line found";
  for (double xx = g.leftPt + 1; xx < g.leftPt + 29 * g.cellPt; xx += 0.5)
    ASSERT_TRUE(inkAcrossY(xx, yRow)) << "gap in the horizontal line at x = " << xx << " pt";
}

namespace {

// The page layout worked out the plain way, the whole stream at once, as
// the reference for the layout that takes the stream in pieces.
std::vector<std::vector<std::string>> PlainLayout(const std::string& stream, int& cols) {
  auto printable = [](uint8_t c) { return c >= 32 && c != 127; };
  auto trimmed = [](std::string s) {
    size_t end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
  };
  int widest = 0, col = 0;
  for (uint8_t c : stream) {
    if (c == '\r' || c == '\n' || c == '\f') col = 0;
    else if (c == '\b') col = std::max(0, col - 1);
    else if (printable(c)) widest = std::max(widest, ++col);
  }
  cols = std::clamp(widest, pdf::kColumns, pdf::kMaxColumns);
  std::vector<std::vector<std::string>> pages;
  std::vector<std::string> page;
  std::string line;
  bool inked = false, afterFull = false;
  col = 0;
  auto endPage = [&] {
    pages.push_back(page);
    page.clear();
    inked = false;
  };
  auto endLine = [&] {
    page.push_back(trimmed(line));
    line.clear();
    col = 0;
    afterFull = false;
    if (int(page.size()) == pdf::kLinesPerPage) {
      endPage();
      afterFull = true;
    }
  };
  for (uint8_t c : stream) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      endLine();
    } else if (c == '\f') {
      if (!line.empty()) endLine();
      if (!(afterFull && page.empty())) endPage();
      afterFull = false;
      line.clear();
      col = 0;
    } else if (c == '\b') {
      col = std::max(0, col - 1);
    } else if (printable(c)) {
      if (col >= cols) endLine();
      if (size_t(col) >= line.size()) line.resize(size_t(col) + 1, ' ');
      line[size_t(col++)] = char(c);
      if (c != ' ') inked = true;
    }
  }
  if (!trimmed(line).empty()) endLine();
  if (inked) endPage();
  if (pages.empty()) pages.emplace_back();
  return pages;
}

}  // namespace

// Random streams of printer bytes (form feeds, backspaces, carriage
// returns, blank lines, rows past the widest grid, full pages, control
// bytes): laid out whole and fed in pieces of every size, they give the
// pages and the grid of the plain layout.
TEST_F(PdfRenderTest, PagesLaidOutFromPiecesEqualThePlainLayout) {
  std::mt19937 rng(18);
  const std::string alphabet = std::string("ab  \r\n\n\n\f\b\x01\x7f\xb3\xff") + '\0';
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    const int length = int(rng() % (round < 200 ? 400 : 12000));
    for (int i = 0; i < length; ++i) {
      if (rng() % 50 == 0) stream += std::string(70 + rng() % 60, 'w');  // a wide row
      else if (rng() % 400 == 0) stream += Lines(66, "x");               // a full page
      else stream += alphabet[rng() % alphabet.size()];
    }
    int plainCols = 0;
    const auto plain = PlainLayout(stream, plainCols);

    int cols = 0;
    ASSERT_EQ(pdf::LayOutPages(stream, &cols), plain) << "round " << round;
    EXPECT_EQ(cols, plainCols) << "round " << round;

    pdf::ColumnCount count;
    std::vector<std::vector<std::string>> pages;
    pdf::PageLayout layout(plainCols, [&](const std::vector<std::string>& lines) { pages.push_back(lines); });
    for (size_t at = 0; at < stream.size();) {
      const size_t piece = std::min(stream.size() - at, size_t(rng() % 200));
      count.Feed(std::string_view(stream).substr(at, piece));
      layout.Feed(std::string_view(stream).substr(at, piece));
      at += piece;
    }
    EXPECT_EQ(layout.Finish(), int(plain.size())) << "round " << round;
    EXPECT_EQ(count.Columns(), plainCols) << "round " << round;
    ASSERT_EQ(pages, plain) << "round " << round;
  }
}

// A PDF made from a source that hands the stream over in small pieces
// (twice) has the pages of the PDF made from the whole stream.
TEST_F(PdfRenderTest, APdfFromASourceInPiecesEqualsThePdfOfTheWholeStream) {
  NeedPoppler();
  std::string stream = Lines(150, "Zeile ") + "\f" + std::string(90, 'w') + "\r\n\fEnde\r\n";
  ASSERT_EQ(Render(stream, "whole.pdf").status, pdf::Status::kWritten);
  int calls = 0;
  const pdf::StreamSource source = [&](const std::function<void(std::string_view)>& take) {
    ++calls;
    for (size_t at = 0; at < stream.size(); at += 7) take(std::string_view(stream).substr(at, 7));
  };
  pdf::Result r = pdf::RenderPdfFrom(source, "pieces.pdf", pdf::Document{"Test NOCALL", {}});
  ASSERT_EQ(r.status, pdf::Status::kWritten) << r.message;
  EXPECT_EQ(calls, 2);  // once for the widest row, once for the pages
  EXPECT_EQ(r.pages, 5);
  EXPECT_EQ(PdfPageLines("pieces.pdf", 90), PdfPageLines("whole.pdf", 90));
}
