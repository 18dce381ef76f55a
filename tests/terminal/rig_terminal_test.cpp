// build/quarno with a transceiver behind hamlib's rigctld, in a real
// terminal: a 7.0125 MHz CW QSO with the dummy rig (tmux); keys answered at
// once while the rig hangs, the lost-rig line and the recovery (a
// pseudo-terminal of the test's own, for timing each key); and the rigctld
// that the program starts itself, gone after every way the program ends.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/qso_record.h"
#include "support/rig_support.h"
#include "support/test_support.h"
#include "terminal/tmux_session.h"

using namespace term_test;
using namespace testing_support;

namespace {

// Two tests watch the program through tmux screens, one measures it on a raw pseudo-terminal, and
// one follows the process table. In each, the settings and quarno.conf have to be in the directory
// before the program starts. A DummyRig is started and tuned first where the test supplies the
// daemon; otherwise quarno.conf makes the program start its own. The steps then alternate: change
// the rig or type a key, wait until the screen shows the effect, and only then go on.
const char* const kSettings = "OE1XYZ\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n";

// The call sign has to match the first line of kSettings, because the program builds the log's
// name from it.
std::string LogName() { return "OE1XYZ" + YearDigits() + ".LOG"; }

// The rigctld processes whose parent is `parent`.
std::vector<int> RigctldChildren(int parent) {
  std::vector<int> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    int pid = std::atoi(e->d_name);
    // Entries such as "self" or "meminfo" give 0 here, which leaves only the process directories.
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A process may end between the directory listing and this read; it is passed over.
    if (!std::getline(stat, line)) continue;
    // The name stands in parentheses and may contain some itself, so the last ')' ends it, not the
    // first one found.
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string comm = line.substr(open + 1, close - open - 1);
    // After ')' come a blank, the state letter and another blank: in "123 (rigctld) S 77 ..."
    // close + 4 is the first 7 of the parent's pid.
    int ppid = std::atoi(line.c_str() + close + 4);
    if (comm == "rigctld" && ppid == parent && Alive(pid)) out.push_back(pid);
  }
  closedir(d);
  return out;
}


// The helpers are static and take the session, since the tests create their own, one of them a new
// one per round. A failed ASSERT inside a helper leaves only that helper; the test body runs on.
class RigTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    if (!HaveHamlib()) GTEST_SKIP() << "rigctld/rigctl (libhamlib-utils) are not installed";
  }
  // Waiting for the cursor first keeps the text from going into the wrong field. Column 28 takes
  // the call sign ("1abc" is logged as OE1ABC), column 52 the district received.
  static void Field(TmuxSession& s, int col, const std::string& text) {
    ASSERT_TRUE(s.WaitForCursor(col, 17)) << s.Cursor().first << "," << s.Cursor().second << "\n" << s.Screen();
    s.Text(text);
    s.Keys("Enter");
  }
  static void ToContestScreen(TmuxSession& s) {
    ASSERT_TRUE(s.WaitForText("ALT-X : E N D E")) << s.Screen();
    ASSERT_TRUE(s.WaitForCursor(44, 18));
    // The main menu shows nothing of the rig.
    EXPECT_EQ(s.Row(1).find("Rig"), std::string::npos) << s.Row(1);
    s.Keys("F1");
    ASSERT_TRUE(s.WaitForText("QUARNO CONTEST")) << s.Screen();
  }
};

