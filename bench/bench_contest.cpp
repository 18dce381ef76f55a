// Figures of the contest entry screen: logging one QSO, from the Enter that
// accepts the district until the entry field waits again with the record
// on the disk, the start of the screen with its recount of the log, and
// the statistics window from F8 until it waits for its closing key.
// callinfo.dat (20 000 stations) lies beside the log, as at a contest.
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"
#include "bench/bench_figures.h"
#include "bench/bench_session.h"
#include "callinfo/callinfo_file.h"
#include "contest/entry_screen.h"
#include "contest/exchange_entry.h"
#include "contest/stats.h"
#include "data/qso_record.h"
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
    TypePlannedQsos();
    InstallSyncTimer();
    std::string why;
    if (!RunScripted([] { contest::ContestScreen(); }, &why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    const size_t qsos = Data.NewQsos.size();
    if (data::LogRecordCount() != uint32_t(n) + qsos || Marks.At.size() != 2 * qsos ||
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
    if (!RunScripted([] { contest::ContestScreen(); }, &why) || Marks.At.size() != 1) {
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

// The log-wide work of one QSO, piece by piece, on a call the log does
// not hold: the duplicate check (with its callinfo lookup) that runs again
// at the Enter of the district, on the call index the screen start built;
// the recount of the states over the whole log, which the screen start
// makes (and a QSO only when the log was changed behind the screen's
// back); and the callinfo lookup alone.
void BM_QsoParts(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& dupes = FigureOf(kFigQsoDupeCheck, n);
  Figure& states = FigureOf(kFigQsoStateCount, n);
  Figure& lookup = FigureOf(kFigQsoLookup, n);
  StartSession(n, true);
  contest::RecountStates();  // as the screen start does
  const std::string call = "OE" + Data.NewQsos[0].callKeys + std::string(13, ' ');
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    contest::Exchange.PaddedCall = call.substr(0, 13);
    const bool refused = contest::CheckDuplicate();
    Clock::time_point t1 = Clock::now();
    contest::CountStateMults();
    Clock::time_point t2 = Clock::now();
    callinfo::LookupCallInfo(call.substr(0, 13), "");
    Clock::time_point t3 = Clock::now();
    if (refused || contest::Stats.StateMultCount <= 0) {
      state.SkipWithError("the parts did not run as for a new station");
      break;
    }
    dupes.Samples.push_back(SecondsBetween(t0, t1));
    states.Samples.push_back(SecondsBetween(t1, t2));
    lookup.Samples.push_back(SecondsBetween(t2, t3));
    state.SetIterationTime(SecondsBetween(t0, t3));
  }
  EndSession();
  state.SetLabel("all three parts");
}

// F8 between the QSOs of a running contest: each window opens on the
// figures the QSOs before it kept up to date.
void BM_RateWindow(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(kFigRateWindow, n);
  const size_t qsos = Data.NewQsos.size();
  for (auto _ : state) {
    StartSession(n, true);
    std::vector<std::string> screens(qsos);
    for (size_t i = 0; i < qsos; ++i) {
      Mark();
      hl::TypeScan(kit::key::kF8);
      MarkWithScreen(screens[i]);
      hl::TypeKey('x');  // closes the window
      hl::TypeText(Data.NewQsos[i].callKeys);
      hl::TypeKey(kit::key::kEnter);
      hl::TypeText(Data.NewQsos[i].districtKeys);
      hl::TypeKey(kit::key::kEnter);
    }
    std::string why;
    if (!RunScripted([] { contest::ContestScreen(); }, &why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    // The last window stood before the last QSO, a station new to the log.
    const std::string valid = "W.QSO's : " + std::to_string(contest::Stats.ValidQsoCount - 1) + " ";
    if (Marks.At.size() != 2 * qsos || data::LogRecordCount() != uint32_t(n) + qsos ||
        screens.back().find("STATISTIK") == std::string::npos || screens.back().find(valid) == std::string::npos) {
      state.SkipWithError("the windows did not show the log's figures");
      break;
    }
    double sum = 0;
    for (size_t i = 0; i < qsos; ++i) {
      const double s = SecondsBetween(Marks.At[2 * i], Marks.At[2 * i + 1]);
      fig.Samples.push_back(s);
      sum += s;
    }
    EndSession();
    state.SetIterationTime(sum / double(qsos));
  }
  state.SetLabel("per window, mean");
}

}  // namespace

BENCHMARK(BM_RateWindow)->Apply(AllSizes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QsoParts)->Apply(AllSizes)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogQso)->Apply(AllSizes)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContestScreenStart)->Apply(AllSizes)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RateWindow)->Apply(HugeSize)->UseManualTime()->Iterations(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QsoParts)->Apply(HugeSize)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogQso)->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContestScreenStart)->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace bench
