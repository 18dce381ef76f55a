// Deleting an entry: renumbering, the only entry, the printed notice and
// the failures around the rewrite of the log.
#include <gtest/gtest.h>

#include <cerrno>

#include "data/settings.h"
#include "kit/cp437.h"
#include "logedit/delete_entry.h"
#include "logedit_fixture.h"

using namespace logedit_test;
using namespace testing_support;
namespace hl = kit::headless;

namespace {

// Checks a deletion by what it leaves behind: the returned count of entries left, the bytes of the
// log, the temp file and the printed notice. Tests that expect no dialog call DeleteEntry
// directly. Those that inject faults go through Delete(), which runs it under RunScreen, so that a
// dialog finds its scripted key and a runtime error comes back in the result. The lambda there
// captures nothing, so position and result pass through static members.
class DeleteEntryTest : public LogEditTest {
 protected:
  static int deleted_;
  static int result_;
  RunResult Delete(int n) {
    deleted_ = n;
    return RunScreen([] { result_ = logedit::DeleteEntry(deleted_); });
  }
};
int DeleteEntryTest::deleted_ = 0;
int DeleteEntryTest::result_ = -1;

TEST_F(DeleteEntryTest, MiddleEntryRenumbersTheLaterOnes) {
  OpenLog(NumberedLog(5));
  EXPECT_EQ(logedit::DeleteEntry(3), 4);
  EXPECT_EQ(Calls(Log()), (std::vector<std::string>{"OE1X001", "OE1X002", "OE1X004", "OE1X005"}));
  EXPECT_TRUE(kit::IsOpen(data::Log.LogFile));
  EXPECT_EQ(data::LogRecordCount(), 4u);
  EXPECT_FALSE(Exists("quarno.tmp"));
  // The deletion also wipes the 15 table rows and leaves only the frame and the column lines.
  for (int row = 5; row <= 19; ++row)
    EXPECT_EQ(hl::Utf8At(2, row, 59), "║      │      │      │     │              │       │       ║") << row;
}

TEST_F(DeleteEntryTest, TheOnlyEntryLeavesAnEmptyLogUnderItsName) {
  OpenLog(NumberedLog(1));
  EXPECT_EQ(logedit::DeleteEntry(1), 0);
  ASSERT_TRUE(Exists(kLogName));
  EXPECT_EQ(ReadFile(kLogName), "");
  // The log has to be open again after the rewrite, since the write below goes straight to record
  // 0.
  EXPECT_TRUE(kit::IsOpen(data::Log.LogFile));
  // The log is usable again at once: the next QSO becomes number 1.
  data::WriteLogRecord(0, MakeQso("OE1NEW", "WI"));
  EXPECT_EQ(Calls(Log()), (std::vector<std::string>{"OE1NEW"}));
}

TEST_F(DeleteEntryTest, PrintsTheNoticeWithOnlinePrinting) {
  data::Options.OnlinePrint = true;
  OpenLog(NumberedLog(3));
  logedit::DeleteEntry(2);
  EXPECT_EQ(ReadFile("LPT1.PRN"), " \b QSO Nr. 2 wurde gelöscht!\r\n"_cp);
  data::Options.OnlinePrint = false;
  // Printing is off now, so the file must still hold just the notice of the first deletion.
  logedit::DeleteEntry(1);
  EXPECT_EQ(ReadFile("LPT1.PRN"), " \b QSO Nr. 2 wurde gelöscht!\r\n"_cp);
}

TEST_F(DeleteEntryTest, TempFileThatCannotBeCreatedStopsTheDeletion) {
  data::Options.OnlinePrint = true;
  OpenLog(NumberedLog(5));
  std::string before = ReadFile(kLogName);
  kit::SetFaultHook([](std::string_view op, const std::string& name) {
    return op == "create" && name == "quarno.tmp" ? ENOSPC : 0;
  });
  std::string dialog;
  hl::Then([&] { dialog = hl::RowText(8); });
  hl::TypeKey(' ');
  RunResult r = Delete(2);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_FALSE(r.runtimeError);
  EXPECT_NE(dialog.find("Dos ERROR Nr.: 101"), std::string::npos) << dialog;
  // Nothing was deleted, so the count stays 5 and no notice may reach the printer.
  EXPECT_EQ(result_, 5);
  EXPECT_EQ(ReadFile(kLogName), before);
  EXPECT_FALSE(Exists("LPT1.PRN"));
}

TEST_F(DeleteEntryTest, FailingWritesOrRenameEndTheProgramWithTheLogWhole) {
  for (const char* failing : {"write", "sync", "rename"}) {
    SCOPED_TRACE(failing);
    OpenLog(NumberedLog(5));
    std::string before = ReadFile(kLogName);
    std::string op = failing;
    // The faults hit the temp file only. The log is replaced by the rename alone, so a failure at
    // or before that step leaves its old bytes.
    kit::SetFaultHook([op](std::string_view o, const std::string& name) {
      return o == op && name == "quarno.tmp" ? EIO : 0;
    });
    RunResult r = Delete(2);
    kit::SetFaultHook(nullptr);
    EXPECT_TRUE(r.runtimeError);
    EXPECT_EQ(ReadFile(kLogName), before);
  }
}

}  // namespace
