// The rigctld client's state machine and the program's one rig.
//
// A poll is two requests, "+f" and then "+m"; the screen learns frequency
// and mode together once both are answered, so it never shows the new
// frequency with the old mode. Anything the client cannot take for an
// answer of rigctld (a line too long, bytes nobody asked for, an error
// report, a missing value, silence past the deadline, a closed connection)
// drops the connection: the next one starts clean after the back-off.
#include "kit/rig_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kit/config.h"
#include "kit/cp437.h"
#include "kit/rig_daemon.h"

namespace kit::rig {
namespace {

// "Label: value" of an answer line, or nullopt.
std::optional<std::string> ValueOf(const std::string& line, const char* label) {
  const size_t n = std::strlen(label);
  if (line.size() <= n + 1 || line.compare(0, n, label) != 0 || line[n] != ':') return std::nullopt;
  size_t start = line.find_first_not_of(' ', n + 1);
  if (start == std::string::npos) return std::nullopt;
  return line.substr(start);
}

// Hz as rigctld writes it ("7012500", some versions "7012500.000000").
std::optional<int64_t> ParseHz(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !(v > 0) || v > 1e12) return std::nullopt;
  return int64_t(v + 0.5);
}

bool PlainModeName(const std::string& m) {
  if (m.empty() || m.size() > 12) return false;
  return std::all_of(m.begin(), m.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace

RigClient::RigClient(const std::string& host, int port) {
  std::string h = host;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(h.c_str(), service.c_str(), &hints, &res) == 0 && res) {
    std::memcpy(&addr_, res->ai_addr, res->ai_addrlen);
    addrLen_ = socklen_t(res->ai_addrlen);
    resolved_ = true;
  }
  if (res) freeaddrinfo(res);
  retryAt_ = 0;  // the first connect at the first wait
}

RigClient::~RigClient() {
  if (fd_ >= 0) close(fd_);
}

void RigClient::SetPolling(bool on) { polling_ = on; }

bool RigClient::TuneFrequency(int64_t hz) {
  if (state_ != State::kOpen || !status_.connected) return false;
  setFreq_ = "+F " + std::to_string(hz) + "\n";
  return true;
}

bool RigClient::TuneMode(const std::string& mode) {
  if (state_ != State::kOpen || !status_.connected || !PlainModeName(mode)) return false;
  setMode_ = "+M " + mode + " 0\n";
  return true;
}

void RigClient::Want(int& fd, short& events, int64_t& dueMs) {
  fd = fd_;
  events = 0;
  dueMs = -1;
  switch (state_) {
    case State::kWaiting: dueMs = resolved_ ? retryAt_ : -1; break;
    case State::kConnecting:
      events = POLLOUT;
      dueMs = deadline_;
      break;
    case State::kOpen:
      events = POLLIN | (out_.empty() ? 0 : POLLOUT);
      if (inFlight_ != Req::kNone) dueMs = deadline_;
      else if (setFreq_ || setMode_ || pollStep_ != 0) dueMs = 0;  // at once
      else if (polling_) dueMs = nextPollAt_;
      break;
  }
}

bool RigClient::Serve(short revents, int64_t now) {
  const uint64_t before = status_.version;
  switch (state_) {
    case State::kWaiting:
      if (resolved_ && now >= retryAt_) StartConnect(now);
      break;
    case State::kConnecting: {
      if (revents & (POLLOUT | POLLERR | POLLHUP)) {
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
          Fail(now);
          break;
        }
        state_ = State::kOpen;
        SendNext(now);
      } else if (now >= deadline_) {
        Fail(now);
      }
      break;
    }
    case State::kOpen:
      if (revents & POLLIN) {
        if (!ReadInput() || !ProcessLines(now)) {
          Fail(now);
          break;
        }
      } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        Fail(now);
        break;
      }
      if ((revents & POLLOUT) && !Flush()) {
        Fail(now);
        break;
      }
      if (inFlight_ != Req::kNone && now >= deadline_) {
        Fail(now);
        break;
      }
      SendNext(now);
      break;
  }
  return status_.version != before;
}

