// Figures of the post-processing: duplicate evaluation, class evaluation
// with its split logs, the ADIF and text export, the Cabrillo and ADIF 3
// submission, and the log printout to the printer file. Each is timed from its call until it waits for the key
// that closes its result window.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/bench_data.h"
#include "bench/bench_figures.h"
#include "bench/bench_session.h"
#include "contest/online_print.h"
#include "data/qso_record.h"
#include "kit/config.h"
#include "kit/headless.h"
#include "kit/pdf_render.h"
#include "kit/printer.h"
#include "kit/printout.h"
#include "post/class_eval.h"
#include "post/duplicate_eval.h"
#include "post/export.h"
#include "post/log_printout.h"
#include "post/submission.h"

namespace bench {
namespace {

namespace hl = kit::headless;

// One run of a post-processing operation; false (state skipped) on failure.
bool TimeToResult(benchmark::State& state, void (*operation)(), double& seconds, std::string& shown) {
  MarkWithScreen(shown);
  hl::TypeKey(' ');
  std::string why;
  Clock::time_point t0 = Clock::now();
  if (!RunScripted(operation, &why) || Marks.At.size() != 1) {
    state.SkipWithError(why.empty() ? "no result window" : why.c_str());
    return false;
  }
  seconds = SecondsBetween(t0, Marks.At[0]);
  return true;
}

long SizeOf(const std::string& name) {
  std::error_code ec;
  auto size = std::filesystem::file_size(name, ec);
  return ec ? -1 : long(size);
}

void BM_DuplicateEvaluation(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(kFigDupes, n);
  for (auto _ : state) {
    StartSession(n, true);
    double s;
    std::string shown;
    if (!TimeToResult(state, post::EvaluateDuplicates, s, shown)) break;
    // The generated marks are those of the evaluation: nothing may change.
    if (FileBytes(data::Log.LogFileName) != Data.LogBytes[size_t(SizeIndex(n))]) {
      state.SkipWithError("the evaluation changed the marks");
      break;
    }
    if (shown.find("gefunden!") == std::string::npos) {
      state.SkipWithError("no result shown");
      break;
    }
    EndSession();
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
}

void BM_ClassEvaluation(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(kFigClass, n);
  long ssb = 0, cw = 0;
  for (auto _ : state) {
    StartSession(n, true);
    std::filesystem::remove("SSB-LOG.LOG");
    std::filesystem::remove("CW-LOG.LOG");
    double s;
    std::string shown;
    if (!TimeToResult(state, post::EvaluateClass, s, shown)) break;
    ssb = SizeOf("SSB-LOG.LOG");
    cw = SizeOf("CW-LOG.LOG");
    if (ssb <= 0 || cw <= 0 || ssb + cw != long(n) * data::kQsoRecordSize ||
        shown.find("Dies sind ihre CW -Punkte") == std::string::npos) {
      state.SkipWithError("the split logs do not hold the log");
      break;
    }
    EndSession();
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
  StartSession(n, false);
  fig.OutputBytes = ssb + cw;
  fig.OutputWrite = WriteOnceSeconds({size_t(ssb), size_t(cw)}, true);
  EndSession();
}

void BM_Export(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(kFigExport, n);
  long adif = 0, text = 0;
  for (auto _ : state) {
    StartSession(n, false);
    const std::string adifName = post::ExportFileName(data::Log.LogFileName, ".ADI");
    const std::string textName = post::ExportFileName(data::Log.LogFileName, ".TXT");
    std::filesystem::remove(adifName);
    std::filesystem::remove(textName);
    double s;
    std::string shown;
    if (!TimeToResult(state, post::ExportLog, s, shown)) break;
    adif = SizeOf(adifName);
    text = SizeOf(textName);
    if (adif <= 0 || text <= 0 || shown.find("Alle Daten exportiert!") == std::string::npos) {
      state.SkipWithError("no export files");
      break;
    }
    EndSession();
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
  StartSession(n, false);
  fig.OutputBytes = adif + text;
  fig.OutputWrite = WriteOnceSeconds({size_t(adif), size_t(text)}, true);
  EndSession();
}

void BM_Submission(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(kFigSubmission, n);
  long cabrillo = 0, adif = 0;
  for (auto _ : state) {
    StartSession(n, false);
    const std::string cabrilloName = post::CabrilloFileName(data::Log.LogFileName);
    const std::string adifName = post::Adif3FileName(data::Log.LogFileName);
    std::filesystem::remove(cabrilloName);
    std::filesystem::remove(adifName);
    // From the call through the check window (Enter at once) until the
    // result window waits with both files in place.
    hl::TypeKey(kit::key::kEnter);
    double s;
    std::string shown;
    if (!TimeToResult(state, post::CreateSubmission, s, shown)) break;
    cabrillo = SizeOf(cabrilloName);
    adif = SizeOf(adifName);
    if (cabrillo < long(n) * 60 || adif < long(n) * 150 || shown.find("Cabrillo-Log erstellt!") == std::string::npos) {
      state.SkipWithError("no submission files");
      break;
    }
    EndSession();
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
  StartSession(n, false);
  fig.OutputBytes = cabrillo + adif;
  fig.OutputWrite = WriteOnceSeconds({size_t(cabrillo), size_t(adif)}, true);
  EndSession();
}

// The configuration with one key changed.
void Configure(const char* key, const char* value) {
  kit::config::Values v = kit::config::Effective();
  v.Set(key, value, "bench");
  kit::config::SetEffective(v);
}

// The raw stream alone: the PDF has its own figure.
void BM_PrintLog(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(kFigPrint, n);
  long printed = 0;
  for (auto _ : state) {
    StartSession(n, false);
    Configure("pdf", "off");
    std::filesystem::remove("LPT1.PRN");
    double s;
    std::string shown;
    if (!TimeToResult(state, post::PrintLog, s, shown)) break;
    kit::ClosePrinter();
    printed = SizeOf("LPT1.PRN");
    // 50 rows a page, each row longer than 80 bytes.
    if (printed < long(n) * 80 || shown.find("zum Drucken in Auftrag gegeben") == std::string::npos) {
      state.SkipWithError("the printout is short");
      break;
    }
    EndSession();
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
  Configure("pdf", "on");
  // The printer port is a plain file: written, never synced.
  StartSession(n, false);
  std::filesystem::remove("LPT1.PRN");
  fig.OutputBytes = printed;
  fig.OutputWrite = WriteOnceSeconds({size_t(printed)}, false);
  EndSession();
}

// The log printout's stream (from a run without PDF) rendered into its PDF.
void BM_PrintLogPdf(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(kFigPrintPdf, n);
  StartSession(n, false);
  Configure("pdf", "off");
  std::filesystem::remove("LPT1.PRN");
  std::string why;
  hl::TypeKey(' ');
  if (!RunScripted(post::PrintLog, &why)) {
    state.SkipWithError(why.c_str());
    EndSession();
    return;
  }
  kit::ClosePrinter();
  const std::string stream = FileBytes("LPT1.PRN");
  std::filesystem::remove("LPT1.PRN");
  long bytes = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    kit::pdf::Result r = kit::pdf::RenderPdf(stream, "bench-Log.pdf", kit::pdf::Document{"Logausdruck", {}});
    double s = SecondsBetween(t0, Clock::now());
    // 50 rows a page: a page more for every 50 QSOs.
    if (r.status != kit::pdf::Status::kWritten || r.pages < n / 50) {
      state.SkipWithError(r.message.empty() ? "the PDF is short" : r.message.c_str());
      break;
    }
    bytes = SizeOf("bench-Log.pdf");
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
  std::filesystem::remove("bench-Log.pdf");
  fig.OutputBytes = bytes;
  Configure("pdf", "on");
  EndSession();
}

// A stay in which every QSO of the log was printed online: its rows are
// collected as they are printed (an append per QSO) and rendered when the
// contest screen is left, outside any QSO.
void BM_OnlinePdf(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(kFigOnlinePdf, n);
  std::string rows = contest::OnlineHeader() + "\r\n";
  data::QsoRecord r;
  for (int i = 0; i < n; ++i) rows += contest::OnlineRow(r, uint32_t(i)) + "\r\n";
  for (auto _ : state) {
    StartSession(n, false);
    Configure("pdf", "on");
    kit::printout::AddOnlineBytes(rows);
    Clock::time_point t0 = Clock::now();
    kit::printout::FinishOnlineJob(data::Log.LogFileName, "BENCH");
    double s = SecondsBetween(t0, Clock::now());
    const std::string name = kit::printout::PdfName(kit::printout::Kind::kOnline, data::Log.LogFileName);
    if (SizeOf(name) <= 0) {
      state.SkipWithError("no online PDF");
      break;
    }
    std::filesystem::remove(name);
    EndSession();
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
}

}  // namespace

BENCHMARK(BM_PrintLogPdf)->Apply(AllSizes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnlinePdf)->Apply(AllSizes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuplicateEvaluation)->Apply(AllSizes)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassEvaluation)->Apply(AllSizes)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Apply(AllSizes)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Submission)->Apply(AllSizes)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintLog)->Apply(AllSizes)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
// A million records: the PDF of some 20 000 pages is left out (its own
// target is at the largest 16-bit log).
BENCHMARK(BM_DuplicateEvaluation)->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassEvaluation)->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Submission)->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintLog)->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace bench
