// poppler's tools as children with argument lists, their output parsed.
#include "support/pdf_tools.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <cstdio>
#include <sstream>

#include "kit/cp437.h"
#include "kit/pdf_render.h"

namespace testing_support {
namespace {

// A trailing carriage return goes along with the blanks. A line of nothing but blanks becomes
// empty, which is how NonBlankLines recognises it.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// The text is cut at each breakAt, and a last piece without a break counts as a line too. Leading
// blanks stay. breakAt must not be empty: pos moves on only by the break's length, so the loop
// would not end.
std::vector<std::string> NonBlankLines(const std::string& text, const std::string& breakAt) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(breakAt, pos);
    std::string line = TrimRight(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (!line.empty()) out.push_back(line);
    if (end == std::string::npos) break;
    pos = end + breakAt.size();
  }
  return out;
}

// The label counts only at the start of a line, so the same words inside a title are not taken for
// it. From "Page size:   595 x 842 pts" the label "Page size:" gives "595 x 842 pts". A missing
// label and an empty value both give "".
std::string After(const std::string& text, const std::string& label) {
  size_t at = text.find("\n" + label);
  if (at == std::string::npos) {
    if (text.rfind(label, 0) != 0) return "";
    at = 0;
  } else {
    // The match starts at the newline, so one step puts at on the label. The first line has no
    // newline before it, which is why it is tested apart.
    at += 1;
  }
  at += label.size();
  size_t end = text.find('\n', at);
  std::string v = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  size_t start = v.find_first_not_of(' ');
  return start == std::string::npos ? "" : v.substr(start);
}

// The ampersand entity has to come last: "&amp;lt;" stands for the text "&lt;", and decoding
// "&amp;" first would turn it into "<".
std::string Unescape(std::string s) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, ch] : kEntities)
    for (size_t at; (at = s.find(entity)) != std::string::npos;) s.replace(at, std::strlen(entity), ch);
  return s;
}

}  // namespace

