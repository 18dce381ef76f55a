// build/quarno ended from outside while the operator works: SIGTERM,
// SIGHUP, SIGINT and SIGQUIT while a QSO is half typed, the terminal window closed, SIGKILL,
// and a second copy started in the same directory.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "data/qso_record.h"
#include "support/test_support.h"
#include "terminal/tmux_session.h"

using namespace term_test;
using testing_support::Alive;

namespace {

const char* const kSettings = "OE1XYZ\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n";
const std::string kRefusal =
    "quarno läuft in diesem Verzeichnis schon; ein zweites Programm würde dieselbe Logdatei beschreiben.";

std::string LogName() { return "OE1XYZ" + YearDigits() + ".LOG"; }

// Single-quotes a text for the shell.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Every file of a directory with its bytes.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}


class SignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // A session whose pane runs quarno in the directory of `home` (a second
  // terminal on the same directory).
  static std::unique_ptr<TmuxSession> SessionIn(const TmuxSession& home) {
    auto s = std::make_unique<TmuxSession>();
    s->PutFile("run.sh", "cd " + Quote(home.Dir()) + " && exec sh ./run.sh\n");
    return s;
  }
  static void WaitForMenu(TmuxSession& s) {
    ASSERT_TRUE(s.WaitForText("ALT-X : E N D E")) << s.Screen();
    ASSERT_TRUE(s.WaitForCursor(44, 18));
  }
  // Each entry field drops keys typed before it opened: type only once the
  // cursor stands in it.
  static void Field(TmuxSession& s, int col, const std::string& text, bool enter = true) {
    ASSERT_TRUE(s.WaitForCursor(col, 17)) << s.Cursor().first << "," << s.Cursor().second << "\n" << s.Screen();
    s.Text(text);
    if (enter) s.Keys("Enter");
  }
  // The contest screen with two QSOs logged and a third call half typed.
  static void TwoQsosAndAHalf(TmuxSession& s) {
    WaitForMenu(s);
    s.Keys("F1");
    ASSERT_TRUE(s.WaitForText("QUARNO CONTEST")) << s.Screen();
    Field(s, 28, "1abc");
    Field(s, 52, "am");
    Field(s, 28, "3xyz");
    Field(s, 52, "in");
    Field(s, 28, "5qr", false);
    ASSERT_TRUE(s.WaitForCursor(31, 17)) << s.Screen();
  }
  static void ExpectTwoQsos(const std::string& bytes) {
    ASSERT_EQ(bytes.size(), 2u * data::kQsoRecordSize);
    EXPECT_EQ(bytes.substr(1, 13), "OE1ABC       ");
    EXPECT_EQ(bytes.substr(data::kQsoRecordSize + 1, 13), "OE3XYZ       ");
  }
  // The pane's shell after quarno ended: exit code, line settings back on,
  // the program's screen gone.
  static void ExpectShellBack(TmuxSession& s, int code) {
    ASSERT_TRUE(s.WaitForText("TTY=", 5000)) << s.Screen();
    std::string screen = s.Screen();
    EXPECT_NE(screen.find("EXIT=" + std::to_string(code) + "\n"), std::string::npos) << screen;
    ExpectTerminalRestored(screen);
  }
};

TEST_F(SignalTest, AnEndingSignalWhileTypingAQsoEndsAtOnceAndKeepsTheLoggedOnesAndTheSettings) {
  const std::string changed = "OE1XYZ\r\nNEU\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n";
  for (auto [sig, code] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}, std::pair{SIGINT, 130},
                           std::pair{SIGQUIT, 131}}) {
    SCOPED_TRACE(sig);
    TmuxSession s;
    s.PutFile("QUARNOC.DAT", kSettings);
    s.Start();
    // A change in the cover-sheet data, made before the signal.
    WaitForMenu(s);
    s.Keys("F7");
    ASSERT_TRUE(s.WaitForText("Deckblatt Daten")) << s.Screen();
    ASSERT_TRUE(s.Settled());
    s.Keys("F1");
    ASSERT_TRUE(s.WaitForText("Bitte Vor- und Zuname")) << s.Screen();
    ASSERT_TRUE(s.Settled());
    s.Text("neu");
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitUntil([&] { return s.Screen().find("NEU") != std::string::npos; })) << s.Screen();
    s.Keys("F10");
    TwoQsosAndAHalf(s);
    int pid = s.ProgramPid();
    ASSERT_GT(pid, 0);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(s.WaitForText("EXIT=", 2000)) << s.Screen();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::cout << "[ figures  ] signal " << sig << " in the call field: ended after " << ms << " ms\n";
    EXPECT_LT(ms, 1000);
    ExpectShellBack(s, code);
    ExpectTwoQsos(s.File(LogName()));
    // The fourteen lines as Alt-X would have written them.
    EXPECT_EQ(s.File("QUARNOC.DAT"), changed);
  }
}

