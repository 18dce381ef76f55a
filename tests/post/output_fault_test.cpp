// The split logs of the class evaluation and the files of the export when
// the disk is full or putting the new file in place fails: the disk error
// dialog, no success message, the old file under its name as it was, no
// temporary file left, and the log untouched and open.
#include <cerrno>
#include <filesystem>
#include <string>

#include "data/settings.h"
#include "kit/files.h"
#include "kit/shared.h"
#include "post/class_eval.h"
#include "post/export.h"
#include "post/post_fixture.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

class OutputFaultTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    data::Settings.ScoringClass = 3;
    log_ = {MakeQso("OE1AAA", "IN", "80m", "SSB", "12:00", 1), MakeQso("OE3BBB", "AM", "40m", "CW ", "12:01", 3)};
  }
  // Runs screen with op failing on `file`; returns the screen as the
  // dialog showed it.
  std::string RunFailing(void (*screen)(), const std::string& op, const std::string& file, int err) {
    hl::Install();
    kit::ResetConsole(0x07);
    OpenLog(log_);
    kit::SetFaultHook([op, file, err](std::string_view o, const std::string& name) {
      return o == op && name == file ? err : 0;
    });
    std::string shown;
    hl::Then([&] { shown = hl::ScreenUtf8(); });
    hl::TypeKey('x');
    RunResult r = RunScreen(screen);
    kit::SetFaultHook(nullptr);
    EXPECT_FALSE(r.scriptEnded || r.runtimeError);
    EXPECT_EQ(hl::KeysLeft(), 0);  // the dialog took the key, no result screen waited
    EXPECT_EQ(kit::Ui.LastKey, ' ');
    EXPECT_TRUE(kit::IsOpen(data::Log.LogFile));
    EXPECT_EQ(ReadFile("NOCALL26.LOG"), EncodeLog(log_));
    for (const auto& e : std::filesystem::directory_iterator("."))
      EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
    return shown;
  }
  std::vector<QsoRecord> log_;
};

struct Failure {
  const char* op;
  int err;
  const char* line;  // the dialog's line 8 after the file name
};
const Failure kFailures[] = {
    {"writefilebytes", ENOSPC, " - Datenträger ist voll!"},
    {"replacefile", EIO, " - Schreibfehler"},
    {"replacefile", ENOSPC, " - Datenträger ist voll!"},
};

TEST_F(OutputFaultTest, SplitLogsThatCannotBeWrittenKeepTheirOldContent) {
  for (const char* file : {"CW-LOG.LOG", "SSB-LOG.LOG"})
    for (const Failure& f : kFailures) {
      SCOPED_TRACE(std::string(file) + " " + f.op + " " + std::to_string(f.err));
      WriteFile("SSB-LOG.LOG", "older SSB split");
      WriteFile("CW-LOG.LOG", "older CW split");
      std::string shown = RunFailing(post::EvaluateClass, f.op, file, f.err);
      EXPECT_NE(shown.find("DISK  ERROR"), std::string::npos) << shown;
      // The dialog names the file that could not be written.
      EXPECT_NE(shown.find(std::string(file) + f.line), std::string::npos) << shown;
      EXPECT_EQ(shown.find("Singelmodeauswertung"), std::string::npos);
      EXPECT_EQ(shown.find("richtig eingestellt"), std::string::npos);
      EXPECT_EQ(ReadFile(file), file[0] == 'S' ? "older SSB split" : "older CW split");
    }
}

TEST_F(OutputFaultTest, ASplitLogThatCannotBeOpenedForScoringEndsWithTheRuntimeError) {
  hl::Install();
  OpenLog(log_);
  kit::SetFaultHook([](std::string_view o, const std::string& name) {
    return o == "open" && name == "SSB-LOG.LOG" ? EMFILE : 0;
  });
  std::string line8;
  hl::Then([&] { line8 = hl::RowUtf8(8); });
  hl::TypeKey('x');
  RunResult r = RunScreen(post::EvaluateClass);
  kit::SetFaultHook(nullptr);
  EXPECT_NE(line8.find("Dos ERROR Nr.: 4  -  Unbekannter IO Fehler"), std::string::npos) << line8;
  ASSERT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 103);
  EXPECT_EQ(ReadFile("NOCALL26.LOG"), EncodeLog(log_));
  EXPECT_EQ(ReadFile("SSB-LOG.LOG"), EncodeLog({log_[0]}));  // complete; only the scoring did not run
}

TEST_F(OutputFaultTest, ExportFilesThatCannotBeWrittenKeepTheirOldContent) {
  for (const char* file : {"NOCALL26.ADI", "NOCALL26.TXT"})
    for (const Failure& f : kFailures) {
      SCOPED_TRACE(std::string(file) + " " + f.op + " " + std::to_string(f.err));
      WriteFile("NOCALL26.ADI", "old ADIF\r\n");
      WriteFile("NOCALL26.TXT", "old list\r\n");
      std::string shown = RunFailing(post::ExportLog, f.op, file, f.err);
      EXPECT_NE(shown.find("DISK  ERROR"), std::string::npos) << shown;
      EXPECT_NE(shown.find(std::string(file) + f.line), std::string::npos) << shown;
      EXPECT_EQ(shown.find("Alle Daten exportiert!"), std::string::npos);
      EXPECT_EQ(ReadFile(file), file[10] == 'D' ? "old ADIF\r\n" : "old list\r\n");
    }
}

}  // namespace
