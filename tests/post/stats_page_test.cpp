// The statistics page of the printed log: its figures on a fixture log of
// known hours against the program's own recount of the score (the score
// after each hour is the recount of the log cut at that hour's end), and
// the page drawn into a PDF of the test's own, read back with poppler's
// pdftotext, pdfimages and pdftoppm.
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contest/district_table.h"
#include "contest/stats.h"
#include "data/qso_record.h"
#include "kit/chart_page.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "post/post_fixture.h"
#include "post/stats_page.h"
#include "support/pdf_tools.h"

using namespace testing_support;
using data::QsoRecord;

namespace {

// One record of the fixture.
QsoRecord Qso(const std::string& day, const std::string& time, const std::string& band, const std::string& mode,
              const std::string& call, const std::string& district, int state = 0, bool dupe = false) {
  QsoRecord r = MakeQso(call, district, band, mode, time, state, dupe);
  r.Day.Set(day);
  return r;
}

// Four hours of a contest night across midnight UTC. Hour 00 holds only a
// duplicate, which brings a district on 40 m all the same.
std::vector<QsoRecord> NightLog() {
  return {
      Qso("14", "22:05", "80m", "SSB", "OE1AAA", "IN"),
      Qso("14", "22:40", "40m", "CW ", "OE3BBB", "AM"),
      Qso("14", "22:59", "30m", "CW ", "OE1CCC", "IN"),
      Qso("14", "23:10", "80m", "SSB", "OEC12", "GR"),           // official station on 80 m
      Qso("14", "23:30", "80m", "CW ", "OE7EEE", "XX", 7),       // not in the table: its stored state counts
      Qso("15", "00:02", "40m", "SSB", "OE5DDD", "KC", 0, true),  // duplicate
      Qso("15", "01:30", "40m", "SSB", "OEH1", "BA"),            // official call on 40 m: its state counts
      Qso("15", "01:45", "20m", "SSB", "OE9ZZZ", "FC"),          // another band: only a QSO
      Qso("15", "12", "80m", "SSB", "OE2FFF", "LE"),             // a time the chart cannot place
  };
}

// The program's own score of these records, as the post-processing menu
// recounts it.
contest::LogTally Recount(const std::vector<QsoRecord>& records) {
  kit::RecordFile file;
  WriteLog("CUT.LOG", records);
  kit::OpenRecordFile(file, "CUT.LOG", data::kQsoRecordSize);
  EXPECT_EQ(kit::TakeIoResult(), 0);
  contest::LogTally tally = contest::CountLog(file, uint32_t(records.size()), "Lesen aus CUT.LOG",
                                              &contest::DistrictTable.Entries);
  kit::CloseRecordFile(file);
  return tally;
}

// pdfimages is not among the tools HavePoppler looks for.
bool HavePdfImages() {
  int status = 0;
  RunTool({"pdfimages", "-v"}, &status);
  return status == 0 || status == 99;
}

// Draws the page alone into a PDF of A4.
void DrawPdf(const std::string& path, const kit::chart::PageFigures& page) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595.2756, 841.8898);
  cairo_t* cr = cairo_create(surface);
  kit::chart::DrawStatisticsPage(cr, 595.2756, 841.8898, page);
  cairo_show_page(cr);
  ASSERT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

// The text of a one-page PDF as a reader copies it, a line per entry.
std::vector<std::string> PageText(const std::string& pdf) {
  const auto pages = PdfLayoutPages(pdf);
  EXPECT_EQ(pages.size(), 1u) << pdf;
  return pages.empty() ? std::vector<std::string>{} : pages[0];
}

bool HasLine(const std::vector<std::string>& lines, const std::string& utf8) {
  for (const auto& l : lines)
    if (l == utf8) return true;
  return false;
}

// The share of dark pixels of a page rendered as greys (PGM) by pdftoppm.
double DarkShare(const std::string& pdf, const std::string& stem) {
  int status = 0;
  RunTool({"pdftoppm", "-gray", "-r", "40", "-singlefile", pdf, stem}, &status);
  EXPECT_EQ(status, 0);
  std::ifstream in(stem + ".pgm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  EXPECT_EQ(magic, "P5");
  std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(pixels.size(), size_t(w) * size_t(h));
  size_t dark = 0;
  for (unsigned char p : pixels) dark += p < 128;
  return pixels.empty() ? 0 : double(dark) / double(pixels.size());
}

class StatsPageTest : public post_test::PostTest {};

}  // namespace

