// The client of hamlib's rigctld: one non-blocking TCP connection served by
// the program's wait loop (kit/wait_sources.h). It asks for frequency and
// mode in the extended protocol while polling is on, passes tuning commands
// on, and turns the answers into what the program knows of the radio. It
// never blocks: every request has its own deadline, a failed connection is
// tried again with a growing pause, and a key is never held up by the rig.
#pragma once
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kit/wait_sources.h"

namespace kit::rig {

constexpr int kPollMs = 300;          // a poll never starts sooner after the last
constexpr int kDeadlineMs = 1000;     // for a connect and for each request
constexpr int kFirstBackoffMs = 1000;
constexpr int kMaxBackoffMs = 10000;
constexpr size_t kMaxLine = 256;      // longer lines are not rigctld's
constexpr int kMaxAnswerLines = 16;

// What the program knows of the radio.
struct RigStatus {
  bool connected = false;  // the last request was answered in order
  bool known = false;      // freqHz and mode come from one complete poll
  int64_t freqHz = 0;
  std::string mode;        // hamlib's name: USB, LSB, CW, CWR, PKTUSB ...
  uint64_t version = 0;    // counts the changes of the values above
};

class RigClient : public WaitSource {
 public:
  // host: an IPv4 or IPv6 address or a name (looked up here, once).
  RigClient(const std::string& host, int port);
  ~RigClient() override;
  RigClient(const RigClient&) = delete;
  RigClient& operator=(const RigClient&) = delete;

  bool Resolved() const { return resolved_; }
  // Polls only while on; requests already sent are still answered.
  void SetPolling(bool on);
  bool Polling() const { return polling_; }
  // Tuning, sent ahead of the next poll; false (nothing sent) without a
  // connection. A newer command of a kind replaces one not yet sent.
  bool TuneFrequency(int64_t hz);
  bool TuneMode(const std::string& mode);
  // Quick retries instead of the back-off until this steady time: a
  // rigctld just started needs a moment before it listens.
  void RetryQuicklyUntil(int64_t steadyMs) { quickUntil_ = steadyMs; }
  const RigStatus& Status() const { return status_; }
  // Requests sent since the start (for tests of the poll rate).
  long RequestsSent() const { return requestsSent_; }

  void Want(int& fd, short& events, int64_t& dueMs) override;
  bool Serve(short revents, int64_t nowMs) override;

 private:
  enum class State { kWaiting, kConnecting, kOpen };
  enum class Req { kNone, kGetFreq, kGetMode, kSetFreq, kSetMode };

  void StartConnect(int64_t now);
  void Fail(int64_t now);
  bool Flush();
  bool ReadInput();
  bool ProcessLines(int64_t now);
  bool FinishAnswer(int code, int64_t now);
  void SendNext(int64_t now);
  void Send(Req req, const std::string& line, int64_t now);
  void Publish(bool connected, bool known, int64_t hz, const std::string& mode);

  sockaddr_storage addr_{};
  socklen_t addrLen_ = 0;
  bool resolved_ = false;
  State state_ = State::kWaiting;
  int fd_ = -1;
  int64_t retryAt_ = 0;       // kWaiting: next connect
  int64_t deadline_ = 0;      // kConnecting, or a request in flight
  int backoffMs_ = kFirstBackoffMs;
  int64_t quickUntil_ = -1;
  bool polling_ = false;
  int64_t nextPollAt_ = 0;
  int pollStep_ = 0;          // 0 none, 1 frequency to ask, 2 mode to ask
  std::optional<std::string> setFreq_, setMode_;
  Req inFlight_ = Req::kNone;
  std::string out_;           // request bytes not yet taken by the socket
  std::string in_;            // answer bytes not yet a whole line
  int answerLines_ = 0;
  std::optional<int64_t> gotFreq_;
  std::optional<std::string> gotMode_;
  int64_t pollFreq_ = 0;      // frequency of the poll under way
  RigStatus status_;
  long requestsSent_ = 0;
};

// The program's rig, from the configuration keys "rig" and "rig-start".
// Start at program start (also starts rigctld with rig-start), Stop on
// every way out (ends that rigctld by its process id).
void Start(const std::string& hostPort, const std::string& startArgs);
void StartFromConfig();
void Stop();
// The running client, nullptr without a rig.
RigClient* Client();
// Process id of the rigctld this program started, 0 when none.
int DaemonPid();
// A text for the screen when rig-start could not start rigctld or it
// ended; empty otherwise.
const std::string& DaemonProblem();

}  // namespace kit::rig
