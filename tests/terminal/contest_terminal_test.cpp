// The contest entry screen in a real terminal (tmux): two QSOs typed in,
// seen in the table and found in the log file; waiting costs no CPU.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "data/qso_record.h"
#include "support/test_support.h"
#include "terminal/tmux_session.h"

using namespace term_test;

namespace {

class ContestTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    s = std::make_unique<TmuxSession>();
    // Own district WI, so that F1 opens the contest screen.
    s->PutFile("QUARNOC.DAT", "OE1XYZ\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n");
  }
  // Types into a field once the cursor stands in it, so that each step of
  // the screen can be checked.
  void Field(int col, const std::string& text) {
    ASSERT_TRUE(s->WaitForCursor(col, 17)) << s->Cursor().first << "," << s->Cursor().second << "\n" << s->Screen();
    s->Text(text);
    s->Keys("Enter");
  }
  // CPU ticks and voluntary wake-ups of the program so far.
  std::pair<long, long> Usage(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    std::stringstream rest(content.substr(content.rfind(')') + 2));
    std::string field;
    long ticks = 0, wakeups = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stol(field);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) wakeups = std::stol(line.substr(24));
    return {ticks, wakeups};
  }
  std::unique_ptr<TmuxSession> s;
};

TEST_F(ContestTerminalTest, TwoQsosAppearInTheTableAndInTheLog) {
  s->Start();
  ASSERT_TRUE(s->WaitForText("ALT-X : E N D E")) << s->Screen();
  ASSERT_TRUE(s->WaitForCursor(44, 18));
  s->Keys("F1");
  ASSERT_TRUE(s->WaitForText("QUARNO CONTEST")) << s->Screen();
  Field(28, "1abc");  // after the "OE" the call field opens with
  Field(52, "am");
  Field(28, "3xyz");
  Field(52, "in");
  ASSERT_TRUE(s->WaitForCursor(28, 17));
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(5).find("QSO Nr.: 3") != std::string::npos; })) << s->Screen();
  // The newest QSO on top; 80 m SSB, the sent exchange with the own district.
  std::string newest = s->Row(18), older = s->Row(19);
  EXPECT_NE(newest.find("│ 80m   │ SSB  │ OE3XYZ       │59 -WI │59 -IN ║"), std::string::npos) << newest;
  EXPECT_NE(older.find("│ 80m   │ SSB  │ OE1ABC       │59 -WI │59 -AM ║"), std::string::npos) << older;
  EXPECT_NE(s->Row(7).find("W.QSO's: 2"), std::string::npos) << s->Row(7);
  EXPECT_NE(s->Row(11).find("Punkte : 12"), std::string::npos) << s->Row(11);  // 2 x (AM + IN + 2 x (OE3 + OE1))

  // Waiting in the call field: the clock needs no polling.
  int pid = s->ProgramPid();
  ASSERT_GT(pid, 0);
  auto before = Usage(pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  auto after = Usage(pid);
  std::cout << "[ figures  ] 3 s in the call field: " << (after.first - before.first) << " CPU ticks, "
            << (after.second - before.second) << " wake-ups\n";
  EXPECT_LE(after.first - before.first, 1);
  EXPECT_LE(after.second - before.second, 2);

  s->Keys("Escape");
  ASSERT_TRUE(s->WaitForCursor(44, 18));
  s->Keys("M-x");
  ASSERT_TRUE(s->WaitForText("EXIT=0")) << s->Screen();
  std::string bytes = s->File("OE1XYZ" + YearDigits() + ".LOG");
  ASSERT_EQ(bytes.size(), 2u * data::kQsoRecordSize);
  EXPECT_EQ(bytes.substr(1, 13), "OE1ABC       ");
  EXPECT_EQ(bytes.substr(71 + 1, 13), "OE3XYZ       ");
  EXPECT_EQ(bytes.substr(71 + 66, 2), "IN");
}

// Two QSOs typed in one burst, faster than the program takes them: every
// key reaches its field in order, none is dropped between the fields.
TEST_F(ContestTerminalTest, TwoQsosTypedInOneBurstAreBothLogged) {
  s->Start();
  ASSERT_TRUE(s->WaitForCursor(44, 18)) << s->Screen();
  s->Keys("F1");
  ASSERT_TRUE(s->WaitForCursor(28, 17)) << s->Screen();
  s->Text("1abc\rin\r2xyz\ram\r");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(5).find("QSO Nr.: 3") != std::string::npos; })) << s->Screen();
  ASSERT_TRUE(s->WaitForCursor(28, 17)) << s->Screen();
  s->Keys("Escape");
  ASSERT_TRUE(s->WaitForCursor(44, 18));
  s->Keys("M-x");
  ASSERT_TRUE(s->WaitForText("EXIT=0")) << s->Screen();
  std::string bytes = s->File("OE1XYZ" + YearDigits() + ".LOG");
  ASSERT_EQ(bytes.size(), 2u * data::kQsoRecordSize);
  EXPECT_EQ(bytes.substr(1, 13), "OE1ABC       ");
  EXPECT_EQ(bytes.substr(66, 2), "IN");
  EXPECT_EQ(bytes.substr(71 + 1, 13), "OE2XYZ       ");
  EXPECT_EQ(bytes.substr(71 + 66, 2), "AM");
}

}  // namespace
