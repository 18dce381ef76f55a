// The PDFs of the print jobs: each kind's file holds the same pages as the
// printer stream (the log's then its statistics page), the raw stream
// stays the same with PDFs on or off, the failures (missing font, a PDF
// that cannot be written, a CUPS queue that refuses) are shown without
// touching the stream or the log, and a real CUPS scheduler receives the
// log printout.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <filesystem>

#include "contest/online_print.h"
#include "data/settings.h"
#include "kit/config.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/cups_print.h"
#include "kit/files.h"
#include "kit/pdf_render.h"
#include "kit/printer.h"
#include "kit/printout.h"
#include "kit/shared.h"
#include "logedit/edit_notices.h"
#include "post/checklist.h"
#include "post/cover_sheet.h"
#include "post/log_printout.h"
#include "post/post_fixture.h"
#include "support/pdf_tools.h"
#include "support/private_cups.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
namespace fs = std::filesystem;

namespace {

std::vector<data::QsoRecord> Qsos(int n) {
  std::vector<data::QsoRecord> log;
  for (int i = 0; i < n; ++i)
    log.push_back(MakeQso("OE" + std::to_string(1 + i % 9) + "A" + std::to_string(i), "IN", i % 2 ? "40m" : "80m",
                          "SSB", "12:00", 1 + i % 9));
  return log;
}

void Configure(const std::string& key, const std::string& value) {
  kit::config::Values v = kit::config::Effective();
  v.Set(key, value, "test");
  kit::config::SetEffective(v);
}

// Runs a printout; `keys` answers its pop-ups, the screen is kept as the
// program shows it before each of them.
std::vector<std::string> RunPrintout(void (*printout)(), const std::string& keys) {
  std::vector<std::string> screens;
  for (char k : keys) {
    hl::Then([&] { screens.push_back(hl::ScreenUtf8()); });
    hl::TypeText(std::string(1, k));
  }
  RunResult r = RunScreen(printout);
  EXPECT_FALSE(r.scriptEnded) << "a pop-up more than expected";
  EXPECT_FALSE(r.runtimeError) << r.place;
  EXPECT_EQ(hl::KeysLeft(), 0) << "a pop-up fewer than expected";
  return screens;
}

bool Shows(const std::vector<std::string>& screens, const std::string& utf8) {
  for (const auto& s : screens)
    if (s.find(utf8) != std::string::npos) return true;
  return false;
}

// A stand-in for lp: records its arguments one a line, answers as told.
void UseFakeLp(const std::string& answer, int exitCode) {
  std::string script = fs::current_path().string() + "/fake-lp";
  WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + fs::current_path().string() +
                        "/lp-args\"\necho '" + answer + "'\nexit " + std::to_string(exitCode) + "\n");
  chmod(script.c_str(), 0755);
  kit::cups::SetLpCommand(script);
}

class PrintoutPdfTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    data::Settings.OwnCall = "OE1XYZ";
    data::Log.LogFileName = "OE1XYZ26.LOG";
  }
  void TearDown() override {
    kit::pdf::SetFontFamily("");
    kit::cups::SetLpCommand("");
    unsetenv("CUPS_SERVER");
    PostTest::TearDown();
  }
  void NeedPoppler() {
    if (!HavePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo, pdffonts, pdftoppm) not installed";
  }
  // The printer stream from scratch, for one job.
  void FreshPrinter() {
    kit::ClosePrinter();
    std::remove("LPT1.PRN");
  }
};

}  // namespace

