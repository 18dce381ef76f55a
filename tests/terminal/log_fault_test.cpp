// build/quarno in a real terminal (tmux) when its log can no longer be
// opened in the middle of the contest: the disk error dialog, then the
// run-time error line below the restored terminal, and every QSO logged
// so far in the log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <sstream>

#include "data/qso_record.h"
#include "support/test_support.h"
#include "terminal/tmux_session.h"

using namespace term_test;

namespace {

const char* const kSettings = "OE1XYZ\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n";

class LogFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    s = std::make_unique<TmuxSession>();
    s->PutFile("QUARNOC.DAT", kSettings);
  }
  void Field(int col, const std::string& text) {
    ASSERT_TRUE(s->WaitForCursor(col, 17)) << s->Cursor().first << "," << s->Cursor().second << "\n" << s->Screen();
    s->Text(text);
    s->Keys("Enter");
  }
  std::unique_ptr<TmuxSession> s;
};

TEST_F(LogFaultTest, ALogMadeReadOnlyDuringTheContestEndsWithTheDialogAndTheRuntimeError) {
  const std::string log = "OE1XYZ" + YearDigits() + ".LOG";
  s->Start();
  ASSERT_TRUE(s->WaitForText("ALT-X : E N D E")) << s->Screen();
  ASSERT_TRUE(s->WaitForCursor(44, 18));
  s->Keys("F1");
  ASSERT_TRUE(s->WaitForText("QUARNO CONTEST")) << s->Screen();
  Field(28, "1abc");
  Field(52, "am");
  Field(28, "3xyz");
  Field(52, "in");
  ASSERT_TRUE(s->WaitForCursor(28, 17));
  ASSERT_EQ(chmod((s->Dir() + "/" + log).c_str(), 0444), 0);
  // The third QSO still goes into the log opened for it; opening the log
  // again after it fails.
  Field(28, "5qr");
  Field(52, "wi");
  ASSERT_TRUE(s->WaitForText("DISK  ERROR")) << s->Screen();
  EXPECT_NE(s->Screen().find("Dos ERROR Nr.: 5  -  " + log + " Zugriff verweigert"), std::string::npos)
      << s->Screen();
  s->Keys("Space");
  ASSERT_TRUE(s->WaitForText("TTY=")) << s->Screen();
  std::string screen = s->Screen();
  EXPECT_NE(screen.find("Runtime error 5 at Öffnen von Logdatei " + log + ".\nEXIT=5\n"), std::string::npos)
      << screen;
  ExpectTerminalRestored(screen);

  std::string bytes = s->File(log);
  ASSERT_EQ(bytes.size(), 3u * data::kQsoRecordSize);
  EXPECT_EQ(bytes.substr(1, 13), "OE1ABC       ");
  EXPECT_EQ(bytes.substr(data::kQsoRecordSize + 1, 13), "OE3XYZ       ");
  EXPECT_EQ(bytes.substr(2 * data::kQsoRecordSize + 1, 13), "OE5QR        ");
}

}  // namespace
