// rigctld as a child process of the program.
#include "kit/rig_daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace kit::rig {

// Runs a helper program as a child process, from argument text to its end. The text is split at
// blanks and tabs, without quoting, so runs of them yield no empty arguments. StartDaemon forks
// and hands back a process id only once exec has succeeded; DaemonRunning and EndDaemon then work
// on that id. Both reap the child, so an id reported as ended must not be used again.
std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(cur), cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back; 0 means
// failure.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

int StartDaemon(const std::string& program, const std::vector<std::string>& args, int port,
                std::string& error) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-T", "127.0.0.1", "-t", std::to_string(port)});
  std::vector<char*> cargv;
  // The pointers refer into argv's strings, so argv must not change from here on. The array is
  // built before the fork because the child must not allocate.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec
  // closes it unread.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return 0;
  }
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    error = std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return 0;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that ends after prctl; a changed parent id shows that
    // it ended before.
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // The log file and the directory lock stay with this program.
    syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    // A signal mask survives exec; a blocked SIGTERM would leave EndDaemon's request pending.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(cargv[0], cargv.data());
    int e = errno;
    ssize_t n = write(report[1], &e, sizeof e);
    (void)n;
    _exit(127);
  }
  // With this copy open, the read below would never see end of file after a successful exec.
  close(report[1]);
  int childErrno = 0;
  ssize_t n;
  do n = read(report[0], &childErrno, sizeof childErrno);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == ssize_t(sizeof childErrno)) {
    waitpid(pid, nullptr, 0);
    error = program + ": " + std::strerror(childErrno);
    return 0;
  }
  return int(pid);
}

// A child that has ended is reaped here, so later calls fail in waitpid and give false too.
bool DaemonRunning(int pid) {
  if (pid <= 0) return false;
  int status;
  pid_t r = waitpid(pid, &status, WNOHANG);
  return r == 0;
}

void EndDaemon(int pid) {
  if (pid <= 0) return;
  if (!DaemonRunning(pid)) return;
  kill(pid, SIGTERM);
  // A stopped process acts on SIGTERM only once it is continued.
  kill(pid, SIGCONT);
  // rigctld ends within a few milliseconds; one that does not is killed.
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    // 50 pauses of 10 ms give it about half a second.
    timespec ts{0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace kit::rig
