// Runs a piece of the program in a child process and kills it with SIGKILL
// at a chosen moment, for tests of what a killed program leaves on the
// disk. The child tells the parent through a pipe what it has finished
// (a QSO that is on the disk, say) and when the part worth killing starts.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kit/files.h"

namespace testing_support {

// How one run of the child ended and what it reported.
struct ChildRun {
  bool killed = false;               // SIGKILL ended it
  bool ranToEnd = false;             // it ended on its own, with exit code 0
  bool started = false;              // it reached MarkStart
  std::vector<std::string> reports;  // its lines, "start" left out
  long runUs = 0;                    // from MarkStart to its end
  int fileOps = 0;                   // file operations it made (KillAtFileOp runs)
};

namespace crash_detail {
inline int gReportFd = -1;   // the child's end of the pipe; -1 in the parent
inline int gFileOps = 0;     // file operations counted in the child
inline int gKillAtOp = 0;    // the child kills itself before this one (0: never)

inline void WriteLine(const std::string& line) {
  if (gReportFd < 0) return;
  std::string out = line + "\n";
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(gReportFd, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

inline void SleepUs(long us) {
  if (us <= 0) return;
  timespec ts{us / 1000000, (us % 1000000) * 1000};
  while (::nanosleep(&ts, &ts) < 0) {}
}

// Reads the pipe line by line until the child closes it (it died or ended).
struct LineReader {
  int fd;
  std::string pending;
  // Next line, false at the end of the pipe.
  bool Next(std::string& line) {
    for (;;) {
      size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return true;
      }
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      pending.append(buf, size_t(n));
    }
  }
};
}  // namespace crash_detail

// In the child: one line for the parent (nothing in the parent itself).
inline void ReportToParent(const std::string& line) { crash_detail::WriteLine(line); }
// In the child: the kill delay counts from here.
inline void MarkStart() { crash_detail::WriteLine("start"); }

// Runs body in a child process (same working directory, a copy of every
// program value). killAfterUs >= 0: the child is killed that long after its
// MarkStart; < 0: it runs to its end. killAtFileOp > 0: the child kills
// itself right before its n-th file operation instead (counted from the
// fork, through the file layer's fault hook, which body must then leave
// alone); 0 only counts them into fileOps.
inline ChildRun RunInChild(const std::function<void()>& body, long killAfterUs, int killAtFileOp = -1) {
  using Clock = std::chrono::steady_clock;
  ChildRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    crash_detail::gReportFd = fds[1];
    crash_detail::gFileOps = 0;
    crash_detail::gKillAtOp = killAtFileOp;
    // The child carries on as the program the parent set up: the log the
    // parent holds locked through a shared descriptor is let go, so that
    // the child's own opens of it can lock it as the program does.
    for (int fd = 3; fd < 256; ++fd) ::flock(fd, LOCK_UN);
    if (killAtFileOp >= 0)
      kit::SetFaultHook([](std::string_view, const std::string&) {
        if (++crash_detail::gFileOps == crash_detail::gKillAtOp) ::raise(SIGKILL);
        return 0;
      });
    int code = 0;
    try {
      body();
    } catch (...) {
      code = 3;
    }
    crash_detail::WriteLine("fileops " + std::to_string(crash_detail::gFileOps));
    ::_exit(code);
  }
  ::close(fds[1]);
  crash_detail::LineReader in{fds[0], {}};
  std::string line;
  Clock::time_point start{};
  bool open = true;
  while ((open = in.Next(line))) {
    if (line == "start") {
      run.started = true;
      start = Clock::now();
      break;
    }
    run.reports.push_back(line);
  }
  if (open && killAfterUs >= 0) {
    crash_detail::SleepUs(killAfterUs);
    ::kill(pid, SIGKILL);
  }
  while (open && (open = in.Next(line))) run.reports.push_back(line);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (run.started) run.runUs = long(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  run.ranToEnd = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  for (auto it = run.reports.begin(); it != run.reports.end();) {
    if (it->rfind("fileops ", 0) == 0) {
      run.fileOps = std::stoi(it->substr(8));
      it = run.reports.erase(it);
    } else {
      ++it;
    }
  }
  return run;
}

// Random kill delays spread over the length of a run. The length is
// measured on a loaded machine, so every run that ends before its kill
// comes is taken as the better measure and shortens the span.
struct KillDelays {
  long spanUs;      // delays fall in [0, spanUs]
  std::mt19937 rng;
  KillDelays(long span, unsigned seed) : spanUs(span), rng(seed) {}
  long Next() { return long(rng() % unsigned(spanUs + 1)); }
  void Saw(const ChildRun& run) {
    if (run.ranToEnd && run.started && run.runUs < spanUs) spanUs = run.runUs;
  }
};

// The kills of one crash test after its full runs: `seeds` random moments
// spread over a run of fullUs, then one right before each of its `ops` file
// operations. prepare() puts the files back before every run; check(what)
// looks at what the kill left and returns false to stop at the first
// failure. Returns how many of the random kills hit the run; eachFileOpKilled
// tells whether every kill before a file operation ended the run.
inline int KillAtRandomAndAtEachFileOp(const std::function<void()>& prepare, const std::function<void()>& body,
                                       long fullUs, int ops, int seeds, unsigned seed,
                                       const std::function<bool(const std::string&)>& check,
                                       bool* eachFileOpKilled) {
  KillDelays delays(fullUs, seed);
  int killed = 0;
  *eachFileOpKilled = true;
  for (int n = 1; n <= seeds; ++n) {
    prepare();
    long delay = delays.Next();
    ChildRun run = RunInChild(body, delay);
    delays.Saw(run);
    killed += run.killed;
    if (!check("seed " + std::to_string(n) + ", killed after " + std::to_string(delay) + " us")) return killed;
  }
  for (int k = 1; k <= ops; ++k) {
    prepare();
    ChildRun run = RunInChild(body, -1, k);
    *eachFileOpKilled = *eachFileOpKilled && run.killed;
    if (!check("killed before file operation " + std::to_string(k))) break;
  }
  return killed;
}

// Lines of a run that start with prefix.
inline int CountReports(const ChildRun& run, const std::string& prefix) {
  int n = 0;
  for (const auto& r : run.reports) n += r.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace testing_support
