// Figures of whole processes: the time from starting build/quarno on a
// pseudo-terminal of 80 x 25 until its main menu has arrived there, and the
// peak memory of a child that runs the heaviest operations one after the
// other, each with the log of 32 767 records and with a million (and of a
// child that runs one of them alone, for each); the CPU it
// uses over 10 seconds while the contest screen's entry field waits with
// the clock running, without and with a rig polled (32 767 records).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

#include "bench/bench_data.h"
#include "bench/bench_figures.h"
#include "bench/bench_process.h"
#include "bench/bench_session.h"
#include "callinfo/callinfo_editor.h"
#include "callinfo/callinfo_file.h"
#include "contest/entry_screen.h"
#include "data/settings.h"
#include "kit/files.h"
#include "kit/headless.h"
#include "logedit/browse_log.h"
#include "post/class_eval.h"
#include "post/duplicate_eval.h"
#include "post/export.h"
#include "post/log_printout.h"

namespace bench {
namespace {

namespace hl = kit::headless;

// One run of build/quarno on a pseudo-terminal.
struct Program {
  pid_t pid = -1;      // the program's process, -1 while none
  int master = -1;     // our side of the terminal
  std::string output;  // everything it printed so far
};

int CurrentYear() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

// A directory for the real program: the table, the settings with the own
// district (written by the program's own writer), the log of the given
// size under the name of this year, and callinfo.dat.
std::string ProgramDir(int logSize = kLargestLog) {
  const std::string dir = Data.Root + (logSize == kLargestLog ? "/program" : "/program" + std::to_string(logSize));
  if (std::filesystem::exists(dir)) return dir;
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  std::filesystem::copy_file(std::string(QUARNO_SOURCE_DIR) + "/data/BEZIRKE.DAT", "BEZIRKE.DAT");
  RestoreFile(LogFileNameFor(CurrentYear()), Data.LogBytes[size_t(SizeIndex(logSize))]);
  RestoreFile(callinfo::kCallInfoFileName, Data.CallInfoBytes);
  data::Settings = data::SettingsValues{};
  data::Settings.OwnCall = kOwnCall;
  data::Settings.OwnDistrict = kOwnDistrict;
  data::Settings.ScoringClass = 3;
  data::SaveSettings();
  data::Settings = data::SettingsValues{};
  std::filesystem::current_path(Data.Root);
  return dir;
}

// Started with posix_spawn, not fork: a fork of this process, which holds
// every generated log, would first copy and then tear down its page
// tables, and that would be timed as the program's start. The child opens
// the terminal after setsid, which makes it its controlling terminal.
bool Launch(Program& p, const std::string& dir) {
  auto fail = [&p] {
    if (p.master >= 0) close(p.master);
    p = Program{};
    return false;
  };
  p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0 || ioctl(p.master, TIOCSWINSZ, &ws) != 0)
    return fail();
  const std::string slave = ptsname(p.master);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("TERM=", 0) == 0 || v.rfind("LANG=", 0) == 0 || v.rfind("LC_ALL=", 0) == 0 ||
        v.rfind("QUARNO_PRINTER=", 0) == 0)
      continue;
    env.push_back(v);
  }
  for (const char* v : {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"}) env.emplace_back(v);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  char arg0[] = "quarno";
  char* argv[] = {arg0, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, slave.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  const int rc = posix_spawn(&p.pid, QUARNO_BINARY, &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? true : fail();
}

// Reads what the program prints for up to timeoutMs; returns at once when
// `until` has appeared (searched from `from` on).
bool ReadUntil(Program& p, const std::string& until, int timeoutMs, size_t from = 0) {
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[65536];
  for (;;) {
    if (!until.empty() && p.output.find(until, from) != std::string::npos) return true;
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0) return until.empty();
    struct pollfd pfd {p.master, POLLIN, 0};
    if (poll(&pfd, 1, left) <= 0) continue;
    ssize_t n = read(p.master, buf, sizeof buf);
    if (n <= 0) return false;  // the program has gone
    p.output.append(buf, size_t(n));
  }
}

// Ends the program with SIGTERM, as a shutdown would; returns its rusage.
struct rusage Stop(Program& p) {
  struct rusage ru {};
  if (p.pid > 0) {
    kill(p.pid, SIGTERM);
    char buf[4096];
    while (read(p.master, buf, sizeof buf) > 0) {
    }
    int status = 0;
    wait4(p.pid, &status, 0, &ru);
  }
  if (p.master >= 0) close(p.master);
  p = Program{};
  return ru;
}

// CPU time of a process in seconds: nanoseconds on the CPU from
// schedstat, clock ticks from stat where schedstat is missing.
double CpuSeconds(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  if (sched >> ns) return double(ns) * 1e-9;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Peak resident memory of a process since its exec (VmHWM), KiB.
long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

constexpr const char* kMainMenuText = "Contestmodus";  // row 10 of the main menu
constexpr const char* kContestText = "W.QSO";          // the contest screen's panel

void BM_StartToMainMenu(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string dir = ProgramDir(n);
  Figure& fig = FigureOf(kFigStart, n);
  for (auto _ : state) {
    Program p;
    Clock::time_point t0 = Clock::now();
    if (!Launch(p, dir)) {
      state.SkipWithError("cannot start quarno on a pseudo-terminal");
      break;
    }
    bool shown = ReadUntil(p, kMainMenuText, 5000);
    double s = SecondsBetween(t0, Clock::now());
    Stop(p);
    if (!shown) {
      state.SkipWithError("the main menu did not appear");
      break;
    }
    fig.Samples.push_back(s);
    state.SetIterationTime(s);
  }
}

// The CPU the program uses while the entry field waits. With `rigText`,
// the program shows that text (its rig's line) before the time starts.
void IdleInEntryField(benchmark::State& state, const std::string& dir, Figure& idle, Figure* peak,
                      const std::string& rigText) {
  for (auto _ : state) {
    Program p;
    if (!Launch(p, dir) || !ReadUntil(p, kMainMenuText, 5000)) {
      Stop(p);
      state.SkipWithError("the main menu did not appear");
      break;
    }
    size_t from = p.output.size();
    const char f1[] = "\x1bOP";
    if (write(p.master, f1, 3) != 3 || !ReadUntil(p, kContestText, 5000, from)) {
      Stop(p);
      state.SkipWithError("the contest screen did not appear");
      break;
    }
    if (!rigText.empty() && !ReadUntil(p, rigText, 5000, from)) {
      Stop(p);
      state.SkipWithError("the contest screen shows no rig (does this build read quarno.conf?)");
      break;
    }
    ReadUntil(p, "", 1000);  // the screen settles
    const double cpu0 = CpuSeconds(p.pid);
    Clock::time_point t0 = Clock::now();
    ReadUntil(p, "", 10000);
    const double wall = SecondsBetween(t0, Clock::now());
    const double cpu = CpuSeconds(p.pid) - cpu0;
    const double peakMiB = double(PeakKiB(p.pid)) / 1024.0;
    Stop(p);
    idle.Samples.push_back(100.0 * cpu / wall);
    if (peak) peak->Samples.push_back(peakMiB);
    state.SetIterationTime(wall);
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["peak_MiB"] = peakMiB;
  }
}

void BM_IdleInEntryField(benchmark::State& state) {
  IdleInEntryField(state, ProgramDir(), FigureOf(kFigIdle, kLargestLog), &FigureOf(kFigPeakProgram, kLargestLog),
                   "");
}

// The same with a rig: the program starts hamlib's dummy rig (rigctld -m 1)
// itself and polls it every 300 ms while the entry field waits.
void BM_IdleInEntryFieldWithRig(benchmark::State& state) {
  const std::string dir = Data.Root + "/program-rig";
  if (!std::filesystem::exists(dir)) {
    std::filesystem::copy(ProgramDir(), dir);
    std::ofstream(dir + "/quarno.conf") << "rig-start = -m 1\n";
  }
  // The dummy starts at 145 MHz FM.
  IdleInEntryField(state, dir, FigureOf(kFigIdleRig, kLargestLog), nullptr, "145.000 MHz FM");
}

// The child's heavy operations on the largest log, in the order an
// operator meets them, each with its name in the table.
struct HeavyStep {
  const char* name;
  void (*screen)();
  void (*keys)();
};

const std::vector<HeavyStep>& HeavySteps() {
  static const std::vector<HeavyStep> steps = {
      {"contest screen, 10 QSOs", [] { contest::ContestScreen(); },
       [] {
         for (int i = 0; i < 10; ++i) {
           hl::TypeText(std::string("9ZZZ") + char('A' + i));  // four letters: in no generated log
           hl::TypeKey(kit::key::kEnter);
           hl::TypeText(kOwnDistrict);
           hl::TypeKey(kit::key::kEnter);
         }
       }},
      {"browser: search, page", logedit::BrowseLog,
       [] {
         hl::TypeScan(kit::key::kF1);
         hl::TypeText("1AB");
         hl::TypeKey(kit::key::kEnter);
         hl::TypeScan(kit::key::kHome);
         hl::TypeScan(kit::key::kPgDn);
       }},
      {"browser: sort 1 and 4", logedit::BrowseLog,
       [] {
         hl::TypeScan(kit::key::kF5);
         hl::TypeKey('1');
         hl::TypeScan(kit::key::kF5);
         hl::TypeKey('4');
       }},
      {"duplicate evaluation", post::EvaluateDuplicates, [] { hl::TypeKey(' '); }},
      {"class evaluation", post::EvaluateClass, [] { hl::TypeKey(' '); }},
      {"export", post::ExportLog, [] { hl::TypeKey(' '); }},
      {"log printout with PDF", post::PrintLog, [] { hl::TypeKey(' '); }},
      {"import into callinfo", callinfo::ImportCallInfo, [] {}},
  };
  return steps;
}

// One step, or all of them (step -1).
void RunHeavyOperations(int logSize, int only = -1) {
  const auto& steps = HeavySteps();
  for (int i = 0; i < int(steps.size()); ++i) {
    if (only >= 0 && i != only) continue;
    StartSession(logSize, false);
    steps[size_t(i)].keys();
    if (!RunScripted(steps[size_t(i)].screen, nullptr)) _exit(3);
    EndSession();
  }
}

// Peak memory of a fresh process of this program: with `heavy`, after the
// heavy operations; without, after the start-up alone. The child reports
// its own VmHWM: ru_maxrss of a child forked from this (large) process
// would carry our size across its exec.
double ChildPeakMiB(bool heavy, int logSize, int step = -1) {
  int out[2];
  if (pipe(out) < 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const std::string size = std::to_string(logSize), only = std::to_string(step);
    execl("/proc/self/exe", "quarno_bench", heavy ? "--peak-child" : "--peak-child-idle", Data.Root.c_str(),
          size.c_str(), only.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  return ChildKiBAsMiB(out[0], pid);
}

void BM_PeakMemory(benchmark::State& state) {
  const int n = int(state.range(0));
  Figure& fig = FigureOf(kFigPeak, n);
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    double idle = ChildPeakMiB(false, n);
    double heavy = ChildPeakMiB(true, n);
    state.SetIterationTime(SecondsBetween(t0, Clock::now()));
    if (heavy < 0 || idle < 0) {
      state.SkipWithError("the child process failed");
      break;
    }
    fig.Samples.push_back(heavy);
    state.counters["peak_MiB"] = heavy;
    state.counters["startup_only_MiB"] = idle;
    if (n == kLargestLog) PeakStartupOnlyMiB = idle;
    // Each operation alone in a fresh child: which one sets the peak.
    for (int i = 0; i < int(HeavySteps().size()); ++i) {
      const double alone = ChildPeakMiB(true, n, i);
      if (alone >= 0) FigureOf(std::string(kFigPeakOpPrefix) + HeavySteps()[size_t(i)].name, n).Samples.push_back(alone);
    }
  }
}

}  // namespace

double PeakStartupOnlyMiB = -1;

double ChildKiBAsMiB(int fd, int pid) {
  std::string said;
  char buf[256];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const long kib = std::atol(said.c_str());
  return kib < 0 ? -1 : double(kib) / 1024.0;
}

int RunPeakChild(const std::string& root, bool heavy, int logSize, int step) {
  Data.Root = root;
  StartSession(logSize, false);
  EndSession();
  if (heavy) RunHeavyOperations(logSize, step);
  std::printf("%ld\n", PeakKiB(getpid()));
  return 0;
}

BENCHMARK(BM_StartToMainMenu)->Arg(kLargestLog)->Arg(kHugeLog)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleInEntryField)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleInEntryFieldWithRig)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory)->Arg(kLargestLog)->Arg(kHugeLog)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace bench
