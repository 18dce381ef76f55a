// The baseline of every size, what the machine itself needs: one
// sequential read of the whole log file in large reads, and one fdatasync
// of a record appended to it. Every other figure is also shown as a
// multiple of their sum.
//
// Beside them, what a pass shared out to the parked helpers pays before
// any of them is at work, after a pause in which the machine fell idle:
// the caller's wake-ups, and the time until the last helper runs. It is no
// floor of anything, but it bounds what sharing a short log's pass out can
// gain on this machine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_figures.h"
#include "bench/bench_session.h"
#include "kit/worker_pool.h"

namespace bench {
namespace {

void BM_BaselineRead(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string path = SizeDir(n) + "/" + LogFileNameFor(2026);
  std::vector<char> buffer(1 << 20);
  Figure& fig = FigureOf(kFigReadLog, n);
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("cannot open the log");
      return;
    }
    size_t total = 0;
    for (;;) {
      ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got <= 0) break;
      total += size_t(got);
    }
    ::close(fd);
    double s = SecondsBetween(t0, Clock::now());
    benchmark::DoNotOptimize(total);
    if (total != size_t(n) * 71) {
      state.SkipWithError("short read of the log");
      return;
    }
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
}

void BM_BaselineSync(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string path = SizeDir(n) + "/baseline-sync.log";
  RestoreFile(path, Data.LogBytes[size_t(SizeIndex(n))]);
  const off_t end = off_t(n) * 71;
  const std::vector<char> record(71, 'x');
  Figure& fig = FigureOf(kFigSyncAppend, n);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the copy of the log");
    return;
  }
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    bool ok = ::pwrite(fd, record.data(), record.size(), end) == ssize_t(record.size()) && ::fdatasync(fd) == 0;
    double s = SecondsBetween(t0, Clock::now());
    if (!ok) {
      state.SkipWithError("append or fdatasync failed");
      break;
    }
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
    state.PauseTiming();
    // The next append is one again, not an overwrite.
    if (::ftruncate(fd, end) < 0 || ::fdatasync(fd) < 0) state.SkipWithError("cannot cut the copy back");
    state.ResumeTiming();
  }
  ::close(fd);
  std::filesystem::remove(path);
}

void BM_BaselineHelperWake(benchmark::State& state) {
  constexpr unsigned kHelpers = 7;  // as many as the contest screen's pass wakes
  Figure& wake = FigureOf(kFigHelperWake, kLargestLog);
  Figure& last = FigureOf(kFigHelperArrival, kLargestLog);
  std::atomic<unsigned> arrived{0};
  std::array<std::atomic<double>, kHelpers> at{};  // seconds after the first wake-up
  Clock::time_point t0;
  const std::function<void()> job = [&] {
    const double s = SecondsBetween(t0, Clock::now());
    const unsigned k = arrived.fetch_add(1);
    if (k < kHelpers) at[k] = s;
  };
  // Each round waits, sleeping, until all of them came: a helper that has
  // not woken when the job ends would not take it up.
  auto round = [&]() -> bool {
    arrived = 0;
    t0 = Clock::now();
    kit::StartHelperJob(kHelpers, job);
    const double woken = SecondsBetween(t0, Clock::now());
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(2);
    while (arrived < kHelpers && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::microseconds(50));
    kit::EndHelperJob();
    if (arrived != kHelpers) return false;
    double latest = 0;
    for (const auto& a : at) latest = std::max(latest, a.load());
    wake.Samples.push_back(woken);
    last.Samples.push_back(latest);
    return true;
  };
  // The threads are started once, at a program's first pass: not measured.
  round();
  wake.Samples.clear();
  last.Samples.clear();
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!round()) {
      state.SkipWithError("the helpers did not all come within 2 s");
      break;
    }
    state.SetIterationTime(last.Samples.back());
  }
}

}  // namespace

BENCHMARK(BM_BaselineRead)->Apply(AllSizes)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineSync)->Apply(AllSizes)->UseManualTime()->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineRead)->Apply(HugeSize)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineSync)->Apply(HugeSize)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineHelperWake)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

}  // namespace bench
