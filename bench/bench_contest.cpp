// Figures of the contest entry screen: logging one QSO, from the Enter that
// accepts the district until the entry field waits again with the record
// on the disk, and the start of the screen with its recount of the log.
// callinfo.dat (5 000 stations) lies beside the log, as at a contest.
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"
#include "bench/bench_figures.h"
#include "bench/bench_session.h"
#include "contest/entry_screen.h"
#include "contest/qso_record.h"
#include "contest/stats.h"
#include "kit/headless.h"

namespace bench {
namespace {

namespace hl = kit::headless;

void BM_LogQso(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& total = FigureOf(kFigQso, n);
  Figure& work = FigureOf(kFigQsoWork, n);
  for (auto _ : state) {
    StartSession(n, true);
    // The operator's keys; the call field opens with "OE".
    for (const PlannedQso& q : Data.NewQsos) {
      hl::TypeText(q.callKeys);
      hl::TypeKey(13);
      hl::TypeText(q.districtKeys);
      Mark();
      hl::TypeKey(13);
      Mark();
    }
    InstallSyncTimer();
    std::string why;
    if (!RunScripted(contest::ContestScreen, &why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    const size_t qsos = Data.NewQsos.size();
    if (contest::LogRecordCount() != uint32_t(n) + qsos || Marks.At.size() != 2 * qsos ||
        SyncTimer.Count != int(qsos)) {
      state.SkipWithError("the QSOs were not logged one by one");
      break;
    }
    double sum = 0;
    for (size_t i = 0; i < qsos; ++i) {
      double s = SecondsBetween(Marks.At[2 * i], Marks.At[2 * i + 1]);
      double sync = Marks.SyncSeconds[2 * i + 1] - Marks.SyncSeconds[2 * i];
      total.Samples.push_back(s);
      work.Samples.push_back(s - sync);
      sum += s;
    }
    EndSession();
    state.SetIterationTime(sum / double(qsos));
  }
  state.SetLabel("per QSO, mean");
}

void BM_ContestScreenStart(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(kFigRecount, n);
  for (auto _ : state) {
    StartSession(n, true);
    Mark();
    std::string why;
    Clock::time_point t0 = Clock::now();
    if (!RunScripted(contest::ContestScreen, &why) || Marks.At.size() != 1) {
      state.SkipWithError(why.empty() ? "the screen did not wait for a key" : why.c_str());
      break;
    }
    double s = SecondsBetween(t0, Marks.At[0]);
    if (contest::Stats.ValidQsoCount <= 0 || contest::Stats.Score <= 0) {
      state.SkipWithError("the screen counted nothing");
      break;
    }
    EndSession();
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
}

}  // namespace

BENCHMARK(BM_LogQso)->Apply(AllSizes)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContestScreenStart)->Apply(AllSizes)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

}  // namespace bench