// The pipe is read to its end before waitpid, because a child with more output than the pipe holds
// would block while the parent waited for it. A program that cannot be executed gives status 127,
// one ended by a signal -1.
std::string RunTool(const std::vector<std::string>& argv, int* status) {
  int fds[2];
  if (pipe(fds) != 0) {
    if (status) *status = -1;
    return "";
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit leaves out the exit handlers and stdio buffers copied from the test program, which
    // would otherwise run or be written twice.
    _exit(127);
  }
  // While the parent holds its own copy of the write end, read never reports the end of the
  // output.
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// A tool that is not installed shows up as 127 from the child in RunTool, so the first missing one
// decides the result.
bool HavePoppler() {
  for (const char* tool : {"pdftotext", "pdfinfo", "pdffonts", "pdftoppm"}) {
    int st = 0;
    RunTool({tool, "-v"}, &st);
    if (st != 0 && st != 99) return false;  // older versions end -v with 99
  }
  return true;
}

std::vector<std::vector<std::string>> PdfPageLines(const std::string& pdf, int columns) {
  // Each word with its box: the column and the line follow from the grid,
  // so blanks inside a line come out exactly as many as were printed.
  const kit::pdf::Grid grid = kit::pdf::GridFor(columns);
  std::string html = RunTool({"pdftotext", "-bbox", "-enc", "UTF-8", pdf, "-"});
  std::vector<std::vector<std::string>> pages;
  size_t pos = 0;
  for (;;) {
    size_t page = html.find("<page ", pos);
    if (page == std::string::npos) break;
    size_t pageEnd = html.find("</page>", page);
    // Keyed by row, so the lines come out from top to bottom in whatever order the words are
    // listed. Rows without a word get no entry, which leaves blank lines out.
    std::map<long, std::string> lines;
    for (size_t w = html.find("<word ", page); w != std::string::npos && w < pageEnd;
         w = html.find("<word ", w + 1)) {
      double xMin = std::atof(html.c_str() + html.find("xMin=\"", w) + 6);
      double yMax = std::atof(html.c_str() + html.find("yMax=\"", w) + 6);
      size_t textStart = html.find('>', w) + 1;
      std::string text = Unescape(html.substr(textStart, html.find("</word>", textStart) - textStart));
      // Rounding absorbs small offsets of the box. With a left margin of 36 pt and cells of 6 pt,
      // a word at 96.2 gives 60.2 / 6 = 10.03, column 10.
      long col = std::lround((xMin - grid.leftPt) / grid.cellPt);
      long row = std::lround((yMax - grid.topPt) / grid.lineStepPt);
      std::string& line = lines[row];
      // Columns count characters, not bytes.
      long have = 0;
      for (unsigned char c : line) have += (c & 0xC0) != 0x80;
      // A word for column 10 after 7 characters gets 3 blanks in front. If the line already
      // reaches that column, the word is joined on without any.
      if (col > have) line.append(size_t(col - have), ' ');
      line += text;
    }
    std::vector<std::string> out;
    for (auto& [row, line] : lines) out.push_back(line);
    pages.push_back(out);
    pos = pageEnd;
  }
  return pages;
}

// A page without text still gets its empty entry, so an index in the result remains the page's
// place in the document.
std::vector<std::vector<std::string>> PdfLayoutPages(const std::string& pdf) {
  std::string text = RunTool({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"});
  std::vector<std::vector<std::string>> pages;
  size_t pos = 0;
  for (;;) {
    size_t end = text.find('\f', pos);
    if (end == std::string::npos) break;  // pdftotext ends every page with a form feed
    auto lines = NonBlankLines(text.substr(pos, end - pos), "\n");
    for (auto& l : lines) l = CollapseBlanks(l);
    pages.push_back(lines);
    pos = end + 1;
  }
  return pages;
}

// The first blank of a run is kept and the leading one cut at the end, so "  a   b " becomes "a b
// ". One trailing blank can remain; PdfLayoutPages passes lines that are already trimmed there.
std::string CollapseBlanks(const std::string& line) {
  std::string out;
  for (char c : line)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  size_t start = out.find_first_not_of(' ');
  return start == std::string::npos ? "" : out.substr(start);
}

std::vector<std::vector<std::string>> StreamPageLines(const std::string& cp437) {
  std::string clean;
  // The cast to uint8_t matters where char is signed: codes from 128 up would be negative and be
  // dropped as control bytes. Code 255 becomes a blank before the lines are cut, so that it is
  // trimmed at a line's end like the others.
  for (char c : cp437)
    if ((uint8_t(c) >= 32 && c != 127) || c == '\r' || c == '\n' || c == '\f') clean += uint8_t(c) == 255 ? ' ' : c;
  auto utf8Lines = [](const std::string& piece) {
    // Only the pair CR LF breaks a line here; a line feed alone stays inside it.
    auto lines = NonBlankLines(piece, "\r\n");
    for (auto& l : lines) l = kit::Cp437ToUtf8(l);
    return lines;
  };
  std::vector<std::vector<std::string>> pages;
  size_t pos = 0;
  for (;;) {
    size_t end = clean.find('\f', pos);
    std::string piece = clean.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    auto lines = utf8Lines(piece);
    // A form feed makes a page even when nothing is on it. "A\fB" gives two pages, "A\f" gives
    // one, and "\f" gives one empty page.
    if (end != std::string::npos || !lines.empty()) pages.push_back(lines);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return pages;
}

// Lines that pdfinfo does not print, or a run that fails, leave 0 and empty strings rather than an
// error.
PdfInfo ReadPdfInfo(const std::string& pdf) {
  std::string text = RunTool({"pdfinfo", "-enc", "UTF-8", pdf});
  PdfInfo info;
  info.pages = std::atoi(After(text, "Pages:").c_str());
  std::istringstream size(After(text, "Page size:"));
  std::string x;
  // The size reads like "595 x 842 pts": x takes the letter between the two numbers, and the rest
  // is ignored.
  size >> info.widthPt >> x >> info.heightPt;
  info.title = After(text, "Title:");
  info.creator = After(text, "Creator:");
  return info;
}

std::vector<PdfFont> ReadPdfFonts(const std::string& pdf) {
  std::string text = RunTool({"pdffonts", pdf});
  std::vector<PdfFont> fonts;
  std::istringstream in(text);
  std::string line;
  int row = 0;
  while (std::getline(in, line)) {
    if (row++ < 2) continue;  // the header and its underline
    std::istringstream cols(line);
    std::vector<std::string> words;
    for (std::string w; cols >> w;) words.push_back(w);
    // name type [type...] encoding emb sub uni object ID
    if (words.size() < 7) continue;
    PdfFont f;
    f.name = words[0];
    size_t n = words.size();
    // Counted from the end, because a type can be several words. "ABCDEF+Mono CID TrueType
    // Identity-H yes yes yes 8 0" has 9 words, so emb is word 4 and sub word 5, counted from 0.
    f.embedded = words[n - 5] == "yes";
    f.subset = words[n - 4] == "yes";
    fonts.push_back(f);
  }
  return fonts;
}

}  // namespace testing_support