TEST_F(RigTerminalTest, A7Point0125MhzCwQsoWithTheDummyRig) {
  DummyRig rig;
  ASSERT_TRUE(rig.Start());
  ASSERT_TRUE(rig.Tune(7012500, "CW"));
  TmuxSession s;
  s.PutFile("QUARNOC.DAT", kSettings);
  s.PutFile("quarno.conf", "rig = " + rig.Address() + "\n");
  s.Start();
  ToContestScreen(s);
  ASSERT_TRUE(s.WaitForText("Rig: 7.0125 MHz CW")) << s.Screen();
  ASSERT_TRUE(s.WaitUntil([&] { return s.Row(17).find("│ 40m   │ CW   │") != std::string::npos; })) << s.Screen();
  EXPECT_NE(s.Row(17).find("599-WI"), std::string::npos) << s.Row(17);
  Field(s, 28, "1abc");
  Field(s, 52, "am");
  // The next QSO number shows that the first QSO is finished. Retuning earlier could change the
  // band it is logged with.
  ASSERT_TRUE(s.WaitUntil([&] { return s.Row(5).find("QSO Nr.: 2") != std::string::npos; })) << s.Screen();
  EXPECT_NE(s.Row(18).find("│ 40m   │ CW   │ OE1ABC       │599-WI │599-AM ║"), std::string::npos) << s.Row(18);

  // The operator tunes to 80 m SSB on the radio.
  ASSERT_TRUE(rig.Tune(3652500, "LSB"));
  // The second QSO may only be typed once the new frequency has arrived, or it could still be
  // logged on 40 m.
  ASSERT_TRUE(s.WaitForText("Rig: 3.6525 MHz LSB")) << s.Screen();
  Field(s, 28, "3xyz");
  Field(s, 52, "in");
  ASSERT_TRUE(s.WaitUntil([&] { return s.Row(5).find("QSO Nr.: 3") != std::string::npos; })) << s.Screen();

  const std::vector<data::QsoRecord> log = ReadLog(s.Dir() + "/" + LogName());
  ASSERT_EQ(log.size(), 2u);
  const data::QsoRecord& first = log[0];
  const data::QsoRecord& second = log[1];
  // Strings in the record are padded with blanks to their fixed width, 13 for the call and 3 for
  // the mode; LSB is stored as SSB.
  EXPECT_EQ(first.Call.Str(), "OE1ABC       ");
  EXPECT_EQ(first.Freq.Str(), "7.0125");
  EXPECT_EQ(first.Band.Str(), "40m");
  EXPECT_EQ(first.Mode.Str(), "CW ");
  EXPECT_EQ(second.Freq.Str(), "3.6525");
  EXPECT_EQ(second.Band.Str(), "80m");
  EXPECT_EQ(second.Mode.Str(), "SSB");
}

// --- key timing on a pseudo-terminal --------------------------------------

struct PtyProgram {
  pid_t pid = -1;
  int master = -1;
  // Everything the program has written since the launch, escape sequences included. It only grows,
  // so a size noted earlier stays valid as the start of a later search.
  std::string output;

  bool Launch(const std::string& dir) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return false;
    if (pid == 0) {
      // The child must leave through _exit: returning would run the rest of the tests a second
      // time in the copied process.
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      execl(QUARNO_BINARY, "quarno", static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }
  // Reads for up to timeoutMs; true once `text` appears after `from`.
  bool ReadUntil(const std::string& text, int timeoutMs, size_t from = 0) {
    const long long end = RealMs() + timeoutMs;
    char buf[65536];
    for (;;) {
      // The whole stretch after `from` is searched again each time, so a text split between two
      // reads is found, as is one that came in before the call.
      if (!text.empty() && output.find(text, from) != std::string::npos) return true;
      long long left = end - RealMs();
      // With an empty text the call just collects output for the full time and succeeds.
      if (left <= 0) return text.empty();
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, int(left)) <= 0) continue;
      ssize_t n = read(master, buf, sizeof buf);
      // Reading fails once the program has closed its side of the terminal.
      if (n <= 0) return false;
      output.append(buf, size_t(n));
    }
  }
  void Type(const std::string& bytes) {
    if (write(master, bytes.data(), bytes.size()) != ssize_t(bytes.size())) ADD_FAILURE() << "write to the terminal";
  }
  // Milliseconds from typing a letter until the program has drawn it.
  long long KeyMs(char letter) {
    const size_t from = output.size();
    const long long t0 = RealMs();
    // The field shows capitals, so for 'Q' a 'q' is sent and a 'Q' awaited in the output that
    // follows.
    Type(std::string(1, char(letter - 'A' + 'a')));
    // A key that is never drawn counts as 9999 ms, far above the 50 ms limits, and so fails the
    // test.
    if (!ReadUntil(std::string(1, letter), 2000, from)) return 9999;
    return RealMs() - t0;
  }
  ~PtyProgram() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      char buf[4096];
      // The output is read to its end before waiting; otherwise a program still drawing could
      // block on a full terminal buffer and waitpid would never return.
      while (read(master, buf, sizeof buf) > 0) {
      }
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
};

