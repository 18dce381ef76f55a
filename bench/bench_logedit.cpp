// Figures of the log browser: one PgDn, a search by call sign, and sorting
// by date and time (kind 1) and by call sign (kind 4). Each is timed from
// the program asking for the key that starts it until it asks for the
// next one.
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"
#include "bench/bench_figures.h"
#include "bench/bench_session.h"
#include "data/qso_record.h"
#include "kit/headless.h"
#include "logedit/browse_log.h"

namespace bench {
namespace {

namespace hl = kit::headless;

// The whole key script is queued before the browser starts. RunScripted then plays it, and the
// timings are read afterwards from the marks queued between the keys.
void BM_BrowserPgDn(benchmark::State& state) {
  const int n = int(state.range(0));
  // Ten pages of 15 from the first QSO lead to number 151, which even the smallest log of 300
  // records still holds.
  constexpr int kPages = 10;
  Figure& fig = FigureOf(kFigPgDn, n);
  for (auto _ : state) {
    StartSession(n, false);
    hl::TypeScan(kit::key::kHome);
    // This extra mark ends the untimed Home key and starts the first page, so page i lies between
    // marks i and i + 1, and ten pages need eleven marks.
    Mark();
    for (int i = 0; i < kPages; ++i) {
      hl::TypeScan(kit::key::kPgDn);
      Mark();
    }
    std::string why;
    if (!RunScripted(logedit::BrowseLog, &why) || Marks.At.size() != kPages + 1) {
      state.SkipWithError(why.empty() ? "the browser did not page" : why.c_str());
      break;
    }
    // The last page shown holds the QSO numbers after ten pages of 15.
    if (hl::TextAt(4, 5, 3) != "151") {
      state.SkipWithError("the browser is not on the eleventh page");
      break;
    }
    double sum = 0;
    for (int i = 0; i < kPages; ++i) {
      double s = SecondsBetween(Marks.At[size_t(i)], Marks.At[size_t(i + 1)]);
      fig.Samples.push_back(s);
      sum += s;
    }
    EndSession();
    // The figure receives each page as its own sample, while the benchmark library gets one mean
    // per iteration.
    state.SetIterationTime(sum / kPages);
  }
  state.SetLabel("per PgDn, mean");
}

void BM_BrowserSearch(benchmark::State& state) {
  const int n = int(state.range(0));
  // PrepareData chose the station worked most often in this log and cut off the leading "OE", so
  // the key is just what is typed after it.
  const std::string& key = Data.SearchKeys[size_t(SizeIndex(n))];
  Figure& fig = FigureOf(kFigSearch, n);
  for (auto _ : state) {
    StartSession(n, false);
    hl::TypeScan(kit::key::kF1);
    hl::TypeText(key);
    // Marking after the call is typed keeps F1 and the typing out of the time; only the work
    // started by Enter counts.
    Mark();
    hl::TypeKey(kit::key::kEnter);
    Mark();
    std::string why;
    if (!RunScripted(logedit::BrowseLog, &why) || Marks.At.size() != 2) {
      state.SkipWithError(why.empty() ? "the search did not end" : why.c_str());
      break;
    }
    if (logedit::Browser.MatchList.size() < 2) {
      state.SkipWithError("the search found less than the station's QSOs");
      break;
    }
    double s = SecondsBetween(Marks.At[0], Marks.At[1]);
    EndSession();
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
}

void BM_Sort(benchmark::State& state, int kind, const char* name) {
  const int n = int(state.range(0));
  const std::string& original = Data.LogBytes[size_t(SizeIndex(n))];
  Figure& fig = FigureOf(name, n);
  for (auto _ : state) {
    StartSession(n, true);
    hl::TypeScan(kit::key::kF5);
    Mark();
    // The kind must be a single digit, as it becomes the menu key: 4 gives '4'.
    hl::TypeKey('0' + kind);
    Mark();
    std::string why;
    if (!RunScripted(logedit::BrowseLog, &why) || Marks.At.size() != 2) {
      state.SkipWithError(why.empty() ? "the sort did not end" : why.c_str());
      break;
    }
    double s = SecondsBetween(Marks.At[0], Marks.At[1]);
    const std::string sorted = FileBytes(data::Log.LogFileName);
    // Equal size with different bytes shows that records moved, not that their order is right.
    // Kind 1 has work to do as well, because about 1 % of the generated QSOs carry a typed time
    // some minutes back.
    if (sorted.size() != original.size() || sorted == original) {
      state.SkipWithError("the log was not reordered");
      break;
    }
    EndSession();
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
  // The sorted log written once, on the disk.
  StartSession(n, false);
  fig.OutputBytes = long(original.size());
  fig.OutputWrite = WriteOnceSeconds({original.size()}, true);
  EndSession();
}

}  // namespace

// With manual time only the values given to SetIterationTime count, so session setup and the
// checks stay out of the result.
BENCHMARK(BM_BrowserPgDn)->Apply(AllSizes)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserSearch)->Apply(AllSizes)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);
// kind1 only becomes part of the benchmark's name; the two arguments after it reach BM_Sort as
// kind and name.
BENCHMARK_CAPTURE(BM_Sort, kind1, 1, kFigSort1)
    ->Apply(AllSizes)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, kind4, 4, kFigSort4)
    ->Apply(AllSizes)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserPgDn)->Apply(HugeSize)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserSearch)->Apply(HugeSize)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, kind1, 1, kFigSort1)
    ->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, kind4, 4, kFigSort4)
    ->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace bench
