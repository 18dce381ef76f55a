// The benchmark program: generates the data, runs the figures on Google
// Benchmark, prints the table. "--peak-child ROOT SIZE [STEP]" (and
// "--peak-child-idle ROOT SIZE") is the child of the peak-memory figure;
// STEP runs one heavy operation alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_data.h"
#include "bench/bench_figures.h"
#include "bench/bench_process.h"

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) &&
      (std::strcmp(argv[1], "--peak-child") == 0 || std::strcmp(argv[1], "--peak-child-idle") == 0))
    return bench::RunPeakChild(argv[2], std::strcmp(argv[1], "--peak-child") == 0, std::atoi(argv[3]),
                               argc == 5 ? std::atoi(argv[4]) : -1);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    bench::StartLoad = a + " " + b + " " + c;
  }
  // QUARNO_BENCH_DIR: where the logs are written (a disk, not tmpfs, or
  // fdatasync measures nothing).
  const char* parent = std::getenv("QUARNO_BENCH_DIR");
  int code = 0;
  try {
    bench::PrepareData(parent && *parent ? parent : std::filesystem::temp_directory_path().string());
    std::filesystem::current_path(bench::Data.Root);
    benchmark::RunSpecifiedBenchmarks();
    bench::PrintTable();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarno_bench: %s\n", e.what());
    code = 1;
  }
  benchmark::Shutdown();
  bench::RemoveData();
  return code;
}
