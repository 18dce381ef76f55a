// Figures of the one-page printouts of the post-processing menu that still
// go through the whole log: the district checklist (F4) and the cover
// sheet (F3, with the recount the menu makes before it). Each is timed
// from the key until the confirmation waits for its key; the printer port
// is a plain file and PDFs are off, as in the log printout's figure.
// Beside them, the memory each of these operations and the submission
// (F7) adds to the program at its peak.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bench/bench_data.h"
#include "bench/bench_figures.h"
#include "bench/bench_process.h"
#include "bench/bench_session.h"
#include "kit/config.h"
#include "kit/headless.h"
#include "kit/keys.h"
#include "kit/printer.h"
#include "post/checklist.h"
#include "post/post_menu.h"
#include "post/submission.h"

namespace bench {
namespace {

namespace hl = kit::headless;

void PdfOff(bool off) {
  kit::config::Values v = kit::config::Effective();
  v.Set("pdf", off ? "off" : "on", "bench");
  kit::config::SetEffective(v);
}

long PrintedBytes() {
  std::error_code ec;
  auto size = std::filesystem::file_size("LPT1.PRN", ec);
  return ec ? -1 : long(size);
}

// One printout: `keys` lead to it from `screen`, a mark is taken when its
// confirmation asks for a key, and `after` leaves the screen. False (the
// state skipped) when it did not come to the confirmation or printed
// less than `minBytes`.
bool TimePrintout(benchmark::State& state, void (*screen)(), const std::function<void()>& keys,
                  const std::function<void()>& after, long minBytes, double& seconds, long& printed) {
  std::filesystem::remove("LPT1.PRN");
  keys();
  std::string shown;
  MarkWithScreen(shown);
  hl::TypeKey(' ');
  after();
  std::string why;
  Clock::time_point t0 = Clock::now();
  if (!RunScripted(screen, &why) || Marks.At.size() != 1) {
    state.SkipWithError(why.empty() ? "no confirmation window" : why.c_str());
    return false;
  }
  seconds = SecondsBetween(t0, Marks.At[0]);
  kit::ClosePrinter();
  printed = PrintedBytes();
  if (printed < minBytes || shown.find("zum Drucken in Auftrag gegeben") == std::string::npos) {
    state.SkipWithError("the printout is short or was not confirmed");
    return false;
  }
  return true;
}

void Measure(benchmark::State& state, const char* name, void (*screen)(), const std::function<void()>& keys,
             const std::function<void()>& after, long minBytes) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(name, n);
  long printed = 0;
  for (auto _ : state) {
    StartSession(n, true);
    PdfOff(true);
    double s;
    if (!TimePrintout(state, screen, keys, after, minBytes, s, printed)) break;
    EndSession();
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
  PdfOff(false);
  // The printer port is a plain file: written, never synced.
  StartSession(n, false);
  std::filesystem::remove("LPT1.PRN");
  fig.OutputBytes = printed;
  fig.OutputWrite = WriteOnceSeconds({size_t(printed > 0 ? printed : 0)}, false);
  EndSession();
}

// The whole district table on one page, some 50 rows.
void BM_Checklist(benchmark::State& state) {
  Measure(state, kFigChecklist, post::PrintChecklist, [] {}, [] {}, 40 * 80);
}

// From F3 in the post-processing menu, Esc leaving the menu afterwards.
void BM_CoverSheet(benchmark::State& state) {
  Measure(
      state, kFigCoverSheet, post::PostProcessingMenu, [] { hl::TypeScan(kit::key::kF3); },
      [] { hl::TypeKey(kit::key::kEsc); }, 40 * 76);
}

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// The resident memory an operation adds at its peak, in MiB: run in a
// child forked from here whose peak is set back to what it holds once
// the session has started (the kernel's clear_refs), after the freed
// memory it inherited has been handed back, so that the operation finds
// none of it ready. -1 when the child failed.
double AddedPeakMiB(int logSize, void (*operation)(), const std::function<void()>& keys) {
  int out[2];
  if (pipe(out) < 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(out[0]);
    StartSession(logSize, false);
    PdfOff(true);
    keys();
    malloc_trim(0);
    long base = -1;
    if (std::ofstream("/proc/self/clear_refs") << "5") base = StatusKiB("VmRSS:");
    const bool ran = RunScripted(operation, nullptr);
    const long peak = StatusKiB("VmHWM:");
    const long added = ran && base >= 0 && peak >= base ? peak - base : -1;
    const std::string text = std::to_string(added) + "\n";
    if (write(out[1], text.data(), text.size()) < 0) _exit(2);
    _exit(0);
  }
  close(out[1]);
  return ChildKiBAsMiB(out[0], pid);
}

void BM_PostChecksMemory(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    const double submission = AddedPeakMiB(n, post::CreateSubmission, [] {
      hl::TypeKey(kit::key::kEnter);
      hl::TypeKey(' ');
    });
    const double checklist = AddedPeakMiB(n, post::PrintChecklist, [] { hl::TypeKey(' '); });
    const double cover = AddedPeakMiB(n, post::PostProcessingMenu, [] {
      hl::TypeScan(kit::key::kF3);
      hl::TypeKey(' ');
      hl::TypeKey(kit::key::kEsc);
    });
    state.SetIterationTime(SecondsBetween(t0, Clock::now()));
    if (submission < 0 || checklist < 0 || cover < 0) {
      state.SkipWithError("a child failed");
      break;
    }
    state.counters["submission_added_MiB"] = submission;
    state.counters["checklist_added_MiB"] = checklist;
    state.counters["cover_sheet_added_MiB"] = cover;
  }
}

}  // namespace

BENCHMARK(BM_PostChecksMemory)->Arg(kLargestLog)->Arg(kHugeLog)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checklist)->Apply(AllSizes)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoverSheet)->Apply(AllSizes)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checklist)->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoverSheet)->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace bench
