// Logging one QSO on the log of 5 000 records with hamlib's dummy rig
// attached and without, in turns, so that both figures meet the same state
// of the machine: from the Enter that accepts the district until the entry
// field waits again with the record on the disk. With the rig, the program
// starts rigctld itself, the rig stands on 3.6525 MHz LSB, and the client
// polls it on the real clock while the operator types; the operator pauses
// 100 ms before each QSO (outside the timed stretch), so that polls are
// under way around the Enters.
//
// Beside them, the floor of such a QSO: the system calls its timed stretch
// makes, after the same pause, on a copy of the log. At an operator's pace
// the kernel's write path is no longer warm when the Enter comes, and the
// file's modification time moves with every append, so the append alone
// costs several times what it costs back to back.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_figures.h"
#include "bench/bench_session.h"
#include "callinfo/callinfo_file.h"
#include "contest/entry_screen.h"
#include "data/qso_record.h"
#include "kit/headless.h"
#include "kit/rig_client.h"
#include "kit/wait_sources.h"

namespace bench {
namespace {

namespace hl = kit::headless;
constexpr int kRigLog = 5000;

// Serves the rig on the real clock until `done` or the time is up.
bool ServeRigUntil(bool (*done)(), int timeoutMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > end) return false;
    kit::PreparedWait wait;
    int timeout = kit::PrepareWait(wait, 50);
    std::vector<pollfd> fds = wait.fds;
    int n = poll(fds.data(), nfds_t(fds.size()), timeout);
    kit::ServeWait(wait, n > 0 ? fds.data() : nullptr);
  }
  return true;
}

bool OnTheQsoFrequency() {
  const auto& s = kit::rig::Client()->Status();
  return s.known && s.freqHz == 3652500 && s.mode == "LSB";
}

// Starts the program's own dummy rig and tunes it; an empty text when done.
std::string AttachRig() {
  kit::SetSteadyClock(nullptr);
  kit::rig::Start("", "-m 1");
  if (!kit::rig::DaemonPid() || !kit::rig::Client()) return "rigctld (libhamlib-utils) cannot be started";
  kit::rig::Client()->SetPolling(true);
  if (!ServeRigUntil([] { return kit::rig::Client()->Status().connected; }, 3000)) return "rigctld does not answer";
  kit::rig::Client()->TuneFrequency(3652500);
  kit::rig::Client()->TuneMode("LSB");
  if (!ServeRigUntil(OnTheQsoFrequency, 3000)) return "the dummy rig cannot be tuned";
  return "";
}

constexpr int kOperatorPauseMs = 100;

// One QSO's system calls besides its fdatasync, after the operator's
// pause, as the program makes them: the call's Enter asks for the log's
// length and callinfo.dat's state (not timed: the stretch starts at the
// district's Enter); the district's Enter asks for both again and for the
// length once more, appends the record and looks whether the log's name
// still leads to the open file. The sync follows untimed, as in the
// figure. The copy grows by the appends as the log does, and is cut back
// at the end.
void BM_BaselineColdQso(benchmark::State& state) {
  const std::string dir = SizeDir(kRigLog);
  const std::string path = dir + "/baseline-cold.log", info = dir + "/" + callinfo::kCallInfoFileName;
  RestoreFile(path, Data.LogBytes[size_t(SizeIndex(kRigLog))]);
  const off_t start = off_t(kRigLog) * 71;
  const std::vector<char> record(71, 'x');
  Figure& fig = FigureOf(kFigColdQsoCalls, kRigLog);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the copy of the log");
    return;
  }
  off_t end = start;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kOperatorPauseMs));
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && ::stat(info.c_str(), &st) == 0;
    Clock::time_point t0 = Clock::now();
    ok = ok && ::fstat(fd, &st) == 0 && ::stat(info.c_str(), &st) == 0 && ::fstat(fd, &st) == 0 &&
         ::pwrite(fd, record.data(), record.size(), end) == ssize_t(record.size()) && ::stat(path.c_str(), &st) == 0;
    double s = SecondsBetween(t0, Clock::now());
    if (!ok || ::fdatasync(fd) < 0) {
      state.SkipWithError("a system call of the QSO failed");
      break;
    }
    end += off_t(record.size());
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
  if (::ftruncate(fd, start) < 0) state.SkipWithError("cannot cut the copy back");
  ::close(fd);
  std::filesystem::remove(path);
}

void BM_LogQsoWithAndWithoutRig(benchmark::State& state) {
  Figure& without = FigureOf(kFigQsoNoRig, kRigLog);
  Figure& with = FigureOf(kFigQsoRig, kRigLog);
  Figure& withoutWork = FigureOf(kFigQsoNoRigWork, kRigLog);
  Figure& withWork = FigureOf(kFigQsoRigWork, kRigLog);
  bool rig = true;
  long requests = 0;
  for (auto _ : state) {
    rig = !rig;
    StartSession(kRigLog, true);
    if (rig) {
      std::string why = AttachRig();
      if (!why.empty()) {
        kit::rig::Stop();
        state.SkipWithError(why.c_str());
        break;
      }
    }
    const long requestsBefore = rig ? kit::rig::Client()->RequestsSent() : 0;
    TypePlannedQsos([] { std::this_thread::sleep_for(std::chrono::milliseconds(kOperatorPauseMs)); });
    InstallSyncTimer();
    std::string why;
    const bool ran = RunScripted([] { contest::ContestScreen(); }, &why);
    if (rig) {
      requests += kit::rig::Client()->RequestsSent() - requestsBefore;
      kit::rig::Stop();
    }
    if (!ran) {
      state.SkipWithError(why.c_str());
      break;
    }
    const size_t qsos = Data.NewQsos.size();
    if (data::LogRecordCount() != uint32_t(kRigLog) + qsos || Marks.At.size() != 2 * qsos ||
        SyncTimer.Count != int(qsos)) {
      state.SkipWithError("the QSOs were not logged one by one");
      break;
    }
    // With the rig every QSO carries its frequency.
    if (data::ReadLogRecord(uint32_t(kRigLog + qsos - 1)).Freq.Str() != (rig ? "3.6525" : "3.5")) {
      state.SkipWithError("the QSOs do not carry the frequency they should");
      break;
    }
    double sum = 0;
    for (size_t i = 0; i < qsos; ++i) {
      double s = SecondsBetween(Marks.At[2 * i], Marks.At[2 * i + 1]);
      double sync = Marks.SyncSeconds[2 * i + 1] - Marks.SyncSeconds[2 * i];
      (rig ? with : without).Samples.push_back(s);
      (rig ? withWork : withoutWork).Samples.push_back(s - sync);
      sum += s;
    }
    EndSession();
    state.SetIterationTime(sum / double(qsos));
  }
  state.counters["rig_requests_while_typing"] = double(requests);
  state.SetLabel("per QSO, mean of both");
}

}  // namespace

BENCHMARK(BM_BaselineColdQso)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogQsoWithAndWithoutRig)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace bench