TEST(AxisStepTest, StepsOfOneTwoFiveWithinTheTicks) {
  struct Case {
    int64_t top;
    int ticks;
    int64_t step;
  };
  for (const Case& c : {Case{1, 8, 1}, Case{8, 8, 1}, Case{9, 8, 2}, Case{16, 8, 2}, Case{17, 8, 5}, Case{41, 8, 10},
                        Case{1234, 8, 200}, Case{1601, 8, 500}, Case{2000000, 5, 500000}, Case{0, 8, 1}}) {
    SCOPED_TRACE(std::to_string(c.top) + "/" + std::to_string(c.ticks));
    EXPECT_EQ(kit::chart::AxisStep(c.top, c.ticks), c.step);
  }
}

TEST_F(StatsPageTest, HoursAndTotalsOfTheNightLog) {
  const std::vector<QsoRecord> log = NightLog();
  OpenLog(log);
  const post::StatisticsFigures f = post::StatisticsOfLog(data::Log.LogFile, uint32_t(log.size()));

  // Hours 22, 23, 00 and 01 UTC, the empty hour 00 among them.
  ASSERT_EQ(f.Hours.size(), 4u);
  struct Column {
    std::string day;
    int hour, b80, b40, b30;
  };
  const Column expected[] = {{"14.03.", 22, 1, 1, 1}, {"", 23, 2, 0, 0}, {"15.03.", 0, 0, 0, 0}, {"", 1, 0, 1, 0}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("hour column " + std::to_string(i));
    EXPECT_EQ(f.Hours[i].DayCp437, expected[i].day);
    EXPECT_EQ(f.Hours[i].Hour, expected[i].hour);
    EXPECT_EQ(f.Hours[i].Band80, expected[i].b80);
    EXPECT_EQ(f.Hours[i].Band40, expected[i].b40);
    EXPECT_EQ(f.Hours[i].Band30, expected[i].b30);
  }
  // The score at the end of each hour is the recount of the log cut there.
  const size_t cutAfter[] = {3, 5, 6, 8};  // records of the fixture up to each hour's end
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("score after hour column " + std::to_string(i));
    const std::vector<QsoRecord> cut(log.begin(), log.begin() + long(cutAfter[i]));
    EXPECT_EQ(f.Hours[i].ScoreAfter, Recount(cut).Score());
  }
  EXPECT_GT(f.Hours[2].ScoreAfter, f.Hours[1].ScoreAfter);  // the duplicate's district

  const post::ContestTotals& t = f.Totals;
  const contest::LogTally whole = Recount(log);
  EXPECT_EQ(t.Valid, int32_t(log.size()) - whole.DupeCount);
  EXPECT_EQ(t.Valid, 8);
  EXPECT_EQ(t.Districts80 + t.Districts40, whole.DistrictMultCount);
  EXPECT_EQ(t.States80 + t.States40 + t.Official80 + t.Official30, whole.StateMultCount);
  EXPECT_EQ(t.Score, whole.Score());
  EXPECT_GT(t.Score, f.Hours.back().ScoreAfter);  // the untimed QSO counts only here
  // By band and mode, worked out from the fixture by hand.
  EXPECT_EQ((std::vector<int32_t>(t.Ssb, t.Ssb + 4)), (std::vector<int32_t>{3, 1, 0, 1}));
  EXPECT_EQ((std::vector<int32_t>(t.Cw, t.Cw + 4)), (std::vector<int32_t>{1, 1, 1, 0}));
  EXPECT_EQ((std::vector<int32_t>(t.Dupes, t.Dupes + 4)), (std::vector<int32_t>{0, 1, 0, 0}));
  EXPECT_EQ(t.Districts80, 3);  // IN, GR, LE (XX is not in the table)
  EXPECT_EQ(t.Districts40, 3);  // AM, KC, BA
  EXPECT_EQ(t.States80, 2);     // 1 and 7; OEC12 counts as an official station instead
  EXPECT_EQ(t.States40, 2);     // 3 and 4
  EXPECT_EQ(t.Official80, 1);   // C
  EXPECT_EQ(t.Official30, 0);
  EXPECT_EQ(t.Untimed, 1);
}

