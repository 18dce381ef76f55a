// The rigctld client on its own, served by the wait loop's two steps as a
// backend serves it: against hamlib's dummy rig (tuned by rigctl from
// outside, stopped, killed and started again) and against a look-alike
// that answers what no rigctld should.
#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kit/rig_client.h"
#include "kit/wait_sources.h"
#include "support/rig_support.h"

using namespace testing_support;
using kit::rig::RigClient;

namespace {

// The wait loop for these tests: poll() on what the sources want, then
// serve them, on the real clock. Records the longest serving, which is
// time a key would have waited.
struct Loop {
  long long longestServeMs = 0;
  bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    const long long end = RealMs() + timeoutMs;
    while (!done()) {
      if (RealMs() >= end) return false;
      kit::PreparedWait wait;
      int timeout = kit::PrepareWait(wait, 50);
      std::vector<pollfd> fds = wait.fds;
      int n = poll(fds.data(), nfds_t(fds.size()), timeout);
      const long long t0 = RealMs();
      kit::ServeWait(wait, n > 0 ? fds.data() : nullptr);
      longestServeMs = std::max(longestServeMs, RealMs() - t0);
    }
    return true;
  }
  void RunFor(int ms) { RunUntil([] { return false; }, ms); }
};

class RigClientTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::SetSteadyClock(nullptr); }
  void TearDown() override {
    if (client) kit::RemoveWaitSource(client.get());
    client.reset();
  }
  void Connect(const std::string& address) {
    const size_t colon = address.rfind(':');
    client = std::make_unique<RigClient>(address.substr(0, colon), std::stoi(address.substr(colon + 1)));
    ASSERT_TRUE(client->Resolved());
    kit::AddWaitSource(client.get());
  }
  bool Shows(long long hz, const std::string& mode) {
    const auto& s = client->Status();
    return s.connected && s.known && s.freqHz == hz && s.mode == mode;
  }
  std::unique_ptr<RigClient> client;
  Loop loop;
};

class DummyRigClientTest : public RigClientTest {
 protected:
  void SetUp() override {
    RigClientTest::SetUp();
    if (!HaveHamlib()) GTEST_SKIP() << "rigctld/rigctl (libhamlib-utils) are not installed";
    ASSERT_TRUE(rig.Start()) << "the dummy rigctld did not start on port " << rig.Port();
    Connect(rig.Address());
    client->SetPolling(true);
  }
  DummyRig rig;
};

