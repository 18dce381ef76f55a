// The headless session of the in-process figures, its time marks and
// fdatasync timer, the write-once cost of an output, and the figures.
#include "bench/bench_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "bench/bench_data.h"
#include "callinfo/callinfo_file.h"
#include "contest/district_table.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/startup.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/headless.h"
#include "kit/printer.h"
#include "kit/screen.h"

namespace bench {

// A timed session runs in a fixed order: StartSession empties Marks, the key script is queued,
// InstallSyncTimer zeroes SyncTimer, and RunScripted plays the script, whose marks fill both.
// Marks.At and Marks.SyncSeconds grow together, so one index means the same moment in each.
MarkValues Marks;
SyncTimerValues SyncTimer;

double SecondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A file that cannot be opened reads as empty, so PutBack treats a missing file like an empty one
// and has RestoreFile create it.
std::string FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RestoreFile(const std::string& name, const std::string& bytes) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot restore " + name);
  size_t done = 0;
  // write may take fewer bytes than asked, so each round goes on from what is already written.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("cannot restore " + name);
    done += size_t(n);
  }
  // Written back before the clock runs, so no write-back of ours falls
  // into a timed stretch.
  ::fdatasync(fd);
  ::close(fd);
}

namespace {

// A file grown by appends is cut back; one changed otherwise is rewritten.
void PutBack(const std::string& name, const std::string& bytes) {
  const std::string now = FileBytes(name);
  if (now == bytes) return;
  // Only a longer file that still begins with the wanted bytes is cut: a log of 355000 bytes (5000
  // records of 71) grown to 355142 by two appends loses just its tail.
  if (now.size() > bytes.size() && now.compare(0, bytes.size(), bytes) == 0) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, off_t(bytes.size())) < 0) throw std::runtime_error("cannot cut back " + name);
    ::fdatasync(fd);
    ::close(fd);
    return;
  }
  RestoreFile(name, bytes);
}

}  // namespace

void StartSession(int logSize, bool restore) {
  // Comes first because the printer and callinfo names used below are relative to the directory of
  // this log size.
  std::filesystem::current_path(SizeDir(logSize));
  kit::headless::Install();
  kit::ResetConsole(0x07);
  kit::SetFaultHook(nullptr);
  kit::SetPrinterPath("LPT1.PRN");
  Marks = MarkValues{};

  kit::InitScreenKit();
  frame::ResetProgramState();
  data::Settings.OwnCall = kOwnCall;
  data::Settings.OwnDistrict = kOwnDistrict;
  data::Settings.ScoringClass = 3;
  data::Log.LogFileName = frame::MakeLogFileName();
  // Must precede OpenLogFile, so that the log is opened at its planned length; without restore,
  // the records of an earlier session stay in it.
  if (restore) {
    PutBack(data::Log.LogFileName, Data.LogBytes[size_t(SizeIndex(logSize))]);
    PutBack(callinfo::kCallInfoFileName, Data.CallInfoBytes);
  }
  kit::SetTextColor(10);
  kit::SetTextBackground(1);
  frame::OpenLogFile();
  contest::LoadDistrictTable();
}

// Also drops the hook InstallSyncTimer set, so later syncs are no longer counted.
void EndSession() {
  frame::ResetProgramState();
  kit::ClosePrinter();
  kit::SetFaultHook(nullptr);
  std::filesystem::current_path(Data.Root);
}

namespace {
double gSyncBase = 0;  // the kit's fdatasync time when the timer was installed

// The sync time since InstallSyncTimer, as the kit measured it.
double SyncSecondsNow() {
  // Refreshed only when a mark is taken, so SyncTimer.Seconds stands at the last mark, not at the
  // end of the run.
  SyncTimer.Seconds = kit::SyncSecondsSoFar() - gSyncBase;
  return SyncTimer.Seconds;
}
}  // namespace

// Only queues the step; the clock is read when the running script reaches it.
void Mark() {
  kit::headless::Then([] {
    Marks.At.push_back(Clock::now());
    Marks.SyncSeconds.push_back(SyncSecondsNow());
  });
}

// Each QSO leaves two marks around its district's Enter: QSO i has At[2 * i] and At[2 * i + 1], so
// the third one (i = 2) has 4 and 5. Callers rely on this pairing.
void TypePlannedQsos(const std::function<void()>& before) {
  for (const PlannedQso& q : Data.NewQsos) {
    if (before) kit::headless::Then(before);
    kit::headless::TypeText(q.callKeys);
    kit::headless::TypeKey(kit::key::kEnter);
    kit::headless::TypeText(q.districtKeys);
    Mark();
    kit::headless::TypeKey(kit::key::kEnter);
    Mark();
  }
}

// The step keeps a reference, so the string must outlive the run of the script. The clock is read
// before the rows are copied, which keeps the copying out of the stretch that ends here.
void MarkWithScreen(std::string& screen) {
  kit::headless::Then([&screen] {
    Marks.At.push_back(Clock::now());
    Marks.SyncSeconds.push_back(SyncSecondsNow());
    screen.clear();
    for (int row = 1; row <= kit::kScreenRows; ++row) screen += kit::headless::RowText(row) + "\n";
  });
}

bool RunScripted(const std::function<void()>& screen, std::string* why) {
  try {
    screen();
  } catch (const kit::headless::ScriptExhausted&) {
  } catch (const kit::ProgramExit&) {
    if (why) *why = "the program ended";
    return false;
  } catch (const kit::RuntimeErrorExit& e) {
    if (why) *why = "Runtime error " + std::to_string(e.code) + " at " + e.place;
    return false;
  }
  return true;
}

// Call after StartSession, which clears the fault hook and would remove this one.
void InstallSyncTimer() {
  SyncTimer = SyncTimerValues{};
  gSyncBase = kit::SyncSecondsSoFar();
  kit::SetFaultHook([](std::string_view op, const std::string&) {
    if (op == "sync") ++SyncTimer.Count;
    return 0;
  });
}

double WriteOnceSeconds(const std::vector<size_t>& fileSizes, bool durable) {
  size_t largest = 0;
  for (size_t s : fileSizes) largest = std::max(largest, s);
  const std::string bytes(largest, 'x');
  std::vector<double> runs;
  for (int run = 0; run < 7; ++run) {
    Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < fileSizes.size(); ++i) {
      const std::string name = "write-once-" + std::to_string(i) + ".tmp";
      int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("cannot create " + name);
      size_t done = 0;
      while (done < fileSizes[i]) {
        ssize_t n = ::write(fd, bytes.data() + done, fileSizes[i] - done);
        if (n <= 0) throw std::runtime_error("cannot write " + name);
        done += size_t(n);
      }
      if (durable) ::fdatasync(fd);
      ::close(fd);
    }
    runs.push_back(SecondsBetween(t0, Clock::now()));
    // Removed after the clock has stopped, so every run creates its files anew and the removal is
    // not timed.
    for (size_t i = 0; i < fileSizes.size(); ++i) ::unlink(("write-once-" + std::to_string(i) + ".tmp").c_str());
  }
  return Median(runs);
}

std::map<std::pair<std::string, int>, Figure>& Figures() {
  static std::map<std::pair<std::string, int>, Figure> figures;
  return figures;
}

// The first request creates an empty figure. References stay valid while other figures are added,
// since std::map does not move its elements.
Figure& FigureOf(const std::string& name, int logSize) { return Figures()[{name, logSize}]; }

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Picks the nearest rank without interpolating: for 10 samples, p = 0.9 gives 8.6, hence index
  // 8, and the median gives index 5, the upper of the two middle values.
  size_t i = size_t(p * double(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace bench
