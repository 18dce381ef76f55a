// The table printed at the end of a run: every figure as a median, its
// 90th percentile, its multiple of the baseline of its size, and the
// target it is held to with whether this run met it.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_figures.h"
#include "bench/bench_process.h"
#include "bench/bench_session.h"

namespace bench {

void AllSizes(benchmark::internal::Benchmark* b) {
  for (int n : kLogSizes) b->Arg(n);
}

namespace {

enum class Unit { kSeconds, kPercent, kMiB };

std::string Format(double v, Unit unit) {
  char buf[32];
  switch (unit) {
    case Unit::kPercent: std::snprintf(buf, sizeof buf, "%.3f %%", v); break;
    case Unit::kMiB: std::snprintf(buf, sizeof buf, "%.1f MiB", v); break;
    case Unit::kSeconds:
      if (v < 1e-3) std::snprintf(buf, sizeof buf, "%.1f us", v * 1e6);
      else if (v < 1) std::snprintf(buf, sizeof buf, "%.2f ms", v * 1e3);
      else std::snprintf(buf, sizeof buf, "%.2f s", v);
      break;
  }
  return buf;
}

const Figure* Find(const std::string& name, int n) {
  auto it = Figures().find({name, n});
  return it == Figures().end() || it->second.Samples.empty() ? nullptr : &it->second;
}

// B(N): one read of the whole log and one fdatasync, -1 when not measured.
double Baseline(int n) {
  const Figure* read = Find(kFigReadLog, n);
  const Figure* sync = Find(kFigSyncAppend, n);
  return read && sync ? Median(read->Samples) + Median(sync->Samples) : -1;
}

struct Target {
  std::string text;  // empty: no target at this size
  double limit = 0;  // in the figure's unit
};

Target TargetOf(const std::string& name, int n, const Figure& fig) {
  Target t;
  if (name == kFigQsoWork && n == 5000) {
    t = {"< 1 ms", 1e-3};
  } else if (name == kFigRateWindow && n == 5000) {
    t = {"< 5 ms", 5e-3};
  } else if (name == kFigRateWindow && n == kLargestLog) {
    t = {"< 50 ms", 50e-3};
  } else if (name == kFigQso && n == kLargestLog) {
    const Figure* read = Find(kFigReadLog, n);
    const Figure* sync = Find(kFigSyncAppend, n);
    if (read && sync) {
      t.limit = 5 * Median(read->Samples) + Median(sync->Samples);
      t.text = "< 5 read + sync = " + Format(t.limit, Unit::kSeconds);
    }
  } else if ((name == kFigPrintPdf || name == kFigOnlinePdf) && n == kLargestLog) {
    // Rendered once a job has ended, outside any QSO, with a note on the
    // screen while it lasts.
    t = {"< 2 s", 2.0};
  } else if (name == kFigQsoRig || name == kFigQsoRigWork) {
    if (const Figure* without = Find(name == kFigQsoRig ? kFigQsoNoRig : kFigQsoNoRigWork, n)) {
      t.limit = 1.05 * Median(without->Samples);
      t.text = "< 1.05 x no rig = " + Format(t.limit, Unit::kSeconds);
    }
  } else if (name == kFigIdle || name == kFigIdleRig) {
    t = {"< 1 % of a core", 1.0};
  } else if (name == kFigStart) {
    t = {"< 50 ms", 50e-3};
  } else if (name == kFigPeak || name == kFigPeakProgram) {
    t = {"< 16 MiB", 16.0};
  } else if (n == kLargestLog && name != kFigReadLog && name != kFigSyncAppend && name != kFigQsoWork &&
             name.rfind("  part:", 0) != 0) {
    double write = fig.OutputWrite > 0 ? fig.OutputWrite : 0;
    t.limit = 100e-3 + write;
    t.text = fig.OutputWrite > 0 ? "< 100 ms + write " + Format(write, Unit::kSeconds) : "< 100 ms";
  }
  return t;
}

Unit UnitOf(const std::string& name) {
  if (name == kFigIdle || name == kFigIdleRig) return Unit::kPercent;
  if (name == kFigPeak || name == kFigPeakProgram) return Unit::kMiB;
  return Unit::kSeconds;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

std::string StartLoad;

void PrintTable() {
  const std::vector<std::string> order = {
      kFigReadLog, kFigSyncAppend, kFigQso,    kFigQsoWork, kFigQsoDupeCheck, kFigQsoStateCount,
      kFigQsoLookup, kFigRecount,  kFigRateWindow, kFigQsoNoRig, kFigQsoRig, kFigQsoNoRigWork, kFigQsoRigWork,
      kFigPgDn,    kFigSearch,     kFigSort1,  kFigSort4,
      kFigDupes,   kFigClass,      kFigExport, kFigSubmission, kFigPrint, kFigPrintPdf, kFigOnlinePdf,
      kFigImport,  kFigStart,
      kFigIdle,    kFigIdleRig,    kFigPeak,   kFigPeakProgram};
  std::printf("\nquarno benchmark: medians of each figure; xB is the median over B(N) = one read of the\n");
  std::printf("whole log + one fdatasync of an appended record, both measured in this run.\n");
  std::printf("Load average at start %s, at end %s; %ld CPUs online.\n\n", StartLoad.c_str(),
              LoadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-28s %6s %11s %11s %9s  %-32s %s\n", "figure", "N", "median", "p90", "xB", "target", "met");
  std::printf("%s\n", std::string(108, '-').c_str());
  for (const std::string& name : order) {
    for (int n : kLogSizes) {
      const Figure* fig = Find(name, n);
      if (!fig) continue;
      const Unit unit = UnitOf(name);
      const double median = Median(fig->Samples);
      const double p90 = Percentile(fig->Samples, 0.9);
      const double base = Baseline(n);
      std::string ratio = "-";
      if (unit == Unit::kSeconds && base > 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", median / base);
        ratio = buf;
      }
      const Target t = TargetOf(name, n, *fig);
      const char* met = t.text.empty() ? "" : median < t.limit ? "yes" : "NO";
      std::printf("%-28s %6d %11s %11s %9s  %-32s %s\n", name.c_str(), n, Format(median, unit).c_str(),
                  Format(p90, unit).c_str(), ratio.c_str(), t.text.c_str(), met);
    }
  }
  if (PeakStartupOnlyMiB > 0)
    std::printf("\n(peak memory of the same child after start-up only: %.1f MiB)\n", PeakStartupOnlyMiB);
  std::printf("\n");
}

}  // namespace bench