TEST_F(DummyRigClientTest, FollowsWhatASecondProgramTunesWithinOnePoll) {
  ASSERT_TRUE(loop.RunUntil([&] { return client->Status().known; }, 10000));
  struct Case {
    long long hz;
    const char* mode;
  } cases[] = {{7012500, "CW"}, {3652500, "LSB"}, {10123456, "CWR"}, {14074000, "PKTUSB"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(rig.Tune(c.hz, c.mode));
    const long long t0 = RealMs();
    EXPECT_TRUE(loop.RunUntil([&] { return Shows(c.hz, c.mode); }, 2000)) << c.hz << " " << c.mode;
    // One poll period and two round trips.
    EXPECT_LT(RealMs() - t0, 700) << c.hz;
  }
}

TEST_F(DummyRigClientTest, TuningCommandsSetTheRig) {
  ASSERT_TRUE(loop.RunUntil([&] { return client->Status().connected; }, 10000));
  ASSERT_TRUE(client->TuneFrequency(3650000));
  ASSERT_TRUE(client->TuneMode("LSB"));
  EXPECT_TRUE(loop.RunUntil([&] { return Shows(3650000, "LSB"); }, 2000));
  EXPECT_EQ(rig.Frequency(), 3650000);
  EXPECT_EQ(rig.Mode(), "LSB");
  // Anything but a plain mode name never reaches rigctld as a command.
  EXPECT_FALSE(client->TuneMode("CW 500\n+F 1"));
  EXPECT_FALSE(client->TuneMode(""));
}

TEST_F(DummyRigClientTest, PollsEvery300msWhileOnAndNotAtAllWhileOff) {
  ASSERT_TRUE(loop.RunUntil([&] { return client->Status().known; }, 10000));
  long before = client->RequestsSent();
  loop.RunFor(3000);
  long polls = (client->RequestsSent() - before) / 2;  // frequency and mode
  EXPECT_LE(polls, 3000 / kit::rig::kPollMs + 1);
  EXPECT_GE(polls, 3000 / kit::rig::kPollMs - 2);

  client->SetPolling(false);
  loop.RunFor(300);  // a poll under way is finished
  before = client->RequestsSent();
  loop.RunFor(1500);
  EXPECT_EQ(client->RequestsSent(), before);
  EXPECT_TRUE(client->Status().connected);
}

// How long a rig that is back may take to be shown again: the client's
// back-off may have grown to its longest while the rig was away, and on a
// loaded machine one more attempt can fail while the daemon comes back, so
// two of the longest pauses and the deadlines besides.
constexpr int kBackAgainMs = 2 * kit::rig::kMaxBackoffMs + 3 * kit::rig::kDeadlineMs;

TEST_F(DummyRigClientTest, AHungRigIsLostAfterTheDeadlineWithoutHoldingTheLoopAndComesBack) {
  ASSERT_TRUE(loop.RunUntil([&] { return client->Status().known; }, 10000));
  // The rig hangs between two polls: a request still in flight when it
  // stops would have started its deadline earlier, by however long a loaded
  // machine took to answer it.
  client->SetPolling(false);
  loop.RunFor(500);
  ASSERT_TRUE(client->Status().connected);
  rig.Pause();
  const long sentBefore = client->RequestsSent();
  client->SetPolling(true);
  const long long t0 = RealMs();
  ASSERT_TRUE(loop.RunUntil([&] { return !client->Status().connected; }, 6000));
  EXPECT_GT(client->RequestsSent(), sentBefore);  // lost on a request of its own, not on the pause
  const long long lostAfter = RealMs() - t0;
  EXPECT_GE(lostAfter, kit::rig::kDeadlineMs - 50);
  EXPECT_LE(lostAfter, kit::rig::kDeadlineMs + kit::rig::kPollMs + 200);
  loop.RunFor(2500);  // reconnects to the hung daemon and gives up again
  EXPECT_FALSE(client->Status().connected);
  rig.Resume();
  ASSERT_TRUE(rig.Tune(7012500, "CW"));
  EXPECT_TRUE(loop.RunUntil([&] { return Shows(7012500, "CW"); }, kBackAgainMs));
  EXPECT_LT(loop.longestServeMs, 20);
}

TEST_F(DummyRigClientTest, ReconnectsOnItsOwnToARigctldStartedAgain) {
  ASSERT_TRUE(loop.RunUntil([&] { return client->Status().known; }, 10000));
  rig.Stop();
  ASSERT_TRUE(loop.RunUntil([&] { return !client->Status().connected; }, 6000));
  loop.RunFor(1500);
  EXPECT_FALSE(client->Status().connected);
  ASSERT_TRUE(rig.Start());
  ASSERT_TRUE(rig.Tune(3550000, "CW"));
  EXPECT_TRUE(loop.RunUntil([&] { return Shows(3550000, "CW"); }, kBackAgainMs));
  EXPECT_LT(loop.longestServeMs, 20);
}

// --- back-off on a virtual clock ------------------------------------------

int64_t gVirtualMs = 0;
int64_t VirtualMs() { return gVirtualMs; }

class BackoffTest : public RigClientTest {
 protected:
  void SetUp() override {
    gVirtualMs = 1000000;
    kit::SetSteadyClock(VirtualMs);
  }
  void TearDown() override {
    RigClientTest::TearDown();
    kit::SetSteadyClock(nullptr);
  }
  // Runs the client until it waits to connect again and returns how long
  // it waits, in virtual milliseconds; -1 when it never fails.
  int64_t NextPause() {
    for (int step = 0; step < 200; ++step) {
      int fd = -1;
      short events = 0;
      int64_t due = -1;
      client->Want(fd, events, due);
      if (fd < 0 && due > gVirtualMs && step > 0) return due - gVirtualMs;
      if (due > gVirtualMs) gVirtualMs = due;  // nothing happens in between
      short revents = 0;
      if (fd >= 0) {
        pollfd p{fd, events, 0};
        if (poll(&p, 1, 200) > 0) revents = p.revents;
      }
      client->Serve(revents, gVirtualMs);
    }
    return -1;
  }
};

TEST_F(BackoffTest, PausesDoubleFromOneUpToTenSecondsWhileNothingAnswers) {
  Connect("127.0.0.1:" + std::to_string(FreeTcpPort()));  // nobody listens
  std::vector<int64_t> pauses;
  for (int i = 0; i < 7; ++i) pauses.push_back(NextPause());
  EXPECT_EQ(pauses, (std::vector<int64_t>{1000, 2000, 4000, 8000, 10000, 10000, 10000}));
}

TEST_F(BackoffTest, AnAnsweredRequestStartsTheBackoffAgain) {
  // Answers the frequency, then goes away in the middle of the poll.
  FakeRig answered([](const std::string& line) {
    return line == "+f" ? FakeRig::GoodAnswer(line, 7012500, "CW") : FakeRig::kCloseNow;
  });
  Connect(answered.Address());
  client->SetPolling(true);
  std::vector<int64_t> pauses;
  for (int i = 0; i < 4; ++i) pauses.push_back(NextPause());
  EXPECT_EQ(pauses, (std::vector<int64_t>{1000, 1000, 1000, 1000}));
  EXPECT_EQ(answered.Connections(), 4);
}

// --- answers no rigctld should give ---------------------------------------

struct BadAnswerCase {
  const char* name;
  FakeRig::Answer answer;
  bool taken;  // a rigctld's answer after all: the values are taken
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

class BadAnswerTest : public RigClientTest {};

TEST_F(BadAnswerTest, EachBadAnswerDropsTheConnectionAndTheClientTriesAgain) {
  using R = FakeRig;
  const BadAnswerCase cases[] = {
      {"healthy", [](const std::string& l) { return R::GoodAnswer(l, 7012500, "CW"); }, true},
      {"frequency with decimals",
       [](const std::string& l) {
         return l == "+f" ? std::string("get_freq:\nFrequency: 3650000.000000\nRPRT 0\n") : R::GoodAnswer(l, 0, "LSB");
       },
       true},
      {"garbage", [](const std::string&) { return std::string("\x01\xff hello there\n\n"); }, false},
      {"error report", [](const std::string&) { return std::string("get_freq:\nRPRT -5\n"); }, false},
      {"no value", [](const std::string&) { return std::string("get_freq:\nRPRT 0\n"); }, false},
      {"frequency not a number",
       [](const std::string&) { return std::string("get_freq:\nFrequency: 7O12500\nRPRT 0\n"); }, false},
      {"negative frequency",
       [](const std::string&) { return std::string("get_freq:\nFrequency: -7012500\nRPRT 0\n"); }, false},
      {"mode with control bytes",
       [](const std::string& l) {
         return l == "+m" ? std::string("get_mode:\nMode: C\x1b[2JW\nRPRT 0\n") : R::GoodAnswer(l, 7012500, "CW");
       },
       false},
      {"partial line, then silence", [](const std::string&) { return std::string("get_freq:\nFrequency: 70"); },
       false},
      {"silence", [](const std::string&) { return R::kSilent; }, false},
      {"huge line", [](const std::string&) { return Repeat('7', 200000) + "\n"; }, false},
      {"endless lines", [](const std::string&) { return Repeat('\n', 5000); }, false},
      {"closed in mid-answer", [](const std::string&) { return "get_freq:\nFrequency: 7012" + R::kCloseNow; },
       false},
      {"closed at once", [](const std::string&) { return R::kCloseNow; }, false},
      // The mode answer arrives before the client asks for the mode.
      {"answer ahead of its request",
       [](const std::string& l) {
         return l == "+f" ? R::GoodAnswer("+f", 7012500, "CW") + R::GoodAnswer("+m", 0, "CW") : R::kSilent;
       },
       false},
  };
  for (const BadAnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRig fake(c.answer);
    Connect(fake.Address());
    client->SetPolling(true);
    client->RetryQuicklyUntil(RealMs() + 60000);
    bool everKnown = false;
    loop.longestServeMs = 0;
    loop.RunUntil(
        [&] {
          everKnown |= client->Status().known;
          return c.taken ? everKnown : fake.Connections() >= 2;
        },
        4000);
    if (c.taken) {
      EXPECT_TRUE(everKnown);
      EXPECT_EQ(fake.Connections(), 1);
    } else {
      EXPECT_FALSE(everKnown);
      EXPECT_GE(fake.Connections(), 2);  // dropped, and went on: connected again
      // One request in flight: nothing more was sent on the first
      // connection after a request that got no proper answer.
      const auto lines = fake.Lines();
      long onFirst = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("1:", 0) == 0; });
      EXPECT_LE(onFirst, 2);
    }
    EXPECT_LT(loop.longestServeMs, 20);
    kit::RemoveWaitSource(client.get());
    client.reset();
  }
}

}  // namespace