void RigClient::StartConnect(int64_t now) {
  fd_ = socket(addr_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    Fail(now);
    return;
  }
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  deadline_ = now + kDeadlineMs;
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&addr_), addrLen_) == 0) {
    state_ = State::kOpen;
    SendNext(now);
  } else if (errno == EINPROGRESS) {
    state_ = State::kConnecting;
  } else {
    Fail(now);
  }
}

void RigClient::Fail(int64_t now) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  state_ = State::kWaiting;
  inFlight_ = Req::kNone;
  out_.clear();
  in_.clear();
  answerLines_ = 0;
  pollStep_ = 0;
  setFreq_.reset();
  setMode_.reset();
  gotFreq_.reset();
  gotMode_.reset();
  if (now < quickUntil_) {
    retryAt_ = now + 100;
  } else {
    retryAt_ = now + backoffMs_;
    backoffMs_ = std::min(backoffMs_ * 2, kMaxBackoffMs);
  }
  Publish(false, false, 0, "");
}

bool RigClient::Flush() {
  while (!out_.empty()) {
    ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out_.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

bool RigClient::ReadInput() {
  char buf[4096];
  // Bounded: a flood is judged on what came, the rest waits for the next wait.
  for (int round = 0; round < 16; ++round) {
    ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      in_.append(buf, size_t(n));
      if (in_.size() > 4 * kMaxLine) return true;  // judged by ProcessLines
      continue;
    }
    if (n == 0) return false;  // closed by rigctld, possibly mid-answer
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    if (errno == EINTR) continue;
    return false;
  }
  return true;
}

bool RigClient::ProcessLines(int64_t now) {
  size_t pos;
  while ((pos = in_.find('\n')) != std::string::npos) {
    std::string line = in_.substr(0, pos);
    in_.erase(0, pos + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLine) return false;
    if (inFlight_ == Req::kNone) return false;  // nobody asked
    if (++answerLines_ > kMaxAnswerLines) return false;
    if (line.compare(0, 5, "RPRT ") == 0) {
      char* end = nullptr;
      long code = std::strtol(line.c_str() + 5, &end, 10);
      if (end == line.c_str() + 5 || *end != '\0') return false;
      // rigctld answers only what it was asked: bytes after the end of an
      // answer came before the next request and cannot be its answer.
      if (!in_.empty()) return false;
      if (!FinishAnswer(int(code), now)) return false;
      continue;
    }
    if (auto v = ValueOf(line, "Frequency")) {
      auto hz = ParseHz(*v);
      if (!hz) return false;
      gotFreq_ = *hz;
    } else if (auto m = ValueOf(line, "Mode")) {
      if (!PlainModeName(*m)) return false;
      gotMode_ = *m;
    }
    // Other lines (the echo of the command, Passband, VFO) carry nothing we use.
  }
  return in_.size() <= kMaxLine;
}

bool RigClient::FinishAnswer(int code, int64_t now) {
  const Req done = inFlight_;
  inFlight_ = Req::kNone;
  answerLines_ = 0;
  if (code != 0) return false;
  switch (done) {
    case Req::kGetFreq:
      if (!gotFreq_) return false;
      pollFreq_ = *gotFreq_;
      pollStep_ = 2;
      break;
    case Req::kGetMode:
      if (!gotMode_) return false;
      pollStep_ = 0;
      Publish(true, true, pollFreq_, *gotMode_);
      break;
    default:
      // A tuning command: the poll that follows shows what the rig made of it.
      if (!status_.connected) Publish(true, status_.known, status_.freqHz, status_.mode);
      break;
  }
  backoffMs_ = kFirstBackoffMs;
  gotFreq_.reset();
  gotMode_.reset();
  SendNext(now);
  return true;
}

void RigClient::SendNext(int64_t now) {
  if (state_ != State::kOpen || inFlight_ != Req::kNone) return;
  if (pollStep_ == 2) return Send(Req::kGetMode, "+m\n", now);  // a poll is not split
  if (setFreq_) {
    std::string line = *setFreq_;
    setFreq_.reset();
    return Send(Req::kSetFreq, line, now);
  }
  if (setMode_) {
    std::string line = *setMode_;
    setMode_.reset();
    return Send(Req::kSetMode, line, now);
  }
  if (pollStep_ == 1 || (polling_ && now >= nextPollAt_)) {
    if (pollStep_ == 0) nextPollAt_ = now + kPollMs;
    pollStep_ = 1;
    Send(Req::kGetFreq, "+f\n", now);
  }
}

void RigClient::Send(Req req, const std::string& line, int64_t now) {
  inFlight_ = req;
  deadline_ = now + kDeadlineMs;
  answerLines_ = 0;
  out_ += line;
  ++requestsSent_;
  if (!Flush()) Fail(now);
}

void RigClient::Publish(bool connected, bool known, int64_t hz, const std::string& mode) {
  auto& s = status_;
  if (s.connected == connected && s.known == known && s.freqHz == hz && s.mode == mode) return;
  s.connected = connected;
  s.known = known;
  s.freqHz = hz;
  s.mode = mode;
  ++s.version;
}

// ---------------------------------------------------------------------------
// The program's rig

namespace {

struct Session {
  std::unique_ptr<RigClient> client;
  int daemonPid = 0;
  std::string problem;  // code page 437
};

Session& S() {
  static Session s;
  return s;
}

// HOST:PORT, the host possibly an IPv6 address in brackets.
bool SplitHostPort(const std::string& text, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  char* end = nullptr;
  long p = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || p < 1 || p > 65535) return false;
  port = int(p);
  return true;
}

}  // namespace

