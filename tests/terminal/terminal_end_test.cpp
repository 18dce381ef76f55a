// build/quarno where there is no usable terminal, and the end on terminals
// without an alternate screen: a run that nobody could see or type into is
// refused before it touches a file, and the farewell stands where the
// regular end puts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "terminal/tmux_session.h"

using namespace term_test;

namespace {

// Single-quotes a text for the shell.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The names in a directory.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

const std::string kNeedsTerminal = "quarno: needs a terminal: standard input and output must be a terminal\n";

class TerminalEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalEndTest, WithoutATerminalTheStartIsRefusedAtOnceAndTouchesNoFile) {
  struct Case {
    const char* what;
    const char* redirect;  // quarno's standard input and output
  };
  const Case cases[] = {
      {"input from /dev/null, output to a file", "</dev/null >out.txt"},
      {"output closed", "</dev/null >&-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TmuxSession s;  // only for its fresh directory
    const auto before = Names(s.Dir());
    // The time-out stands for "for ever": a program that waits is killed.
    std::string out = Shell("cd " + Quote(s.Dir()) + " && { timeout 5 " + Quote(QUARNO_BINARY) + " " + c.redirect +
                            "; } 2>err.txt; echo EXIT=$?");
    EXPECT_EQ(out, "EXIT=1\n");
    EXPECT_EQ(s.File("err.txt"), kNeedsTerminal);
    if (s.HasFile("out.txt")) {
      EXPECT_EQ(s.File("out.txt"), "");
    }
    auto after = Names(s.Dir());
    std::erase(after, "err.txt");
    std::erase(after, "out.txt");
    EXPECT_EQ(after, before);
  }
}

TEST_F(TerminalEndTest, InputThatIsNoTerminalIsRefusedInATerminalToo) {
  TmuxSession s;
  // The pane's script, with quarno's input taken from /dev/null.
  s.PutFile("run.sh",
            "#!/bin/sh\n"
            "\"$QUARNO\" </dev/null\n"
            "code=$?\n"
            "flags=$(stty -a | tr -s ' ;' '\\n\\n' | "
            "grep -x -E -e '-?(icanon|echo|isig|icrnl|opost|ixon)' | tr '\\n' ' ')\n"
            "printf 'EXIT=%s\\nTTY=%s\\n' \"$code\" \"$flags\"\n"
            "exec sleep 3600\n");
  const auto before = Names(s.Dir());
  s.Start();
  ASSERT_TRUE(s.WaitForText("TTY=", 5000)) << s.Screen();
  std::string screen = s.Screen();
  EXPECT_NE(screen.find(kNeedsTerminal + "EXIT=1\n"), std::string::npos) << screen;
  ExpectTerminalRestored(screen);
  EXPECT_EQ(Names(s.Dir()), before);
}

TEST_F(TerminalEndTest, ATerminalThatCannotPlaceTheCursorIsRefused) {
  TmuxSession s;
  const auto before = Names(s.Dir());
  s.Start(80, 25, "dumb");
  ASSERT_TRUE(s.WaitForText("TTY=", 5000)) << s.Screen();
  std::string screen = s.Screen();
  EXPECT_NE(screen.find("quarno: cannot use the terminal (TERM=dumb)\nEXIT=1\n"), std::string::npos) << screen;
  EXPECT_EQ(Names(s.Dir()), before);
}

TEST_F(TerminalEndTest, WithoutAnAlternateScreenTheFarewellReplacesTheLastScreen) {
  for (const char* term : {"vt100", "linux"}) {
    SCOPED_TRACE(term);
    TmuxSession s;
    s.Start(80, 25, term);
    ASSERT_TRUE(s.WaitForText("ALT-X : E N D E")) << s.Screen();
    ASSERT_TRUE(s.WaitForCursor(44, 18));
    s.Keys("M-x");
    ASSERT_TRUE(s.WaitForText("TTY=", 5000)) << s.Screen();
    auto rows = s.Rows();
    ASSERT_GE(rows.size(), 25u) << s.Screen();
    // Row 2 holds the farewell, the rows above the shell's lines are blank,
    // and the shell goes on in row 23, below the line end of row 22.
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "Good luck in Contest, de QQ0XQX");
    for (int r = 3; r <= 22; ++r) EXPECT_EQ(rows[size_t(r)], "") << "row " << r << "\n" << s.Screen();
    EXPECT_EQ(rows[23], "EXIT=0");
    ExpectTerminalRestored(s.Screen());
  }
}

}  // namespace
