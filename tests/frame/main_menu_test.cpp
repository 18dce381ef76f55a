// The main menu and the program's start and end, driven headless.
#include "support/test_support.h"

#include "kit/cp437.h"

using namespace testing_support;
namespace hl = kit::headless;

class MainMenuTest : public ProgramTest {};

TEST_F(MainMenuTest, FirstStartShowsMenuAndAltXLeavesOnlySettings) {
  UseSampleDistricts();
  std::string screen;
  hl::Then([&] { screen = hl::ScreenUtf8(); });
  hl::TypeScan(hl::AltX);
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(screen.find("QUARNO CONTEST"), std::string::npos);
  EXPECT_FALSE(Exists("NOCALL26.LOG"));
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), "NOCALL\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n1\r\n-2\r\n");
  EXPECT_EQ(hl::RowText(2).substr(0, 31), "Good luck in Contest, de QQ0XQX");
}