void Start(const std::string& hostPort, const std::string& startArgs) {
  Stop();
  auto& s = S();
  std::string host = "127.0.0.1";
  int port = 0;
  if (!hostPort.empty() && !SplitHostPort(hostPort, host, port)) {
    s.problem = "Rig: Adresse "_cp + Utf8ToCp437(hostPort) + " unbrauchbar"_cp;
    return;
  }
  if (!startArgs.empty()) {
    // Our own rigctld listens on loopback only, never on every address.
    host = "127.0.0.1";
    if (port == 0) port = FreeLoopbackPort();
    std::string error;
    s.daemonPid = StartDaemon("rigctld", SplitArguments(startArgs), port, error);
    if (s.daemonPid == 0) s.problem = "Rig: rigctld startet nicht ("_cp + error + ")";
  }
  if (port == 0) return;
  s.client = std::make_unique<RigClient>(host, port);
  if (!s.client->Resolved()) s.problem = "Rig: Rechner "_cp + Utf8ToCp437(host) + " unbekannt"_cp;
  if (s.daemonPid) s.client->RetryQuicklyUntil(SteadyMs() + 3000);
  AddWaitSource(s.client.get());
}

void StartFromConfig() {
  const std::string& hostPort = config::Get("rig");
  const std::string& startArgs = config::Get("rig-start");
  if (hostPort.empty() && startArgs.empty()) return;
  Start(hostPort, startArgs);
}

void Stop() {
  auto& s = S();
  if (s.client) RemoveWaitSource(s.client.get());
  s.client.reset();
  if (s.daemonPid) EndDaemon(s.daemonPid);
  s.daemonPid = 0;
  s.problem.clear();
}

RigClient* Client() { return S().client.get(); }
int DaemonPid() { return S().daemonPid; }

const std::string& DaemonProblem() {
  auto& s = S();
  if (s.daemonPid && s.problem.empty() && !DaemonRunning(s.daemonPid)) {
    s.daemonPid = 0;
    s.problem = "Rig: rigctld ist beendet"_cp;
  }
  return s.problem;
}

}  // namespace kit::rig
