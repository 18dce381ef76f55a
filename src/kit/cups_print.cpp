// lp as a child: posix_spawnp with an argument list, its output read
// through a pipe under poll() with a deadline, the child ended by its
// process id when it does not answer in time.
#include "kit/cups_print.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

// Hands one file to a print command and reports how that ended. Submit builds the argument list,
// starts the child with its output on a pipe, collects that output until it ends or the deadline
// passes, then reaps the child and turns exit status and text into an Outcome. RequestId and
// FirstLine pick the job id and the message out of that text. The command name is shared state
// that SetLpCommand replaces, so it has to be set before the Submit it is meant for.
extern char** environ;

namespace kit::cups {
namespace {

std::string gLp = "lp";

// Leading blanks and empty lines are skipped, so "\r\nlp: error \r\n" gives "lp: error"; text of
// nothing else gives "".
std::string FirstLine(const std::string& text) {
  size_t start = text.find_first_not_of(" \r\n");
  if (start == std::string::npos) return "";
  size_t end = text.find('\n', start);
  std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// "request id is QUEUE-17 (1 file(s))" gives "QUEUE-17".
std::string RequestId(const std::string& text) {
  static const std::string kLead = "request id is ";
  size_t at = text.find(kLead);
  if (at == std::string::npos) return "";
  at += kLead.size();
  size_t end = text.find_first_of(" \r\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

void SetLpCommand(const std::string& command) { gLp = command.empty() ? "lp" : command; }

Outcome Submit(const std::string& queue, const std::string& file, const std::string& title, int timeoutMs) {
  Outcome out;
  // A relative name that began with "-" would read as an option.
  std::string path = !file.empty() && file[0] == '/' ? file : "./" + file;
  std::vector<std::string> args = {gLp};
  // Without -d, lp picks the destination itself.
  if (queue != "default") args.insert(args.end(), {"-d", queue});
  args.insert(args.end(), {"-t", title, path});
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    out.message = std::string("lp nicht gestartet: ") + std::strerror(errno);
    return out;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Both output streams share the pipe, so error text can become the message. The duplicates lose
  // close-on-exec, while the original pipe ends close in the child.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // The child starts with the usual signal handling, whatever this
  // program ignores or blocks.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int err = posix_spawnp(&pid, gLp.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (err != 0) {
    ::close(fds[0]);
    out.message = gLp + " nicht gestartet: " + std::strerror(err);
    return out;
  }

  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  for (;;) {
    // Recomputed each round, so neither signals nor slow output extend the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = ::poll(&p, 1, int(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      timedOut = r == 0;
      break;
    }
    char buf[512];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file arrives only because the parent closed its own write end after the spawn.
    if (n <= 0) break;
    // Beyond the cap, output is still read but dropped, so a talkative child never blocks on a
    // full pipe.
    if (text.size() < 4096) text.append(buf, size_t(n));
  }
  ::close(fds[0]);
  // The child is not yet reaped, so its process id cannot belong to another process.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    out.message = "CUPS antwortet nicht (" + std::to_string(timeoutMs / 1000) + " s)";
    return out;
  }
  out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.jobId = out.ok ? RequestId(text) : "";
  out.message = FirstLine(text);
  if (!out.ok && out.message.empty())
    out.message = gLp + (WIFEXITED(status) ? " endete mit Code " + std::to_string(WEXITSTATUS(status))
                                            : " wurde abgebrochen");
  return out;
}

}  // namespace kit::cups