TEST_F(PrintoutPdfTest, EachJobBecomesItsPdfWithTheStreamsPages) {
  NeedPoppler();
  // Past 999 QSOs the log rows are 81 columns wide.
  OpenLog(Qsos(1003));
  data::Settings.OpStreet = "Hauptstraße 1 ÄÖÜ äöü ½ ≥"_cp;
  std::string allBytes;
  for (int b = 128; b < 256; ++b) allBytes += char(b);
  data::Settings.InfoLines[0] = allBytes.substr(0, 60);
  data::Settings.InfoLines[1] = allBytes.substr(60, 68);

  struct Job {
    const char* kind;
    void (*print)();
    const char* file;
    const char* title;
  };
  const Job jobs[] = {
      {"log", post::PrintLog, "OE1XYZ26-Log.pdf", "Logausdruck OE1XYZ"},
      {"checklist", post::PrintChecklist, "OE1XYZ26-Checkliste.pdf", "Bezirkskenner-Checkliste OE1XYZ"},
      {"cover", post::PrintCoverSheet, "OE1XYZ26-Deckblatt.pdf", "Deckblatt OE1XYZ"},
  };
  const std::string look = std::string(QUARNO_BUILD_DIR) + "/printout-look";
  fs::create_directories(look);
  for (const Job& job : jobs) {
    FreshPrinter();
    RunPrintout(job.print, "x");
    ASSERT_TRUE(Exists(job.file)) << job.kind;
    auto expected = StreamPageLines(Printed());
    int columns = 0;
    kit::pdf::LayOutPages(Printed(), &columns);
    auto pages = PdfPageLines(job.file, columns);
    // The log's PDF ends with its statistics page, which the printer does not get.
    const size_t extra = std::string(job.kind) == "log" ? 1 : 0;
    ASSERT_EQ(pages.size(), expected.size() + extra) << job.kind;
    for (size_t p = 0; p < expected.size(); ++p) {
      SCOPED_TRACE(std::string(job.kind) + " page " + std::to_string(p + 1));
      ExpectLines(pages[p], expected[p]);
    }
    // What a reader copies out of the page is the same text.
    auto copied = PdfLayoutPages(job.file);
    ASSERT_EQ(copied.size(), expected.size() + extra) << job.kind;
    for (size_t p = 0; p < expected.size(); ++p) {
      std::vector<std::string> want;
      for (const auto& l : expected[p]) want.push_back(CollapseBlanks(l));
      SCOPED_TRACE(std::string(job.kind) + " page " + std::to_string(p + 1) + ", as copied");
      ExpectLines(copied[p], want);
    }
    PdfInfo info = ReadPdfInfo(job.file);
    EXPECT_EQ(info.pages, int(expected.size() + extra)) << job.kind;
    EXPECT_NEAR(info.widthPt, 595.28, 0.5);
    EXPECT_NEAR(info.heightPt, 841.89, 0.5);
    EXPECT_EQ(info.title, job.title);
    EXPECT_EQ(info.creator, "quarno");
    for (const auto& f : ReadPdfFonts(job.file)) EXPECT_TRUE(f.embedded && f.subset) << f.name;
    // A picture of the first page for a reviewer's eyes.
    int st = -1;
    RunTool({"pdftoppm", "-png", "-r", "80", "-f", "1", "-l", "1", "-singlefile", job.file,
             look + "/" + job.kind},
            &st);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(fs::exists(look + "/" + job.kind + ".png"));
  }
  // The long log's page 21 holds its rows 1001 to 1003 whole.
  auto log = PdfPageLines("OE1XYZ26-Log.pdf", 81);
  ASSERT_EQ(log.size(), 22u);
  ASSERT_EQ(log[20].size(), 8u);  // title box, column header, three rows, closing line
  EXPECT_EQ(log[20][4].substr(0, 16), "│ 1001 │ 14.");
  // Then the statistics page: titled with contest, year and call, its
  // totals those of the log (every QSO at 12:00, on 80 m and 40 m in turn).
  const std::vector<std::string> stats = PdfLayoutPages("OE1XYZ26-Log.pdf").back();
  auto has = [&](const std::string& line) { return std::find(stats.begin(), stats.end(), line) != stats.end(); };
  EXPECT_TRUE(has("QUARNO CONTEST " + std::to_string(kit::Now().year) + " Statistik von OE1XYZ"));
  EXPECT_TRUE(has("QSOs (gültig) 502 501 0 1003"));
  EXPECT_TRUE(has("12"));  // the only hour under the bars
  int st = -1;
  RunTool({"pdftoppm", "-png", "-r", "80", "-f", "22", "-l", "22", "-singlefile", "OE1XYZ26-Log.pdf",
           look + "/log-statistics"},
          &st);
  EXPECT_EQ(st, 0);
}

void EndStay() { kit::printout::FinishOnlineJob(data::Log.LogFileName, data::Settings.OwnCall); }
void BackFromBrowser() { kit::printout::UpdateOnlinePdf(data::Log.LogFileName, data::Settings.OwnCall); }