TEST_F(StatsPageTest, EveryRecordADuplicateAndAnEmptyLog) {
  std::vector<QsoRecord> log = NightLog();
  for (QsoRecord& r : log) r.Dupe = true;
  OpenLog(log);
  post::StatisticsFigures f = post::StatisticsOfLog(data::Log.LogFile, uint32_t(log.size()));
  EXPECT_TRUE(f.Hours.empty());  // no hour holds a QSO
  EXPECT_EQ(f.Totals.Valid, 0);
  EXPECT_EQ(f.Totals.Score, 0);
  EXPECT_EQ(f.Totals.Districts80 + f.Totals.Districts40, Recount(log).DistrictMultCount);
  EXPECT_GT(f.Totals.Districts80, 0);

  OpenLog({});
  f = post::StatisticsOfLog(data::Log.LogFile, 0);
  EXPECT_TRUE(f.Hours.empty());
  EXPECT_EQ(f.Totals.Score, 0);
}

TEST_F(StatsPageTest, AMistypedDateShowsOnlyTheHoursWithQsos) {
  std::vector<QsoRecord> log = NightLog();
  log[1].Month.Set("05");  // 14.05., two months later
  OpenLog(log);
  const post::StatisticsFigures f = post::StatisticsOfLog(data::Log.LogFile, uint32_t(log.size()));
  std::vector<std::string> shown;
  for (const auto& h : f.Hours) shown.push_back(h.DayCp437 + std::to_string(h.Hour));
  EXPECT_EQ(shown, (std::vector<std::string>{"14.03.22", "23", "15.03.1", "14.05.22"}));
}

TEST_F(StatsPageTest, ThePageInAPdfReadBackWithPoppler) {
  if (!HavePoppler() || !HavePdfImages())
    GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo, pdffonts, pdftoppm, pdfimages) cannot be started";
  const std::vector<QsoRecord> log = NightLog();
  OpenLog(log);
  const post::StatisticsFigures f = post::StatisticsOfLog(data::Log.LogFile, uint32_t(log.size()));
  DrawPdf("stats.pdf", post::StatisticsPage(f, "OE1XBN", 2026));

  int status = 0;
  const std::vector<std::string> lines = PageText("stats.pdf");
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  SCOPED_TRACE("the page's text:\n" + text);
  EXPECT_TRUE(HasLine(lines, "QUARNO CONTEST 2026 Statistik von OE1XBN"));
  EXPECT_TRUE(HasLine(lines, "80 m 40 m 30 m Summe"));
  EXPECT_TRUE(HasLine(lines, "QSOs (gültig) 4 2 1 8"));
  EXPECT_TRUE(HasLine(lines, "Doppelt 0 1 0 1"));
  EXPECT_TRUE(HasLine(lines, "Bezirke (BEZ) 3 3 - 6"));
  EXPECT_TRUE(HasLine(lines, "Länder + OE-Stat. (BLD) 3 2 0 5"));
  EXPECT_TRUE(HasLine(lines, "Punkte QSO x (BEZ + 2 x BLD) " + std::to_string(f.Totals.Score)));
  EXPECT_EQ(f.Totals.Score, 8 * (6 + 2 * 5));
  EXPECT_FALSE(HasLine(lines, "Keine QSOs mit Uhrzeit im Log"));
  // The hour labels under the bars and the day where it changes.
  EXPECT_TRUE(HasLine(lines, "22 23 00 01"));

  // Vector drawing only: no image in the file.
  const std::string images = RunTool({"pdfimages", "-list", "stats.pdf"}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;  // the two header lines of the list

  // A picture for a reviewer's eyes beside the printouts', and ink where
  // the bars are: more than on the page of an empty log.
  const std::string look = std::string(QUARNO_BUILD_DIR) + "/printout-look";
  std::filesystem::create_directories(look);
  RunTool({"pdftoppm", "-png", "-r", "80", "-singlefile", "stats.pdf", look + "/statistics"}, &status);
  ASSERT_EQ(status, 0);
  std::ifstream png(look + "/statistics.png", std::ios::binary);
  std::string signature(8, '\0');
  png.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  const double full = DarkShare("stats.pdf", "full");
  OpenLog({});
  DrawPdf("empty.pdf", post::StatisticsPage(post::StatisticsOfLog(data::Log.LogFile, 0), "OE1XBN", 2026));
  const double empty = DarkShare("empty.pdf", "empty");
  EXPECT_GT(empty, 0.0);
  EXPECT_GT(full, empty * 1.2);
  const std::vector<std::string> emptyLines = PageText("empty.pdf");
  EXPECT_TRUE(HasLine(emptyLines, "Keine QSOs mit Uhrzeit im Log"));
  EXPECT_TRUE(HasLine(emptyLines, "Punkte QSO x (BEZ + 2 x BLD) 0"));
}
