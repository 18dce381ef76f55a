// The rigctld that the program starts itself: an argument list without a
// shell, loopback only, ended by its process id, and gone with the program
// however that ends.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/rig_client.h"
#include "kit/rig_daemon.h"
#include "kit/wait_sources.h"
#include "support/rig_support.h"
#include "support/test_support.h"

using namespace testing_support;
namespace rig = kit::rig;

namespace {

// The kernel puts a NUL after each argument in /proc/<pid>/cmdline, so each NUL closes one entry:
// "rigctld\0-m\01\0" gives three strings. Blanks inside an argument and empty arguments survive. A
// process that has gone yields an empty vector, so callers check the size before they index.
std::vector<std::string> CommandLine(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') out.push_back(all.substr(start, i - start)), start = i + 1;
  return out;
}

// Serves the program's wait sources on the real clock until done.
bool Serve(const std::function<bool()>& done, int timeoutMs) {
  const long long end = RealMs() + timeoutMs;
  // done is asked before the time limit, so a condition that already holds returns true without a
  // single poll.
  while (!done()) {
    if (RealMs() > end) return false;
    kit::PreparedWait wait;
    int timeout = kit::PrepareWait(wait, 50);
    // poll writes its results into a copy; the entries in wait stay as they were prepared.
    std::vector<pollfd> fds = wait.fds;
    int n = poll(fds.data(), nfds_t(fds.size()), timeout);
    // On a timeout or a failed poll the results hold nothing to act on, so nullptr goes in
    // instead. The sources are served all the same, since their deadlines run without any traffic.
    kit::ServeWait(wait, n > 0 ? fds.data() : nullptr);
  }
  return true;
}

class RigDaemonTest : public ProgramTest {
 protected:
  // Serve measures with RealMs, so the kit must not be left on a virtual clock that another test
  // installed.
  void SetUp() override {
    ProgramTest::SetUp();
    kit::SetSteadyClock(nullptr);
  }
  // gtest runs this even after a failed ASSERT or a skip, so a daemon left by a broken test is
  // still ended, and before the base class clears up. It also runs after tests that never called
  // rig::Start.
  void TearDown() override {
    rig::Stop();
    ProgramTest::TearDown();
  }
};

// A run of blanks leaves no empty arguments, and a quote is an ordinary character: the quoted path
// with a blank in it comes out as two arguments, each keeping its own quote mark.
TEST(RigArgumentsTest, SplitAtBlanksAndTabsWithNothingInterpreted) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"-m 3073 -r /dev/ttyUSB0 -s 19200", {"-m", "3073", "-r", "/dev/ttyUSB0", "-s", "19200"}},
      {"\t-m\t\t1  ", {"-m", "1"}},
      {"-r \"/dev/my rig\" ;rm $(x)", {"-r", "\"/dev/my", "rig\"", ";rm", "$(x)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(rig::SplitArguments(c.text), c.args) << c.text;
}

TEST_F(RigDaemonTest, TheArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  // touch makes one file per argument: a shell would have run the
  // command substitution and split the quoted name.
  std::string error;
  int pid = rig::StartDaemon("touch", {"--", "a b", "$(touch PWNED)", ";x"}, 4532, error);
  ASSERT_GT(pid, 0) << error;
  // Waits for touch to finish by itself first, because ending it early could leave some of the
  // files unmade.
  ASSERT_TRUE(GoneWithin(pid, 3000));
  rig::EndDaemon(pid);
  for (const char* name : {"a b", "$(touch PWNED)", ";x", "-T", "127.0.0.1", "-t", "4532"})
    EXPECT_TRUE(Exists(name)) << name;
  EXPECT_FALSE(Exists("PWNED"));
}

TEST_F(RigDaemonTest, AProgramThatCannotBeStartedIsReportedWithItsReason) {
  std::string error;
  // A failed start gives 0, never a pid, and the error text carries both the program's name and
  // the system's wording for a missing file.
  EXPECT_EQ(rig::StartDaemon("quarno-no-such-rigctld", {}, 4532, error), 0);
  EXPECT_NE(error.find("quarno-no-such-rigctld"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

class OwnRigctldTest : public RigDaemonTest {
 protected:
  void SetUp() override {
    RigDaemonTest::SetUp();
    if (!HaveHamlib()) GTEST_SKIP() << "rigctld/rigctl (libhamlib-utils) are not installed";
  }
};

TEST_F(OwnRigctldTest, StartsOnLoopbackAnswersAndEndsByItsPid) {
  rig::Start("", "-m 1");
  const int pid = rig::DaemonPid();
  ASSERT_GT(pid, 0) << rig::DaemonProblem();
  // Until the child has called exec, /proc shows the test's own command line.
  std::vector<std::string> argv = CommandLine(pid);
  // The empty check comes first so that argv[0] is never read from an empty list. After five
  // seconds the loop gives up and leaves the verdict to the assertions below.
  for (const long long end = RealMs() + 5000; (argv.empty() || argv[0] != "rigctld") && RealMs() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    argv = CommandLine(pid);
  }
  // Name, -m, 1, -T, address, -t and port make seven; this has to be an ASSERT because argv[6] is
  // read further down.
  ASSERT_GE(argv.size(), 7u);
  EXPECT_EQ(argv[0], "rigctld");
  EXPECT_EQ(argv[1], "-m");
  EXPECT_EQ(argv[2], "1");
  EXPECT_EQ(argv[3], "-T");
  EXPECT_EQ(argv[4], "127.0.0.1");
  EXPECT_EQ(argv[5], "-t");
  const int port = std::stoi(argv[6]);
  ASSERT_NE(rig::Client(), nullptr);
  // The client finds the daemon once it listens, without the usual pause.
  rig::Client()->SetPolling(true);
  const long long t0 = RealMs();
  // The limit is longer than the bound checked next, so a late answer can be told from none. An
  // ordinary first back-off pause is 1000 ms, so staying below that shows that none was waited
  // out.
  EXPECT_TRUE(Serve([] { return rig::Client()->Status().known; }, 3000));
  EXPECT_LT(RealMs() - t0, 1000);

  // A second program tunes the same rig through it, and the client sees it.
  ASSERT_TRUE(RigctlAt("127.0.0.1:" + std::to_string(port), {"F", "7012500"}));
  EXPECT_TRUE(Serve([] { return rig::Client()->Status().freqHz == 7012500; }, 3000));

  rig::Stop();
  // DaemonPid is 0 from here on, which is why the process is looked up by the pid noted at the
  // start.
  EXPECT_EQ(rig::DaemonPid(), 0);
  EXPECT_FALSE(Alive(pid));
  EXPECT_EQ(rig::Client(), nullptr);
}

TEST_F(OwnRigctldTest, AStoppedOwnRigctldIsStillEnded) {
  rig::Start("", "-m 1");
  const int pid = rig::DaemonPid();
  ASSERT_GT(pid, 0);
  // A stopped process leaves SIGTERM pending until it is continued; only SIGKILL ends it in that
  // state, so Stop cannot rely on a polite request alone.
  kill(pid, SIGSTOP);
  rig::Stop();
  EXPECT_FALSE(Alive(pid));
}

TEST_F(OwnRigctldTest, ARigctldThatEndsOnItsOwnIsNamedOnTheScreenLine) {
  rig::Start("", "-m 1");
  const int pid = rig::DaemonPid();
  ASSERT_GT(pid, 0);
  // Empty before the kill, so the text found later can only come from the daemon's end.
  EXPECT_EQ(rig::DaemonProblem(), "");
  kill(pid, SIGKILL);
  ASSERT_TRUE(GoneWithin(pid, 2000));
  // The process can be gone a moment before the kit has noticed, hence the second wait. No wait
  // source is served here: the notice has to arrive without the loop.
  const long long end = RealMs() + 2000;
  while (rig::DaemonProblem().empty() && RealMs() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(rig::DaemonProblem(), "Rig: rigctld ist beendet");
  EXPECT_EQ(rig::DaemonPid(), 0);
}

TEST_F(OwnRigctldTest, TheOwnRigctldEndsWhenTheProgramDiesWithoutCleaningUp) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  // The child plays the program and the daemon is its grandchild; the pipe is how the test learns
  // the daemon's pid.
  pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    std::string error;
    int pid = rig::StartDaemon("rigctld", {"-m", "1"}, FreeTcpPort(), error);
    // _exit keeps the forked copy from running gtest's and the test process's exit handlers.
    if (write(report[1], &pid, sizeof pid) != sizeof pid) _exit(2);
    pause();  // until killed
    _exit(0);
  }
  // While the parent held a write end itself, its read could never see end of file, and a child
  // that died before writing would hang the test.
  close(report[1]);
  int daemon = 0;
  ASSERT_EQ(read(report[0], &daemon, sizeof daemon), ssize_t(sizeof daemon));
  close(report[0]);
  ASSERT_GT(daemon, 0);
  EXPECT_TRUE(Alive(daemon));
  // SIGKILL cannot be caught, so no cleanup code of the program gets to run.
  kill(program, SIGKILL);
  waitpid(program, nullptr, 0);
  // waitpid works only for one's own children, so the grandchild is watched by its pid.
  EXPECT_TRUE(GoneWithin(daemon, 3000));
  if (Alive(daemon)) kill(daemon, SIGKILL);
}

TEST_F(RigDaemonTest, AnAddressThatIsNoHostAndPortIsNamedAndNothingStarts) {
  rig::Start("localhost", "");
  EXPECT_EQ(rig::Client(), nullptr);
  EXPECT_EQ(rig::DaemonProblem(), "Rig: Adresse localhost unbrauchbar");
  // The .invalid domain is reserved and never resolves. This second Start also shows that a new
  // problem replaces the text of the last one.
  rig::Start("no-such-host.invalid:4532", "");
  EXPECT_EQ(rig::DaemonProblem(), "Rig: Rechner no-such-host.invalid unbekannt");
}

}  // namespace