TEST_F(PrintoutPdfTest, OnlineRowsAndNoticesOfAStayBecomeTheOnlinePdf) {
  NeedPoppler();
  OpenLog(Qsos(3));
  FreshPrinter();
  Configure("print-queue", "laser");
  UseFakeLp("request id is laser-1 (1 file(s))", 0);
  auto qsos = Qsos(3);
  for (uint32_t i = 0; i < 3; ++i) contest::PrintQsoOnline(qsos[i], i);
  EXPECT_TRUE(kit::printout::OnlineJobPending());
  EXPECT_FALSE(Exists("OE1XYZ26-Online.pdf")) << "rendered inside the stay";

  // Back from the browser: the PDF holds the rows so far, nothing printed.
  RunPrintout(BackFromBrowser, "");
  auto pages = PdfPageLines("OE1XYZ26-Online.pdf");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].size(), 4u);  // header and three rows
  EXPECT_FALSE(Exists("lp-args"));

  // The corrections made in the browser join the same job.
  logedit::PrintEditNotice(2, qsos[1]);
  logedit::PrintDeleteNotice(3);
  auto screens = RunPrintout(EndStay, "y");  // CUPS's answer
  EXPECT_TRUE(Shows(screens, "Auftrag laser-1"));
  EXPECT_FALSE(kit::printout::OnlineJobPending());
  pages = PdfPageLines("OE1XYZ26-Online.pdf");
  EXPECT_EQ(pages, StreamPageLines(Printed()));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].size(), 7u);  // and the notice with its row, the delete notice
  EXPECT_EQ(ReadPdfInfo("OE1XYZ26-Online.pdf").title, "Online-Druck OE1XYZ");
  EXPECT_NE(ReadFile("lp-args").find("./OE1XYZ26-Online.pdf"), std::string::npos);
  // A picture of the page for a reviewer's eyes, beside the other kinds'.
  const std::string look = std::string(QUARNO_BUILD_DIR) + "/printout-look";
  fs::create_directories(look);
  int st = -1;
  RunTool({"pdftoppm", "-png", "-r", "80", "-f", "1", "-l", "1", "-singlefile", "OE1XYZ26-Online.pdf",
           look + "/online"},
          &st);
  EXPECT_EQ(st, 0);

  // The next stay replaces the file with its own rows.
  FreshPrinter();
  contest::PrintQsoOnline(qsos[0], 3);
  RunPrintout(EndStay, "y");
  pages = PdfPageLines("OE1XYZ26-Online.pdf");
  EXPECT_EQ(pages, StreamPageLines(Printed()));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].size(), 1u);

  // A stay without online printing leaves the file and prints nothing.
  std::remove("lp-args");
  RunPrintout(EndStay, "");
  EXPECT_TRUE(Exists("OE1XYZ26-Online.pdf"));
  EXPECT_FALSE(Exists("lp-args"));
}

TEST_F(PrintoutPdfTest, TheRawStreamIsTheSameWithPdfsOnOrOff) {
  OpenLog(Qsos(60));
  RunPrintout(post::PrintLog, "x");
  const std::string withPdf = ReadFile("LPT1.PRN");
  ASSERT_TRUE(Exists("OE1XYZ26-Log.pdf"));
  std::remove("OE1XYZ26-Log.pdf");
  FreshPrinter();
  Configure("pdf", "off");
  RunPrintout(post::PrintLog, "x");
  EXPECT_EQ(ReadFile("LPT1.PRN"), withPdf);
  EXPECT_FALSE(Exists("OE1XYZ26-Log.pdf"));
}