TEST_F(SignalTest, ClosingTheTerminalWindowKeepsTheLoggedQsos) {
  TmuxSession home;
  home.PutFile("QUARNOC.DAT", kSettings);
  auto window = SessionIn(home);
  window->Start();
  TwoQsosAndAHalf(*window);
  int pid = window->ProgramPid();
  ASSERT_GT(pid, 0);
  window.reset();  // the tmux server goes, and the terminal with it
  auto t0 = std::chrono::steady_clock::now();
  while (Alive(pid) && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_FALSE(Alive(pid)) << "quarno still runs without its terminal";
  EXPECT_LT(ms, 1000);
  std::cout << "[ figures  ] terminal closed: quarno gone after " << ms << " ms\n";
  ExpectTwoQsos(home.File(LogName()));
}

TEST_F(SignalTest, SecondStartInTheSameDirectoryIsRefusedBeforeItTouchesAFile) {
  TmuxSession first;
  first.Start();
  WaitForMenu(first);
  // Settings that would make a second copy open a log of its own: it must
  // not get that far.
  first.PutFile("QUARNOC.DAT", kSettings);
  const auto before = Files(first.Dir());

  // From a plain shell: the message on stderr, exit code 1.
  std::string out = Shell("cd " + Quote(first.Dir()) + " && " + Quote(QUARNO_BINARY) + " </dev/null 2>&1; echo EXIT=$?");
  EXPECT_EQ(out, kRefusal + "\nEXIT=1\n");
  // From a second terminal: the terminal is never taken over.
  auto second = SessionIn(first);
  second->Start(120, 25);
  ExpectShellBack(*second, 1);
  EXPECT_NE(second->Screen().find(kRefusal + "\nEXIT=1"), std::string::npos) << second->Screen();
  EXPECT_EQ(Files(first.Dir()), before);
  EXPECT_FALSE(first.HasFile(LogName()));

  // The first copy goes on undisturbed, and once it has ended the next
  // start is let in.
  EXPECT_GT(first.ProgramPid(), 0);
  first.Keys("M-x");
  ASSERT_TRUE(first.WaitForText("EXIT=0")) << first.Screen();
  auto third = SessionIn(first);
  third->Start();
  WaitForMenu(*third);
}

TEST_F(SignalTest, ALockLeftByAKilledProgramDoesNotRefuseTheNextStart) {
  TmuxSession first;
  first.PutFile("QUARNOC.DAT", kSettings);
  first.Start();
  TwoQsosAndAHalf(first);
  int pid = first.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(first.WaitForText("EXIT=137")) << first.Screen();
  ExpectTwoQsos(first.File(LogName()));

  auto next = SessionIn(first);
  next->Start();
  WaitForMenu(*next);
  next->Keys("F1");
  ASSERT_TRUE(next->WaitForText("QUARNO CONTEST")) << next->Screen();
  ASSERT_TRUE(next->WaitUntil([&] { return next->Row(5).find("QSO Nr.: 3") != std::string::npos; })) << next->Screen();
  Field(*next, 28, "5qr");
  Field(*next, 52, "wi");
  ASSERT_TRUE(next->WaitUntil([&] { return next->Row(5).find("QSO Nr.: 4") != std::string::npos; })) << next->Screen();
  std::string bytes = first.File(LogName());
  ASSERT_EQ(bytes.size(), 3u * data::kQsoRecordSize);
  ExpectTwoQsos(bytes.substr(0, 2 * data::kQsoRecordSize));
  EXPECT_EQ(bytes.substr(2 * data::kQsoRecordSize + 1, 13), "OE5QR        ");
}

}  // namespace
