// Reading the program's PDFs back with poppler's command-line tools, the
// way a reviewer would check them: text per page, page geometry, fonts.
#pragma once
#include <string>
#include <vector>

namespace testing_support {

// Runs a program with an argument list (no shell) and returns its standard
// output; *status gets the exit status (-1 when it could not start).
std::string RunTool(const std::vector<std::string>& argv, int* status = nullptr);

// True when pdftotext, pdfinfo, pdffonts and pdftoppm can be started.
bool HavePoppler();

// The text of each page of a PDF, each word placed on the grid of that
// many columns by the box pdftotext -bbox gives it: one entry per page,
// lines without trailing blanks, blank lines left out.
std::vector<std::vector<std::string>> PdfPageLines(const std::string& pdf, int columns = 80);

// The pages as pdftotext -layout writes them, as a reader copies the text:
// blank lines left out, runs of blanks as one and none in front (its
// layout guesses the width of a gap).
std::vector<std::vector<std::string>> PdfLayoutPages(const std::string& pdf);
std::string CollapseBlanks(const std::string& line);

// A printer stream cut the same way: code page 437 to UTF-8, a page per
// form feed (a last piece without ink is no page), CR LF between lines,
// trailing blanks and blank lines left out, control bytes dropped, the
// no-break space (255) as the blank it prints as.
std::vector<std::vector<std::string>> StreamPageLines(const std::string& cp437);

struct PdfInfo {
  int pages = 0;
  double widthPt = 0, heightPt = 0;
  std::string title, creator;
};
PdfInfo ReadPdfInfo(const std::string& pdf);

// Rows of pdffonts after its header: name, type, encoding, emb, sub, uni.
struct PdfFont {
  std::string name;
  bool embedded = false, subset = false;
};
std::vector<PdfFont> ReadPdfFonts(const std::string& pdf);

}  // namespace testing_support
