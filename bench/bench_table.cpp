// The table printed at the end of a run: every figure as a median, its
// 90th percentile, its floor and its multiple of that floor, and the
// target it is held to with whether this run met it; then how each figure
// grew from the largest 16-bit log to a million records.
#include <unistd.h>

#include <algorithm>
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
  for (int n : kLogSizes)
    if (n != kHugeLog) b->Arg(n);
}

void HugeSize(benchmark::internal::Benchmark* b) { b->Arg(kHugeLog); }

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

double MedianOf(const char* name, int n) {
  const Figure* f = Find(name, n);
  return f ? Median(f->Samples) : -1;
}

// The operations that must go through the whole log.
bool WholeLog(const std::string& name) {
  for (const char* op : {kFigRecount, kFigSearch, kFigSort1, kFigSort4, kFigDupes, kFigClass, kFigExport,
                         kFigSubmission, kFigPrint, kFigPrintPdf, kFigImport})
    if (name == op) return true;
  if (name == kFigChecklist || name == kFigCoverSheet) return true;
  return false;
}

// The floor of a figure: the I/O it cannot avoid, measured in this run.
// A whole-log operation reads the log once (and once each other file it
// must read, such as callinfo.dat for the import) and writes its output
// once (with its syncs; one fdatasync where it changes the log in place); a
// screen start or a search only reads. A logged QSO needs its fdatasync;
// the work besides it in the pair, typed at an operator's pace, needs the
// system calls of its stretch after the same pause.
// -1: no floor (the figure is bounded by a time of its own).
double FloorOf(const std::string& name, int n, const Figure& fig) {
  const double read = MedianOf(kFigReadLog, n);
  const double sync = MedianOf(kFigSyncAppend, n);
  if (name == kFigQso || name == kFigQsoNoRig || name == kFigQsoRig) return sync;
  if (name == kFigQsoNoRigWork || name == kFigQsoRigWork) return MedianOf(kFigColdQsoCalls, n);
  if (!WholeLog(name) || read < 0) return -1;
  if (name == kFigRecount || name == kFigSearch) return read;
  const double other = fig.InputRead > 0 ? fig.InputRead : 0;
  if (fig.OutputWrite > 0) return read + other + fig.OutputWrite;
  return sync < 0 ? -1 : read + sync;
}

bool PeakOfOne(const std::string& name) { return name.rfind(kFigPeakOpPrefix, 0) == 0; }

struct Target {
  std::string text;  // empty: no target at this size
  double limit = 0;  // in the figure's unit
};

Target TargetOf(const std::string& name, int n, const Figure& fig) {
  Target t;
  const double floor = FloorOf(name, n, fig);
  if (name == kFigQsoWork || name == kFigQsoNoRigWork) {
    t = {"< 30 us", 30e-6};
  } else if (name == kFigRateWindow && n == 5000) {
    t = {"< 5 ms", 5e-3};
  } else if (name == kFigRateWindow && (n == kLargestLog || n == kHugeLog)) {
    t = {"< 50 ms", 50e-3};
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
    t = n == kHugeLog ? Target{"< 10 ms", 10e-3} : Target{"< 50 ms", 50e-3};
  } else if (name == kFigPeak || name == kFigPeakProgram || PeakOfOne(name)) {
    t = n == kHugeLog ? Target{"< 128 MiB", 128.0} : Target{"< 16 MiB", 16.0};
  } else if (WholeLog(name) && (n == kLargestLog || n == kHugeLog) && floor > 0) {
    t.limit = 3 * floor;
    t.text = "<= 3 x floor = " + Format(t.limit, Unit::kSeconds);
  } else if (name == kFigPgDn && (n == kLargestLog || n == kHugeLog)) {
    t = {"< 100 ms", 100e-3};
  }
  return t;
}