TEST_F(PrintoutPdfTest, AFailedPdfIsShownAndTheStreamIsWrittenAnyway) {
  OpenLog(Qsos(60));
  RunPrintout(post::PrintLog, "x");
  const std::string clean = ReadFile("LPT1.PRN");
  const std::string cleanPdf = ReadFile("OE1XYZ26-Log.pdf");
  const std::string logBytes = ReadFile("OE1XYZ26.LOG");

  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* shown;  // UTF-8, on the screen before the key
  };
  const Case cases[] = {
      {"missing font", [] { kit::pdf::SetFontFamily("Quarno Nonexistent Mono"); },
       "Schriftart Quarno Nonexistent Mono fehlt"},
      {"directory not writable",
       [] {
         kit::SetFaultHook([](std::string_view op, const std::string& name) {
           return op == "writefile" && name == "OE1XYZ26-Log.pdf" ? EACCES : 0;
         });
       },
       "OE1XYZ26-Log.pdf"},
      {"disk full",
       [] {
         kit::SetFaultHook([](std::string_view op, const std::string& name) {
           return op == "writefilebytes" && name == "OE1XYZ26-Log.pdf" ? ENOSPC : 0;
         });
       },
       "DISK  ERROR"},
  };
  for (const Case& c : cases) {
    FreshPrinter();
    c.arrange();
    auto screens = RunPrintout(post::PrintLog, "yx");  // the failure's pop-up, then the confirmation
    kit::pdf::SetFontFamily("");
    kit::SetFaultHook(nullptr);
    EXPECT_TRUE(Shows(screens, c.shown)) << c.what << ":\n" << (screens.empty() ? "" : screens[0]);
    EXPECT_EQ(ReadFile("LPT1.PRN"), clean) << c.what;
    EXPECT_EQ(ReadFile("OE1XYZ26-Log.pdf"), cleanPdf) << c.what << ": the old PDF stays";
    EXPECT_EQ(ReadFile("OE1XYZ26.LOG"), logBytes) << c.what;
  }
}

TEST_F(PrintoutPdfTest, TheQueueGetsThePdfAsOneArgumentListAndItsAnswerIsShown) {
  OpenLog(Qsos(5));
  struct Case {
    const char* queue;
    std::string answer;
    int exitCode;
    std::vector<std::string> args;
    const char* shown;
  };
  const Case cases[] = {
      {"laser", "request id is laser-17 (1 file(s))", 0,
       {"-d", "laser", "-t", "Logausdruck OE1XYZ", "./OE1XYZ26-Log.pdf"}, "Auftrag laser-17"},
      {"default", "request id is office-3 (1 file(s))", 0, {"-t", "Logausdruck OE1XYZ", "./OE1XYZ26-Log.pdf"},
       "Auftrag office-3"},
      // Text that a shell would run stays one queue name.
      {"x; touch pwned", "lp: Error - The printer or class does not exist.", 1,
       {"-d", "x; touch pwned", "-t", "Logausdruck OE1XYZ", "./OE1XYZ26-Log.pdf"},
       "lp: Error - The printer or class does not exist."},
  };
  for (const Case& c : cases) {
    Configure("print-queue", c.queue);
    UseFakeLp(c.answer, c.exitCode);
    auto screens = RunPrintout(post::PrintLog, "yx");  // CUPS's answer, then the confirmation
    EXPECT_TRUE(Shows(screens, c.shown)) << c.queue << ":\n" << (screens.empty() ? "" : screens[0]);
    std::vector<std::string> args;
    std::string all = ReadFile("lp-args");
    for (size_t pos = 0, end; (end = all.find('\n', pos)) != std::string::npos; pos = end + 1)
      args.push_back(all.substr(pos, end - pos));
    EXPECT_EQ(args, c.args) << c.queue;
    EXPECT_TRUE(Exists("OE1XYZ26-Log.pdf")) << c.queue;
    EXPECT_FALSE(Exists("pwned"));
  }
}

