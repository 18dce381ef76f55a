// Sorting and deleting when a step of the rewrite fails (creating,
// writing, syncing, closing or renaming quarno.tmp, closing the log, a
// full disk): the dialog or the run-time error, the old log intact (or the
// new one complete where the failure came after it was safe), and the
// program starts on it again and logs the next QSO after it.
#include <gtest/gtest.h>

#include <cerrno>

#include "data/qso_record.h"
#include "frame/startup.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "logedit/delete_entry.h"
#include "logedit/sort_log.h"
#include "logedit_fixture.h"

using namespace logedit_test;
using namespace testing_support;
namespace hl = kit::headless;

namespace {

const char* const kSettings = "OE1XYZ\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n";

class RewriteFaultTest : public LogEditTest {
 protected:
  void SetUp() override {
    LogEditTest::SetUp();
    UseSampleDistricts();
    WriteFile("QUARNOC.DAT", kSettings);
    for (int i = 0; i < 40; ++i)
      log_.push_back(MakeQso("OE" + std::to_string(9 - i % 9) + "Q" + std::to_string(i), "WI", "80m", "SSB", "10:00", 1));
  }
  // The program started on the log as the failure left it logs one more
  // QSO after its records.
  void ExpectNextStartGoesOn(const std::string& kept, const std::string& what) {
    frame::ResetProgramState();
    hl::Install();
    hl::SetClock({2026, 3, 14, 15, 0, 0});
    kit::ResetConsole(0x07);
    hl::TypeScan(kit::key::kF1);
    hl::TypeText("9ZZZ");
    hl::TypeKey(kit::key::kEnter);
    hl::TypeText("IN");
    hl::TypeKey(kit::key::kEnter);
    RunResult r = RunWholeProgram();
    EXPECT_TRUE(r.scriptEnded) << what;
    frame::ResetProgramState();
    std::string bytes = ReadFile(kLogName);
    ASSERT_EQ(bytes.size(), kept.size() + data::kQsoRecordSize) << what;
    EXPECT_EQ(bytes.substr(0, kept.size()), kept) << what;
    EXPECT_EQ(bytes.substr(kept.size() + 1, 13), "OE9ZZZ       ") << what;
  }
  std::vector<QsoRecord> log_;
};

TEST_F(RewriteFaultTest, EveryFailingStepKeepsAWholeLogThatTheNextStartUses) {
  enum Outcome { kDialogOldLog, kStopOldLog, kDialogNewLog };
  struct Case {
    const char* op;
    const char* file;  // the file the step works on
    int err;
    Outcome outcome;
    int code;          // the dialog's or the run-time error's number
    const char* place; // the run-time error line names the file as it is on the disk
  };
  const Case cases[] = {
      {"create", "quarno.tmp", ENOSPC, kDialogOldLog, 101, ""},
      {"create", "quarno.tmp", EACCES, kDialogOldLog, 5, ""},
      {"write", "quarno.tmp", ENOSPC, kStopOldLog, 101, "Schreiben in quarno.tmp"},
      {"write", "quarno.tmp", EIO, kStopOldLog, 29, "Schreiben in quarno.tmp"},
      {"sync", "quarno.tmp", EIO, kStopOldLog, 29, "Schreiben in quarno.tmp"},
      {"sync", "quarno.tmp", ENOSPC, kStopOldLog, 101, "Schreiben in quarno.tmp"},
      {"close", "quarno.tmp", EIO, kDialogNewLog, 30, ""},
      {"close", kLogName, EIO, kDialogNewLog, 30, ""},
      {"rename", "quarno.tmp", EACCES, kStopOldLog, 5, "Umbenennen von quarno.tmp"},
  };
  struct Op {
    const char* name;
    void (*run)();
  };
  const Op ops[] = {{"sort", [] { logedit::SortLog(4); }}, {"delete", [] { logedit::DeleteEntry(7); }}};
  for (const Op& op : ops) {
    OpenLog(log_);
    const std::string before = ReadFile(kLogName);
    op.run();
    const std::string after = ReadFile(kLogName);
    ASSERT_NE(after, before) << op.name;
    for (const Case& c : cases) {
      std::string what = std::string(op.name) + ", " + c.op + " of " + c.file + " fails with " + std::to_string(c.err);
      SCOPED_TRACE(what);
      frame::ResetProgramState();
      hl::Install();
      kit::ResetConsole(0x07);
      unlink("quarno.tmp");
      OpenLog(log_);
      std::string failOp = c.op, failFile = c.file;
      kit::SetFaultHook([failOp, failFile, err = c.err](std::string_view o, const std::string& name) {
        return o == failOp && name == failFile ? err : 0;
      });
      std::string dialog;
      hl::Then([&] { dialog = hl::RowUtf8(8); });
      hl::TypeKey(' ');
      RunResult r = RunScreen(op.run);
      kit::SetFaultHook(nullptr);
      if (c.outcome == kStopOldLog) {
        EXPECT_TRUE(r.runtimeError);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.place, c.place);
        EXPECT_EQ(hl::KeysLeft(), 1);  // no dialog came first
      } else {
        EXPECT_FALSE(r.runtimeError || r.scriptEnded);
        EXPECT_NE(dialog.find("Dos ERROR Nr.: " + std::to_string(c.code) + "  -  "), std::string::npos) << dialog;
        EXPECT_TRUE(kit::IsOpen(data::Log.LogFile));
        EXPECT_EQ(data::LogRecordCount(), (c.outcome == kDialogOldLog ? before : after).size() / 71);
      }
      const std::string& expected = c.outcome == kDialogNewLog ? after : before;
      EXPECT_EQ(ReadFile(kLogName), expected);
      ExpectNextStartGoesOn(expected, what);
    }
  }
}

