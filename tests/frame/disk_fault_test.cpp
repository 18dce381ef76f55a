// Disk faults around a whole run: the settings file on a full disk at the
// end, a log that cannot be opened at the start. The old files stay as
// they were and no QSO logged before is lost.
#include <cerrno>
#include <string>

#include "data/qso_record.h"
#include "frame/startup.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

const char* const kLog = "OE1XYZ26.LOG";
const char* const kSettings = "OE1XYZ\r\nAnna Berger\r\n\r\n\r\n\r\n\r\n\r\n100 W\r\n\r\n\r\n\r\nWI\r\n3\r\n-1\r\n";

class DiskFaultTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    UseSampleDistricts();
    hl::SetClock({2026, 3, 14, 14, 30, 15});
    WriteFile("QUARNOC.DAT", kSettings);
    earlier_ = EncodeLog({MakeQso("OE9AAA", "WI", "80m", "SSB", "10:00", 1)});
    WriteFile(kLog, earlier_);
  }
  std::string earlier_;
};

TEST_F(DiskFaultTest, AFullDiskAtTheEndKeepsTheOldSettingsAndEveryQso) {
  for (const char* op : {"writefilebytes", "replacefile"}) {
    SCOPED_TRACE(op);
    WriteFile(kLog, earlier_);
    hl::Install();
    kit::ResetConsole(0x07);
    std::string failing = op;
    kit::SetFaultHook([failing](std::string_view o, const std::string& name) {
      return o == failing && name == "QUARNOC.DAT" ? ENOSPC : 0;
    });
    hl::TypeScan(kit::key::kF1);
    hl::TypeText("1ABC");
    hl::TypeKey(kit::key::kEnter);
    hl::TypeText("AM");
    hl::TypeKey(kit::key::kEnter);
    hl::TypeScan(kit::key::kF10);  // back to the main menu
    hl::TypeScan(kit::key::kAltX);
    std::string line8;
    if (failing == "replacefile") {
      // A failure of the last step is reported like a failed close, and
      // the end goes on.
      hl::Then([&] { line8 = hl::RowUtf8(8); });
      hl::TypeKey(' ');
    }
    RunResult r = RunWholeProgram();
    kit::SetFaultHook(nullptr);
    if (failing == "writefilebytes") {
      // A line that cannot be written ends the program before the farewell.
      ASSERT_TRUE(r.runtimeError);
      EXPECT_EQ(r.code, 101);
      EXPECT_EQ(r.place, "Schreiben von QUARNOC.DAT");
      EXPECT_EQ(hl::RowText(2).find("Good luck"), std::string::npos);
    } else {
      ASSERT_TRUE(r.exited);
      EXPECT_NE(line8.find("Dos ERROR Nr.: 101  -  QUARNOC.DAT - Datenträger ist voll!"), std::string::npos) << line8;
    }
    EXPECT_EQ(ReadFile("QUARNOC.DAT"), kSettings);
    EXPECT_FALSE(Exists("QUARNOC.DAT.new"));
    std::string log = ReadFile(kLog);
    ASSERT_EQ(log.size(), earlier_.size() + data::kQsoRecordSize);
    EXPECT_EQ(log.substr(0, earlier_.size()), earlier_);
    EXPECT_EQ(log.substr(earlier_.size() + 1, 13), "OE1ABC       ");
  }
}

TEST_F(DiskFaultTest, ALogThatCannotBeOpenedAtTheStartIsReportedAndNeverDeleted) {
  kit::SetFaultHook([](std::string_view o, const std::string& name) {
    return o == "open" && name == kLog ? EACCES : 0;
  });
  std::string startDialog, endDialog;
  hl::Then([&] { startDialog = hl::RowUtf8(8); });
  hl::TypeKey(' ');
  hl::TypeScan(kit::key::kAltX);
  hl::Then([&] { endDialog = hl::RowUtf8(8); });
  hl::TypeKey(' ');
  RunResult r = RunWholeProgram();
  kit::SetFaultHook(nullptr);
  ASSERT_TRUE(r.exited);
  EXPECT_NE(startDialog.find("Dos ERROR Nr.: 5  -  OE1XYZ26.LOG Zugriff verweigert"), std::string::npos)
      << startDialog;
  // The log that never opened is not taken for an empty one.
  EXPECT_NE(endDialog.find("Dos ERROR Nr.: 103  -  altes Log kann nicht geladen/gespeichert werden!"),
            std::string::npos)
      << endDialog;
  EXPECT_EQ(ReadFile(kLog), earlier_);
}

TEST_F(DiskFaultTest, TheContestScreenOnALogThatDidNotOpenEndsWithTheRuntimeError) {
  kit::SetFaultHook([](std::string_view o, const std::string& name) {
    return o == "open" && name == kLog ? EACCES : 0;
  });
  hl::TypeKey(' ');  // the dialog at the start
  hl::TypeScan(kit::key::kF1);
  hl::TypeKey(' ');
  RunResult r = RunWholeProgram();
  kit::SetFaultHook(nullptr);
  // The first use of the log that did not open stops the program, with
  // no dialog in between.
  ASSERT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 103);
  EXPECT_NE(r.place.find("Logdatei OE1XYZ26.LOG"), std::string::npos) << r.place;
  EXPECT_EQ(hl::KeysLeft(), 1);
  EXPECT_EQ(ReadFile(kLog), earlier_);
}

}  // namespace