TEST_F(RigTerminalTest, KeysAreAnsweredAtOnceWhileTheRigHangsAndTheRigIsFollowedAgainAfterwards) {
  DummyRig rig;
  ASSERT_TRUE(rig.Start());
  ASSERT_TRUE(rig.Tune(7012500, "CW"));
  TmuxSession home;  // only for its directory with the district table
  home.PutFile("QUARNOC.DAT", kSettings);
  home.PutFile("quarno.conf", "rig = " + rig.Address() + "\n");
  PtyProgram p;
  ASSERT_TRUE(p.Launch(home.Dir()));
  ASSERT_TRUE(p.ReadUntil("Contestmodus", 5000));
  size_t from = p.output.size();
  p.Type("\x1bOP");  // F1
  ASSERT_TRUE(p.ReadUntil("7.0125 MHz CW", 5000, from));
  // Lets the contest screen finish drawing, so that none of it is taken for the echo of the first
  // key.
  p.ReadUntil("", 300);

  // Letters no escape sequence of the terminal library ends with.
  const std::string letters = "QWYVUQWYVU";
  long long worstBefore = 0, worstHung = 0;
  for (char c : letters.substr(0, 3)) worstBefore = std::max(worstBefore, p.KeyMs(c));
  // Takes the three trial letters back out before the ten that follow.
  for (int i = 0; i < 3; ++i) p.Type("\x08");
  p.ReadUntil("", 200);

  rig.Pause();
  const long long paused = RealMs();
  from = p.output.size();
  // Keys while a request waits for its deadline ...
  for (char c : letters.substr(0, 4)) {
    worstHung = std::max(worstHung, p.KeyMs(c));
    // The pauses spread the keys over the hang. Four of them with up to 50 ms per key make 800 to
    // 1000 ms, so the loop does not push lostAfter past its lower limit.
    p.ReadUntil("", 200);
  }
  ASSERT_TRUE(p.ReadUntil("keine Verbindung", 3000, from));
  const long long lostAfter = RealMs() - paused;
  // ... and while the client connects again to the hung daemon and waits.
  for (char c : letters.substr(4)) {
    worstHung = std::max(worstHung, p.KeyMs(c));
    p.ReadUntil("", 200);
  }
  std::cout << "[ figures  ] key to screen: " << worstBefore << " ms with the rig answering, " << worstHung
            << " ms at worst while it hangs; lost line " << lostAfter << " ms after SIGSTOP\n";
  EXPECT_LE(worstBefore, 50);
  EXPECT_LE(worstHung, 50);
  EXPECT_GE(lostAfter, 1000);
  EXPECT_LE(lostAfter, 2000);

  rig.Resume();
  // The same frequency was on the screen before the pause; only a line drawn from here on proves
  // the recovery.
  from = p.output.size();
  EXPECT_TRUE(p.ReadUntil("Rig: 7.0125 MHz CW", 12000, from)) << "no recovery after SIGCONT";
}