// A log long enough for the sort to run on several threads and for the
// rewrite to fill its next block on a thread while the one before is
// written (140 000 records, 10 MB): the read
// of the log the keys and the sorted log are made from failing, and a write of
// quarno.tmp that fails while the next block is being filled, each stop
// the program with the run-time error and leave the old log as it was.
TEST_F(RewriteFaultTest, ALongLogsFailingReadOrWriteStopsWithTheOldLog) {
  std::vector<QsoRecord> log;
  for (int i = 0; i < 140000; ++i)
    log.push_back(MakeQso("OE" + std::to_string(9 - i % 9) + "L" + std::to_string((i * 7919) % 140000), "WI"));
  struct Case {
    const char* op;
    const char* file;
    int err;
    int code;
    std::string place;
  };
  const Case cases[] = {
      {"read", kLogName, EIO, 30, std::string("Lesen aus ") + kLogName},
      {"write", "quarno.tmp", ENOSPC, 101, "Schreiben in quarno.tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // How often the sort does the step, and then the sort again with its
    // last such step failing (for the read: the log's one read) or its
    // second (the write of the second block).
    int seen = 0;
    const std::string op = c.op, file = c.file;
    kit::SetFaultHook([&](std::string_view o, const std::string& name) {
      seen += o == op && name == file;
      return 0;
    });
    OpenLog(log);
    logedit::SortLog(4);
    const int steps = seen;
    ASSERT_GE(steps, op == "read" ? 1 : 2);
    frame::ResetProgramState();
    hl::Install();
    kit::ResetConsole(0x07);
    OpenLog(log);
    const std::string before = ReadFile(kLogName);
    const int failing = op == "read" ? steps : 2;
    seen = 0;
    kit::SetFaultHook([&](std::string_view o, const std::string& name) {
      if (o != op || name != file) return 0;
      return ++seen == failing ? c.err : 0;
    });
    RunResult r = RunScreen([] { logedit::SortLog(4); });
    kit::SetFaultHook(nullptr);
    EXPECT_TRUE(r.runtimeError);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.place, c.place);
    EXPECT_EQ(ReadFile(kLogName), before);
    frame::ResetProgramState();
  }
}

}  // namespace