TEST_F(PrintoutPdfTest, ARealSchedulerPrintsTheLogAndAStoppedQueueIsReported) {
  NeedPoppler();
  PrivateCups cups;
  std::string why;
  if (!cups.Start("quarno-test", &why)) GTEST_SKIP() << "private cupsd cannot start: " << why;
  setenv("CUPS_SERVER", cups.Server().c_str(), 1);
  Configure("print-queue", "quarno-test");
  OpenLog(Qsos(120));

  auto screens = RunPrintout(post::PrintLog, "yx");
  EXPECT_TRUE(Shows(screens, "Auftrag quarno-test-")) << (screens.empty() ? "" : screens[0]);
  auto jobs = cups.ArrivedJobs(1, 10000);
  ASSERT_EQ(jobs.size(), 1u) << "no job arrived at the queue's backend";
  EXPECT_EQ(ReadFile(jobs[0]), ReadFile("OE1XYZ26-Log.pdf"));
  EXPECT_EQ(PdfPageLines(jobs[0]).size(), 4u);  // three pages of the log, the statistics page

  // A queue that refuses: CUPS's words are shown, the PDF and the log stay,
  // and the program goes on (the next printout works).
  ASSERT_TRUE(cups.StopQueue());
  const std::string logBytes = ReadFile("OE1XYZ26.LOG");
  FreshPrinter();
  screens = RunPrintout(post::PrintLog, "yx");
  EXPECT_TRUE(Shows(screens, "CUPS-Fehler")) << (screens.empty() ? "" : screens[0]);
  EXPECT_TRUE(Shows(screens, "not accepting jobs")) << (screens.empty() ? "" : screens[0]);
  EXPECT_TRUE(Exists("OE1XYZ26-Log.pdf"));
  EXPECT_EQ(ReadFile("OE1XYZ26.LOG"), logBytes);
  EXPECT_EQ(cups.ArrivedJobs(2, 500).size(), 1u);
  Configure("print-queue", "");
  FreshPrinter();
  RunPrintout(post::PrintChecklist, "x");
  EXPECT_TRUE(Exists("OE1XYZ26-Checkliste.pdf"));
}

TEST_F(PrintoutPdfTest, ALongJobShowsANoteWhileItsPdfIsRendered) {
  // The screen as it is when the PDF file is created, in the middle of
  // the rendering.
  std::string during;
  kit::SetFaultHook([&](std::string_view op, const std::string& name) {
    if (op == "writefile" && name == "OE1XYZ26-Log.pdf") during = hl::ScreenUtf8();
    return 0;
  });
  struct Case {
    int qsos;
    bool note;
  };
  for (const Case& c : {Case{1000, true}, Case{5, false}}) {
    during.clear();
    OpenLog(Qsos(c.qsos));
    RunPrintout(post::PrintLog, "x");
    ASSERT_FALSE(during.empty()) << c.qsos;
    EXPECT_EQ(during.find("PDF wird erstellt: OE1XYZ26-Log.pdf") != std::string::npos, c.note)
        << c.qsos << " QSOs:\n" << during;
    kit::CloseRecordFile(data::Log.LogFile);
  }
}

TEST_F(PrintoutPdfTest, CoverFieldsWithControlBytesStillGiveTheStreamsPages) {
  NeedPoppler();
  // Every byte value in the fields, controls too: the stream carries them
  // as typed, the PDF follows the stream as a printer would.
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += char(b);
  data::Settings.OpName = bytes.substr(0, 40);
  data::Settings.InfoLines[0] = bytes.substr(0, 64);
  data::Settings.InfoLines[1] = bytes.substr(64, 64);
  data::Settings.InfoLines[2] = bytes.substr(128, 64);
  data::Settings.InfoLines[3] = bytes.substr(192, 64);
  Configure("pdf", "off");
  RunPrintout(post::PrintCoverSheet, "x");
  const std::string raw = ReadFile("LPT1.PRN");
  FreshPrinter();
  Configure("pdf", "on");
  RunPrintout(post::PrintCoverSheet, "x");
  EXPECT_EQ(ReadFile("LPT1.PRN"), raw);
  ASSERT_TRUE(Exists("OE1XYZ26-Deckblatt.pdf"));
  auto laidOut = kit::pdf::LayOutPages(Printed());
  EXPECT_EQ(ReadPdfInfo("OE1XYZ26-Deckblatt.pdf").pages, int(laidOut.size()));
  EXPECT_GE(laidOut.size(), 2u) << "the form feed in the fields starts a sheet";
}

TEST_F(PrintoutPdfTest, AFullLogOf32767QsosGetsItsPdfQuickly) {
  NeedPoppler();
  OpenLog(Qsos(32767));
  auto start = std::chrono::steady_clock::now();
  RunPrintout(post::PrintLog, "x");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "PrintLog with its PDF, 32767 records: " << seconds << " s\n";
  PdfInfo info = ReadPdfInfo("OE1XYZ26-Log.pdf");
  EXPECT_EQ(info.pages, 657);  // 656 sheets of the log, the statistics page
  EXPECT_EQ(size_t(info.pages), StreamPageLines(Printed()).size() + 1);
  // The raw stream under a second, the PDF under two more.
  if (kTimingsCount) { EXPECT_LT(seconds, 3.0); }
}
