// The printer stream as PDF pages: the bytes a job sent to the printer
// (code page 437, CR LF, form feeds) laid out on A4 portrait in an 80-column
// monospaced grid, every character as its Unicode glyph in an embedded
// subset of DejaVu Sans Mono. A pure function of bytes and title, so it is
// tested without any screen; cairo is included here in the .cpp only.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;

namespace kit::pdf {

// A4 in points.
constexpr double kPageWidthPt = 595.2756;
constexpr double kPageHeightPt = 841.8898;
// Printer lines on one page; a page that holds more continues on the next.
constexpr int kLinesPerPage = 66;
// Columns of the grid: a wider row shrinks the whole grid up to
// kMaxColumns, beyond that it wraps onto the next line.
constexpr int kColumns = 80;
constexpr int kMaxColumns = 100;

// A page drawn by its caller after the text pages (A4, origin top left,
// units of points). The renderer saves and restores the state around it.
using ExtraPage = std::function<void(cairo_t* cr, double widthPt, double heightPt)>;

struct Document {
  std::string titleUtf8;               // the PDF's title (job and call sign)
  std::vector<ExtraPage> extraPages;   // appended after the text pages
};

enum class Status {
  kWritten,      // the file is in place
  kNoFont,       // the font is not installed; nothing written
  kCannotCreate, // the file or its temporary file could not be created
  kWriteFailed,  // writing, flushing or renaming failed; the old file stays
  kRenderFailed, // cairo reported an error of its own
};

struct Result {
  Status status = Status::kRenderFailed;
  int pages = 0;        // text pages plus extra pages, when written
  std::string message;  // what went wrong, UTF-8, for the operator
};

// The printer pages of a stream: each page's lines as code page 437 text,
// trailing blanks removed. What RenderPdf draws, page by page.
std::vector<std::vector<std::string>> LayOutPages(std::string_view stream, int* columns = nullptr);

// The columns of the grid a stream is laid out in: its widest row, at
// least kColumns, at most kMaxColumns. Fed the stream in pieces.
class ColumnCount {
 public:
  void Feed(std::string_view bytes);
  int Columns() const;

 private:
  int widest_ = 0, col_ = 0;
};

// The same pages as LayOutPages, handed out one at a time as the stream
// comes in pieces: a printout of any length is laid out in the room of
// one page.
class PageLayout {
 public:
  using PageDone = std::function<void(const std::vector<std::string>& lines)>;
  PageLayout(int columns, PageDone done) : cols_(columns), done_(std::move(done)) {}
  void Feed(std::string_view bytes);
  // The end of the stream: the last page out, and one empty page for a
  // stream that printed none. Returns the number of pages.
  int Finish();

 private:
  void EndLine();
  void EndPage();
  int cols_;
  PageDone done_;
  std::vector<std::string> page_;
  std::string line_;
  int col_ = 0;
  int pages_ = 0;
  bool pageInked_ = false;  // something was printed on the page
  bool afterFull_ = false;  // the page began because the one before was full
};

// A stream that is not held whole: called, it hands the stream's bytes in
// order to `take`, in pieces; it can be called again for the same bytes.
using StreamSource = std::function<void(const std::function<void(std::string_view)>& take)>;

// Where the characters of a page sit, in points from the top left: the
// cell of one character, the left edge of the first column, the top of
// the first line, the step from line to line and the font's ascent above
// the baseline. The grid is centred on
// the sheet; a grid of more than kColumns columns is smaller as a whole.
struct Grid {
  int columns = kColumns;
  double cellPt = 0, leftPt = 0, topPt = 0, lineStepPt = 0, ascentPt = 0;
};
// The grid of a page this many columns wide in the PDFs' font (cellPt 0
// when the font is not installed).
Grid GridFor(int columns);

// Renders the stream into the PDF file `path`, replacing an older one only
// once the new one is complete (temporary file, synced, renamed). IoResult
// is left set when creating or writing the file failed.
Result RenderPdf(std::string_view stream, const std::string& path, const Document& doc);
// The same for a stream handed over by its source, read twice (once for
// its widest row, once page by page as the pages are drawn): neither the
// stream nor its pages are held whole.
Result RenderPdfFrom(const StreamSource& source, const std::string& path, const Document& doc);

// The font family every PDF uses; tests name a missing one to see the
// failure. Empty restores the default.
void SetFontFamily(const std::string& family);
const std::string& FontFamily();

}  // namespace kit::pdf
