// The figures of the table: their names, the log sizes they run at, and
// the target each is held to.
#pragma once
#include <benchmark/benchmark.h>

#include <string>

namespace bench {

// Baselines.
constexpr const char* kFigReadLog = "baseline: read whole log";
constexpr const char* kFigSyncAppend = "baseline: fdatasync 1 append";
// The parked helpers after an idle pause: the caller's wake-ups of the
// contest screen's seven, and the time until the last of them runs.
constexpr const char* kFigHelperWake = "baseline: wake 7 helpers";
constexpr const char* kFigHelperArrival = "  last of them at work";
// Contest screen.
constexpr const char* kFigQso = "log one QSO";
constexpr const char* kFigQsoWork = "log one QSO w/o fdatasync";
constexpr const char* kFigQsoDupeCheck = "  part: duplicate check";
constexpr const char* kFigQsoStateCount = "  part: state recount";
constexpr const char* kFigQsoLookup = "  part: callinfo lookup";
constexpr const char* kFigRecount = "contest screen start";
constexpr const char* kFigRateWindow = "F8 statistics window";
// The same QSOs with and without the dummy rig attached, taken in turns.
constexpr const char* kFigQsoNoRig = "log one QSO, no rig (pair)";
constexpr const char* kFigQsoRig = "log one QSO, rig attached";
constexpr const char* kFigQsoNoRigWork = "  w/o fdatasync, no rig";
constexpr const char* kFigQsoRigWork = "  w/o fdatasync, rig";
// The floor of the pair's QSO besides its fdatasync: the same system calls
// after the same pause of the operator.
constexpr const char* kFigColdQsoCalls = "  floor: its calls, cold";
// Log browser.
constexpr const char* kFigPgDn = "browser: one PgDn";
constexpr const char* kFigSearch = "browser: search a call";
constexpr const char* kFigSort1 = "sort kind 1 (date/time)";
constexpr const char* kFigSort4 = "sort kind 4 (call)";
// Post-processing.
constexpr const char* kFigDupes = "duplicate evaluation";
constexpr const char* kFigClass = "class evaluation";
constexpr const char* kFigExport = "ADIF and text export";
constexpr const char* kFigSubmission = "Cabrillo and ADIF 3 (F7)";
constexpr const char* kFigPrint = "log printout";
constexpr const char* kFigPrintPdf = "log printout PDF";
constexpr const char* kFigOnlinePdf = "online PDF of a stay";
constexpr const char* kFigChecklist = "district checklist (F4)";
constexpr const char* kFigCoverSheet = "cover sheet (F3)";
// Station information.
constexpr const char* kFigImport = "import log into callinfo";
// The real program and whole processes (log of 32 767 records).
constexpr const char* kFigStart = "start to main menu";
constexpr const char* kFigIdle = "idle in entry field (CPU)";
constexpr const char* kFigIdleRig = "idle, rig polled (CPU)";
constexpr const char* kFigPeak = "peak memory, heavy ops";
constexpr const char* kFigPeakProgram = "peak memory, quarno";
// The peak of a child that runs one heavy operation alone: the prefix and
// the operation's name.
constexpr const char* kFigPeakOpPrefix = "  peak: ";

// Every figure of the operations runs at each log size; the log of a
// million records is registered on its own, with fewer iterations.
void AllSizes(benchmark::internal::Benchmark* b);
void HugeSize(benchmark::internal::Benchmark* b);

// Load averages of the machine when the run began, for the table.
extern std::string StartLoad;

// Prints the table of every figure measured in this run.
void PrintTable();

}  // namespace bench
