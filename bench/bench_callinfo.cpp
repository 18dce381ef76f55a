// The import of the log into callinfo.dat (20 000 stations, half of them
// in the log), timed over the whole operation: it asks for no key. Its
// floor reads callinfo.dat too, which the import cannot do without.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_figures.h"
#include "bench/bench_session.h"
#include "callinfo/callinfo_editor.h"
#include "callinfo/callinfo_file.h"

namespace bench {
namespace {

// One read of a whole file in large reads, median of a few runs.
double ReadOnceSeconds(const std::string& path) {
  std::vector<char> buffer(1 << 20);
  std::vector<double> runs;
  for (int i = 0; i < 21; ++i) {
    Clock::time_point t0 = Clock::now();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    runs.push_back(SecondsBetween(t0, Clock::now()));
  }
  return Median(runs);
}

void BM_ImportCallInfo(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(kFigImport, n);
  size_t added = 0;
  for (auto _ : state) {
    StartSession(n, true);
    std::string why;
    Clock::time_point t0 = Clock::now();
    if (!RunScripted(callinfo::ImportCallInfo, &why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    double s = SecondsBetween(t0, Clock::now());
    const std::string after = FileBytes(callinfo::kCallInfoFileName);
    // The first half of callinfo.dat are the log's earliest stations; every
    // later station of the log is added once.
    const int stations = Data.Stations[size_t(SizeIndex(n))];
    const size_t expected = size_t(std::max(0, stations - kCallInfoStations / 2)) * callinfo::kCallInfoRecordSize;
    if (after.size() != Data.CallInfoBytes.size() + expected ||
        after.compare(0, Data.CallInfoBytes.size(), Data.CallInfoBytes) != 0) {
      state.SkipWithError("the import did not add each new station once");
      break;
    }
    added = after.size() - Data.CallInfoBytes.size();
    EndSession();
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
  // The new records appended once; the import closes the file unsynced.
  // callinfo.dat as it was before is read once, like the log.
  StartSession(n, true);
  fig.InputRead = ReadOnceSeconds(callinfo::kCallInfoFileName);
  fig.OutputBytes = long(added);
  fig.OutputWrite = WriteOnceSeconds({added}, false);
  EndSession();
}

}  // namespace

BENCHMARK(BM_ImportCallInfo)->Apply(AllSizes)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCallInfo)->Apply(HugeSize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace bench