TEST_F(RigTerminalTest, ARigctldKilledAndStartedAgainIsFollowedWithoutAKey) {
  DummyRig rig;
  ASSERT_TRUE(rig.Start());
  ASSERT_TRUE(rig.Tune(7012500, "CW"));
  TmuxSession s;
  s.PutFile("QUARNOC.DAT", kSettings);
  s.PutFile("quarno.conf", "rig = " + rig.Address() + "\n");
  s.Start();
  ToContestScreen(s);
  ASSERT_TRUE(s.WaitForText("Rig: 7.0125 MHz CW")) << s.Screen();
  kill(rig.Pid(), SIGKILL);
  rig.Stop();
  ASSERT_TRUE(s.WaitForText("Rig: keine Verbindung", 3000)) << s.Screen();
  ASSERT_TRUE(rig.Start());
  // A frequency other than the first one shows that the line comes from a new reading. It is
  // written with six characters, 10.120 where 40 m gave 7.0125.
  ASSERT_TRUE(rig.Tune(10120000, "CW"));
  ASSERT_TRUE(s.WaitForText("Rig: 10.120 MHz CW", 12000)) << s.Screen();
  EXPECT_NE(s.Row(17).find("│ 30m   │ CW   │"), std::string::npos) << s.Row(17);
}

TEST_F(RigTerminalTest, TheOwnRigctldIsGoneAfterAltXSigtermAndARuntimeError) {
  enum class End { kAltX, kSigterm, kRuntimeError };
  for (End end : {End::kAltX, End::kSigterm, End::kRuntimeError}) {
    SCOPED_TRACE(int(end));
    // Each round needs its own directory, as the last one leaves a log that is read-only.
    TmuxSession s;
    s.PutFile("QUARNOC.DAT", kSettings);
    s.PutFile("quarno.conf", "rig-start = -m 1\n");
    s.Start();
    ToContestScreen(s);
    // The dummy starts at 145 MHz FM.
    ASSERT_TRUE(s.WaitForText("Rig: 145.000 MHz FM - außerhalb der Contestbänder")) << s.Screen();
    const int program = s.ProgramPid();
    ASSERT_GT(program, 0);
    // The daemon's pid has to be noted while the program runs: once its parent has ended it gets
    // another one and could not be found this way.
    const std::vector<int> daemons = RigctldChildren(program);
    ASSERT_EQ(daemons.size(), 1u);
    const int daemon = daemons[0];
    switch (end) {
      case End::kAltX:
        // Alt-X is given in the main menu, so Escape leaves the contest screen first.
        s.Keys("Escape");
        ASSERT_TRUE(s.WaitForText("ALT-X : E N D E")) << s.Screen();
        ASSERT_TRUE(s.WaitForCursor(44, 18));
        s.Keys("M-x");
        ASSERT_TRUE(s.WaitForText("EXIT=0", 5000)) << s.Screen();
        break;
      case End::kSigterm:
        kill(program, SIGTERM);
        ASSERT_TRUE(s.WaitForText("EXIT=143", 5000)) << s.Screen();
        break;
      case End::kRuntimeError:
        Field(s, 28, "1abc");
        Field(s, 52, "am");
        // The cursor being back in the call field means the first QSO is done. The next one makes
        // the program open the log again, which the mode 0444 refuses with error 5.
        ASSERT_TRUE(s.WaitForCursor(28, 17));
        ASSERT_EQ(chmod((s.Dir() + "/" + LogName()).c_str(), 0444), 0);
        Field(s, 28, "5qr");
        Field(s, 52, "wi");
        ASSERT_TRUE(s.WaitForText("DISK  ERROR")) << s.Screen();
        s.Keys("Space");
        ASSERT_TRUE(s.WaitForText("EXIT=5", 5000)) << s.Screen();
        break;
    }
    EXPECT_TRUE(GoneWithin(daemon, 1000)) << "rigctld " << daemon << " is left behind";
    // A daemon left behind fails the round above, but is ended here so that it does not outlive
    // the test.
    if (Alive(daemon)) kill(daemon, SIGKILL);
  }
}

}  // namespace