Unit UnitOf(const std::string& name) {
  if (name == kFigIdle || name == kFigIdleRig) return Unit::kPercent;
  if (name == kFigPeak || name == kFigPeakProgram || PeakOfOne(name)) return Unit::kMiB;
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
  std::vector<std::string> order = {
      kFigReadLog, kFigSyncAppend, kFigHelperWake, kFigHelperArrival, kFigQso,    kFigQsoWork, kFigQsoDupeCheck, kFigQsoStateCount,
      kFigQsoLookup, kFigRecount,  kFigRateWindow, kFigQsoNoRig, kFigQsoRig, kFigQsoNoRigWork, kFigQsoRigWork, kFigColdQsoCalls,
      kFigPgDn,    kFigSearch,     kFigSort1,  kFigSort4,
      kFigDupes,   kFigClass,      kFigExport, kFigSubmission, kFigPrint, kFigPrintPdf, kFigOnlinePdf,
      kFigChecklist, kFigCoverSheet,
      kFigImport,  kFigStart,
      kFigIdle,    kFigIdleRig,    kFigPeak};
  // The peak of each operation alone (by name), under the peak of all of
  // them in one child.
  std::vector<std::string> ones;
  for (const auto& [key, fig] : Figures())
    if (PeakOfOne(key.first) && std::find(ones.begin(), ones.end(), key.first) == ones.end()) ones.push_back(key.first);
  order.insert(order.end(), ones.begin(), ones.end());
  order.push_back(kFigPeakProgram);
  std::printf("\nquarno benchmark: medians of each figure beside its floor, the I/O it cannot avoid\n");
  std::printf("(one read of the whole log, its output written once, its fdatasync), measured in this run.\n");
  std::printf("Load average at start %s, at end %s; %ld CPUs online.\n\n", StartLoad.c_str(),
              LoadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-28s %7s %11s %11s %11s %8s  %-28s %s\n", "figure", "N", "median", "p90", "floor", "x floor",
              "target", "met");
  std::printf("%s\n", std::string(116, '-').c_str());
  for (const std::string& name : order) {
    for (int n : kLogSizes) {
      const Figure* fig = Find(name, n);
      if (!fig) continue;
      const Unit unit = UnitOf(name);
      const double median = Median(fig->Samples);
      const double p90 = Percentile(fig->Samples, 0.9);
      const double floor = unit == Unit::kSeconds ? FloorOf(name, n, *fig) : -1;
      std::string floorText = "-", ratio = "-";
      if (floor > 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", median / floor);
        ratio = buf;
        floorText = Format(floor, Unit::kSeconds);
      }
      const Target t = TargetOf(name, n, *fig);
      const char* met = t.text.empty() ? "" : median < t.limit ? "yes" : "NO";
      std::printf("%-28s %7d %11s %11s %11s %8s  %-28s %s\n", name.c_str(), n, Format(median, unit).c_str(),
                  Format(p90, unit).c_str(), floorText.c_str(), ratio.c_str(), t.text.c_str(), met);
    }
  }
  // Growth from the largest 16-bit log to a million records: a whole-log
  // figure should grow as its floor does, a per-QSO figure not at all.
  std::printf("\nGrowth from %d to %d records (the log grew %.1f x):\n", kLargestLog, kHugeLog,
              double(kHugeLog) / kLargestLog);
  for (const std::string& name : order) {
    const Figure* small = Find(name, kLargestLog);
    const Figure* huge = Find(name, kHugeLog);
    if (!small || !huge || UnitOf(name) != Unit::kSeconds || name == kFigReadLog || name == kFigSyncAppend ||
        name == kFigColdQsoCalls)
      continue;
    const double grew = Median(huge->Samples) / Median(small->Samples);
    const double f0 = FloorOf(name, kLargestLog, *small), f1 = FloorOf(name, kHugeLog, *huge);
    if (f0 > 0 && f1 > 0) {
      const double floorGrew = f1 / f0;
      std::printf("  %-28s cost %7.2f x, floor %7.2f x: %s\n", name.c_str(), grew, floorGrew,
                  grew <= 1.25 * floorGrew ? "linear" : "grew faster than its floor");
    } else {
      std::printf("  %-28s cost %7.2f x, no floor: %s\n", name.c_str(), grew,
                  grew <= 1.25 ? "flat" : "grew with the log");
    }
  }
  if (PeakStartupOnlyMiB > 0)
    std::printf("\n(peak memory of the same child after start-up only: %.1f MiB)\n", PeakStartupOnlyMiB);
  std::printf("\n");
}

}  // namespace bench
