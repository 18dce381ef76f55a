// Rig peers for the tests: hamlib's dummy rig (a real rigctld on a free
// loopback port, tuned from outside with rigctl as a second program would)
// and a rigctld look-alike of the test's own that answers what the test
// tells it to, for the answers a real rigctld never gives.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// rigctld and rigctl are on the PATH.
bool HaveHamlib();
// A TCP port on 127.0.0.1 that nobody listens on now.
int FreeTcpPort();
// rigctl -m 2 -r ADDRESS ARGS...: a second program using the same rigctld;
// true when it ended with 0.
bool RigctlAt(const std::string& address, const std::vector<std::string>& args, std::string* output = nullptr);
// Milliseconds of the real steady clock.
long long RealMs();

// `rigctld -m 1 -T 127.0.0.1 -t PORT`, started and ended by its process id.
class DummyRig {
 public:
  DummyRig();   // picks the port; nothing runs yet
  ~DummyRig();  // ends the daemon if it runs
  DummyRig(const DummyRig&) = delete;
  DummyRig& operator=(const DummyRig&) = delete;

  // Starts the daemon on the port and waits until it accepts a connection.
  bool Start(int timeoutMs = 5000);
  void Stop();    // SIGTERM (SIGCONT first) and reaped; SIGKILL if it lingers
  void Pause();   // SIGSTOP: a rig that hangs
  void Resume();  // SIGCONT

  // rigctl -m 2 -r 127.0.0.1:PORT ARGS...; true when it ended with 0.
  bool Rigctl(const std::vector<std::string>& args, std::string* output = nullptr);
  bool Tune(long long hz, const std::string& mode);  // F hz, then M mode 0
  long long Frequency();                            // f, -1 on failure
  std::string Mode();                               // first line of m

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  pid_t pid_ = 0;
};

// A server on a loopback port that takes one connection at a time and
// hands every request line to `answer`, which returns the bytes to send
// back. An answer that ends with kCloseNow closes the connection after the
// bytes before it; kSilent sends nothing. Runs on its own thread until destroyed.
class FakeRig {
 public:
  using Answer = std::function<std::string(const std::string& line)>;
  static const std::string kCloseNow;
  static const std::string kSilent;

  explicit FakeRig(Answer answer);
  ~FakeRig();
  FakeRig(const FakeRig&) = delete;
  FakeRig& operator=(const FakeRig&) = delete;

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Connections() const { return connections_; }
  // Every request line so far as "N:LINE", N the connection (from 1).
  std::vector<std::string> Lines();

  // The answers of a healthy rigctld on this frequency and mode.
  static std::string GoodAnswer(const std::string& line, long long hz, const std::string& mode);

 private:
  void Run();
  Answer answer_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

}  // namespace testing_support
