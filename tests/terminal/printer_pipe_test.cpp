// build/quarno printing into a pipe (QUARNO_PRINTER naming a FIFO), the
// way a print spooler or a remote printer is attached: a pipe nobody reads,
// a reader that goes away, and a reader that stops taking bytes. None of
// them may hold the program or kill it with the terminal left raw.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "data/qso_record.h"
#include "support/test_support.h"
#include "terminal/tmux_session.h"

using namespace term_test;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kSettings = "OE1XYZ\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n";

long MsSince(Clock::time_point t0) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

class PrinterPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  void TearDown() override {
    if (reader_ >= 0) close(reader_);
  }
  // A session whose printer is the FIFO "printer" in its directory and
  // whose log holds `qsos` QSOs.
  void StartWithPipe(int qsos) {
    s_.PutFile("QUARNOC.DAT", kSettings);
    std::vector<data::QsoRecord> log;
    for (int i = 0; i < qsos; ++i)
      log.push_back(testing_support::MakeQso("OE" + std::to_string(1 + i % 9) + "Q" + std::to_string(i), "WI"));
    s_.PutFile("OE1XYZ" + YearDigits() + ".LOG", testing_support::EncodeLog(log));
    ASSERT_EQ(mkfifo((s_.Dir() + "/printer").c_str(), 0644), 0);
    s_.Start(80, 25, "", "export QUARNO_PRINTER=printer");
    ASSERT_TRUE(s_.WaitForText("ALT-X : E N D E")) << s_.Screen();
    ASSERT_TRUE(s_.WaitForCursor(44, 18));
  }
  void OpenReader() {
    reader_ = open((s_.Dir() + "/printer").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
  }
  // Post-processing menu, F5: the log printout.
  void PrintLog() {
    s_.Keys("F9");
    ASSERT_TRUE(s_.WaitForText("F5: LOG-Drucken")) << s_.Screen();
    ASSERT_TRUE(s_.Settled());
    s_.Keys("F5");
  }
  // The bytes the pipe holds for its reader now.
  int Queued() {
    int n = 0;
    return ioctl(reader_, FIONREAD, &n) == 0 ? n : -1;
  }
  std::string Drain() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(reader_, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
  }
  void ExpectEndedWith(int code) {
    ASSERT_TRUE(s_.WaitForText("TTY=", 3000)) << s_.Screen();
    std::string screen = s_.Screen();
    EXPECT_NE(screen.find("EXIT=" + std::to_string(code) + "\n"), std::string::npos) << screen;
    ExpectTerminalRestored(screen);
  }
  TmuxSession s_;
  int reader_ = -1;
};

TEST_F(PrinterPipeTest, APipeNobodyReadsIsAPrinterThatIsNotReady) {
  StartWithPipe(3);
  auto t0 = Clock::now();
  PrintLog();
  ASSERT_TRUE(s_.WaitForText("Druckerfehler Code Nr.:17 - Drucker ist nicht bereit!", 6000)) << s_.Screen();
  std::cout << "[ figures  ] a pipe without a reader: printer dialog after " << MsSince(t0) << " ms\n";
  ASSERT_TRUE(s_.Settled());
  s_.Keys("Space");
  ASSERT_TRUE(s_.WaitUntil([&] { return s_.Screen().find("Druckerfehler") == std::string::npos; })) << s_.Screen();
  EXPECT_NE(s_.Screen().find("F5: LOG-Drucken"), std::string::npos) << s_.Screen();

  // Asked again, the printer is waited for; a SIGTERM in that wait ends
  // the program at once, and the directory is free for the next start.
  s_.Keys("F5");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int pid = s_.ProgramPid();
  ASSERT_GT(pid, 0);
  t0 = Clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ExpectEndedWith(143);
  long ms = MsSince(t0);
  std::cout << "[ figures  ] SIGTERM while the printer is waited for: ended after " << ms << " ms\n";
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(s_.File("OE1XYZ" + YearDigits() + ".LOG").size(), 3u * data::kQsoRecordSize);
}

TEST_F(PrinterPipeTest, AReaderThatHasGoneIsAFailingPrinterNotTheEnd) {
  StartWithPipe(3);
  OpenReader();
  PrintLog();
  ASSERT_TRUE(s_.WaitForText("Die Daten wurden zum Drucken in Auftrag gegeben!")) << s_.Screen();
  std::string printed = Drain();
  EXPECT_NE(printed.find("OE1Q0"), std::string::npos) << printed.size() << " bytes printed";
  ASSERT_TRUE(s_.Settled());
  s_.Keys("Space");
  ASSERT_TRUE(s_.WaitUntil([&] { return s_.Screen().find("Auftrag") == std::string::npos; })) << s_.Screen();
  ASSERT_TRUE(s_.Settled());

  close(reader_);  // the spooler goes away
  reader_ = -1;
  s_.Keys("F5");
  ASSERT_TRUE(s_.WaitForText("Druckerfehler Code Nr.:48 - Drucker ist nicht eingesteckt!")) << s_.Screen();
  EXPECT_GT(s_.ProgramPid(), 0);
  ASSERT_TRUE(s_.Settled());
  s_.Keys("Space");
  ASSERT_TRUE(s_.WaitUntil([&] { return s_.Screen().find("Druckerfehler") == std::string::npos; })) << s_.Screen();
  s_.Keys("F10");
  ASSERT_TRUE(s_.WaitForText("ALT-X : E N D E")) << s_.Screen();
  ASSERT_TRUE(s_.Settled());
  s_.Keys("M-x");
  ExpectEndedWith(0);
}

TEST_F(PrinterPipeTest, AReaderThatStopsTakingBytesEndsThePrintoutWithTheRuntimeError) {
  // A printout far larger than a pipe holds.
  StartWithPipe(1500);
  OpenReader();
  PrintLog();
  // The pipe fills up (its 64 KiB less what small writes leave unused),
  // then nothing is read any more.
  ASSERT_TRUE(s_.WaitUntil([&] { return Queued() >= 32768; }, 5000)) << Queued();
  auto t0 = Clock::now();
  ExpectEndedWith(152);
  std::cout << "[ figures  ] a full pipe: run-time error after " << MsSince(t0) << " ms\n";
  EXPECT_NE(s_.Screen().find("Runtime error 152 at Drucker LPT1.\nEXIT=152"), std::string::npos) << s_.Screen();
  EXPECT_EQ(s_.File("OE1XYZ" + YearDigits() + ".LOG").size(), 1500u * data::kQsoRecordSize);
}

TEST_F(PrinterPipeTest, ASigtermWhileThePrinterTakesNoBytesEndsAtOnce) {
  StartWithPipe(1500);
  OpenReader();
  PrintLog();
  ASSERT_TRUE(s_.WaitUntil([&] { return Queued() >= 32768; }, 5000)) << Queued();
  int pid = s_.ProgramPid();
  ASSERT_GT(pid, 0);
  auto t0 = Clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ExpectEndedWith(143);
  long ms = MsSince(t0);
  std::cout << "[ figures  ] SIGTERM while the pipe is full: ended after " << ms << " ms\n";
  EXPECT_LT(ms, 1000);
}

}  // namespace
