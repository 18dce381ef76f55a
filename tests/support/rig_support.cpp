// The dummy rig and the rigctld look-alike of the tests.
#include "support/rig_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace testing_support {
namespace {

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    // The last entry has no colon after it. Its end is the end of the string, and start then moves
    // one past the size, which ends the loop.
    if (end == std::string::npos) end = p.size();
    std::string file = p.substr(start, end - start) + "/" + program;
    if (access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// True once a TCP connection to the port is accepted.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Runs a program with an argument list and collects its standard output.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  // Close-on-exec keeps both pipe ends out of the started program. The copy that dup2 puts on
  // descriptor 1 does not inherit the flag, so the output still arrives.
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Without this the read below would wait for ever, as the parent itself would hold a write end
  // open.
  close(out[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  // A read interrupted by a signal gives -1 with EINTR and is repeated; other errors and the end
  // of the output finish the loop.
  while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = text;
  // A program that could not be executed gives 127, one ended by a signal -1. The output is handed
  // over in both cases.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool HaveHamlib() { return OnPath("rigctld") && OnPath("rigctl"); }

// Port 0 makes the kernel choose. Nothing holds the port after the close, so another program can
// take it before it is used. 0 is returned on failure.
int FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

long long RealMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---------------------------------------------------------------------------

DummyRig::DummyRig() : port_(FreeTcpPort()) {}

DummyRig::~DummyRig() { Stop(); }

// A running daemon is stopped first, so Start also serves as a restart on the same port. After
// false no daemon is left and pid_ is 0. The timeout is checked between rounds, so a slow rigctl
// call can stretch it.
bool DummyRig::Start(int timeoutMs) {
  Stop();
  const std::string port = std::to_string(port_);
  pid_ = fork();
  if (pid_ < 0) {
    // 0 is this class's mark for no daemon, which Pause, Resume and Rigctl test before they act.
    pid_ = 0;
    return false;
  }
  if (pid_ == 0) {
    // A test program that crashes takes its rig with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execlp("rigctld", "rigctld", "-m", "1", "-T", "127.0.0.1", "-t", port.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const long long end = RealMs() + timeoutMs;
  while (RealMs() < end) {
    // Accepting is not enough: the port could belong to someone else, and
    // the rig must answer before a test tunes it.
    if (Accepts(port_) && Rigctl({"f"})) return true;
    // The daemon ended by itself. waitpid has reaped it, so pid_ goes back to 0 and no later
    // signal can hit a reused number.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = 0;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

void DummyRig::Stop() {
  if (pid_ <= 0) return;
  // A daemon held by Pause would not act on SIGTERM until it is continued, and the wait would run
  // out.
  kill(pid_, SIGCONT);
  kill(pid_, SIGTERM);
  // 300 waits of 10 ms give the daemon about 3 seconds to end before SIGKILL, which needs no
  // cooperation from it.
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = 0;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

// The kernel still completes connections to the listening port of a stopped process, so a client
// can connect and then gets no answer.
void DummyRig::Pause() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void DummyRig::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

bool RigctlAt(const std::string& address, const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> argv{"rigctl", "-m", "2", "-r", address};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, output) == 0;
}

// rigctl gives up after its own short timeout, which a heavily loaded test
// machine can exceed while rigctld is still starting a thread for the new
// connection; a second program would simply try again, so the tests do too.
// The dummy rig's commands are idempotent, so a repeat changes nothing.
bool DummyRig::Rigctl(const std::vector<std::string>& args, std::string* output) {
  // Four pauses of 200 ms lie between the five attempts, so a rig that does not answer costs at
  // least 0.8 seconds before false.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (pid_ <= 0) break;
    // RunProgram assigns the output rather than appending, so after a repeat it holds the text of
    // the last attempt only.
    if (RigctlAt(Address(), args, output)) return true;
  }
  return false;
}

// The mode is set only after the frequency has been accepted. If the second command fails, the new
// frequency stays.
bool DummyRig::Tune(long long hz, const std::string& mode) {
  return Rigctl({"F", std::to_string(hz)}) && Rigctl({"M", mode, "0"});
}

long long DummyRig::Frequency() {
  std::string out;
  if (!Rigctl({"f"}, &out)) return -1;
  return std::atoll(out.c_str());
}

std::string DummyRig::Mode() {
  std::string out;
  if (!Rigctl({"m"}, &out)) return "";
  // The mode and the passband come on separate lines: "CW\n500\n" gives "CW".
  return out.substr(0, out.find('\n'));
}

// ---------------------------------------------------------------------------

const std::string FakeRig::kCloseNow = std::string("\0close", 6);
// The length is given because the text starts with a zero byte: built from the bare literal the
// string would be empty. It is 1 + 6 = 7 bytes.
const std::string FakeRig::kSilent = std::string("\0silent", 7);

// The socket listens before the constructor returns, so a client can connect at once, even before
// the thread reaches poll. Port() stays 0 if binding or listening fails.
FakeRig::FakeRig(Answer answer) : answer_(std::move(answer)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listenFd_, 8) == 0 &&
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
  // The thread comes last, as Run uses the socket and the pipe from its first step.
  thread_ = std::thread([this] { Run(); });
}

// The byte wakes poll in Run. The descriptors are closed only after the join, since the thread
// could otherwise poll a number that has been reused.
FakeRig::~FakeRig() {
  char c = 'x';
  if (write(stopPipe_[1], &c, 1) != 1) {
  }
  thread_.join();
  close(listenFd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

// The lines are copied under the lock, so the caller can look through them while the thread adds
// more.
std::vector<std::string> FakeRig::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

// Nothing is remembered: "+F 7030000" gives "set_freq: 7030000" and "RPRT 0", but the next "+f"
// still reports the hz passed in. Requests other than these four get "RPRT -11".
std::string FakeRig::GoodAnswer(const std::string& line, long long hz, const std::string& mode) {
  if (line == "+f") return "get_freq:\nFrequency: " + std::to_string(hz) + "\nRPRT 0\n";
  if (line == "+m") return "get_mode:\nMode: " + mode + "\nPassband: 500\nRPRT 0\n";
  if (line.rfind("+F ", 0) == 0) return "set_freq: " + line.substr(3) + "\nRPRT 0\n";
  if (line.rfind("+M ", 0) == 0) return "set_mode: " + line.substr(3) + "\nRPRT 0\n";
  return "RPRT -11\n";
}

// One thread does everything, and poll watches the stop pipe together with either the listener or
// the one open connection. While a client is connected the listener is not watched, so a second
// client waits in its queue.
void FakeRig::Run() {
  int conn = -1;
  std::string in;
  for (;;) {
    pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {conn >= 0 ? conn : listenFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (!fds[1].revents) continue;
    if (conn < 0) {
      conn = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn >= 0) ++connections_;
      // Half a line left by the previous client must not become the start of this one's first
      // request.
      in.clear();
      continue;
    }
    char buf[4096];
    ssize_t n = read(conn, buf, sizeof buf);
    if (n <= 0) {
      close(conn);
      conn = -1;
      continue;
    }
    in.append(buf, size_t(n));
    size_t nl;
    // One read can bring several requests or part of one. From "+f\n+m" the first is answered, and
    // "+m" waits in the buffer for its newline.
    while (conn >= 0 && (nl = in.find('\n')) != std::string::npos) {
      std::string line = in.substr(0, nl);
      in.erase(0, nl + 1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The line is recorded before it is answered, so a test that has the reply will also find
        // the request in Lines().
        lines_.push_back(std::to_string(connections_.load()) + ":" + line);
      }
      // The callback runs on this thread and outside the lock, so it may call Lines() itself, but
      // data it shares with the test needs its own protection.
      std::string reply = answer_(line);
      if (reply == kSilent) continue;
      // The marker counts only at the end. "RPRT 0\n" followed by it sends 7 bytes and then
      // closes; the marker alone closes without sending.
      const bool closeAfter = reply.size() >= kCloseNow.size() &&
                              reply.compare(reply.size() - kCloseNow.size(), kCloseNow.size(), kCloseNow) == 0;
      if (closeAfter) reply.resize(reply.size() - kCloseNow.size());
      size_t done = 0;
      while (done < reply.size()) {
        // send may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL a client that
        // has gone would end the whole test program with SIGPIPE.
        ssize_t w = send(conn, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (w <= 0) break;
        done += size_t(w);
      }
      if (closeAfter) {
        close(conn);
        conn = -1;
        break;
      }
    }
  }
  if (conn >= 0) close(conn);
}

}  // namespace testing_support
