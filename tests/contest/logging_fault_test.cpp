// Disk faults while QSOs are logged, injected through the file layer: a
// write that fails (full disk, device error), a sync that fails, a log that
// can no longer be opened. Each ends with the dialog or the run-time error
// line, every QSO logged before is in the log unchanged, and the next start
// goes on with that log.
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <string>
#include <vector>

#include "contest/district_table.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/startup.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/shared.h"
#include "support/test_support.h"

using namespace testing_support;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

using kit::key::kEnter;
const char* const kLog = "OE1XYZ26.LOG";
const char* const kSettings = "OE1XYZ\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n";
constexpr size_t kRec = data::kQsoRecordSize;

class LoggingFaultTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    UseSampleDistricts();
    hl::SetClock({2026, 3, 14, 14, 30, 15});
    WriteFile("QUARNOC.DAT", kSettings);
    earlier_ = EncodeLog({MakeQso("OE9AAA", "WI", "80m", "SSB", "10:00", 1),
                          MakeQso("OE9BBB", "AM", "40m", "CW ", "10:01", 3)});
    WriteFile(kLog, earlier_);
  }
  static void TypeQso(const std::string& afterOE, const std::string& district) {
    hl::TypeText(afterOE);
    hl::TypeKey(kEnter);
    hl::TypeText(district);
    hl::TypeKey(kEnter);
  }
  // Fails op on the log from the moment `armed` is set; the status call
  // of the check after a QSO's sync fails too with `statToo`, so that the
  // log is closed and opened again.
  void FailLogOp(const std::string& op, int err, bool statToo = false) {
    kit::SetFaultHook([this, op, err, statToo](std::string_view o, const std::string& name) {
      if (!armed_ || name != kLog) return 0;
      if (statToo && o == "stat") return EIO;
      return o == op ? err : 0;
    });
  }
  // A new start on what the fault left: one more QSO lands right after
  // the `kept` records, which stay as they are.
  void ExpectNextStartGoesOn(const std::string& kept) {
    kit::SetFaultHook(nullptr);
    hl::Install();
    hl::SetClock({2026, 3, 14, 15, 0, 0});
    kit::ResetConsole(0x07);
    hl::TypeScan(kit::key::kF1);
    TypeQso("9ZZZ", "IN");
    RunResult r = RunWholeProgram();
    EXPECT_TRUE(r.scriptEnded);
    frame::ResetProgramState();
    std::string bytes = ReadFile(kLog);
    ASSERT_EQ(bytes.size(), kept.size() + kRec);
    EXPECT_EQ(bytes.substr(0, kept.size()), kept);
    EXPECT_EQ(bytes.substr(kept.size() + 1, 13), "OE9ZZZ       ");
  }
  std::string earlier_;
  bool armed_ = false;
};

TEST_F(LoggingFaultTest, AWriteThatFailsEndsTheRunAndKeepsEveryEarlierQso) {
  struct Case {
    int err;
    int code;  // the run-time error number
  };
  for (Case c : {Case{ENOSPC, 101}, Case{EIO, 29}, Case{EDQUOT, 101}}) {
    SCOPED_TRACE(c.err);
    WriteFile(kLog, earlier_);
    hl::Install();
    kit::ResetConsole(0x07);
    armed_ = false;
    FailLogOp("write", c.err);
    std::string afterFirst;
    hl::TypeScan(kit::key::kF1);
    TypeQso("1ABC", "AM");
    hl::Then([&] {
      afterFirst = ReadFile(kLog);
      armed_ = true;
    });
    TypeQso("3XYZ", "IN");
    RunResult r = RunWholeProgram();
    ASSERT_TRUE(r.runtimeError);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.place, "Schreiben in Logdatei OE1XYZ26.LOG");
    frame::ResetProgramState();
    // The first QSO went to the disk before the second one was typed.
    ASSERT_EQ(afterFirst.size(), earlier_.size() + kRec);
    EXPECT_EQ(afterFirst.substr(0, earlier_.size()), earlier_);
    EXPECT_EQ(ReadFile(kLog), afterFirst);
    ExpectNextStartGoesOn(afterFirst);
  }
}

TEST_F(LoggingFaultTest, ASyncThatFailsAfterAQsoEndsTheRunWithTheRuntimeError) {
  armed_ = true;
  FailLogOp("sync", EIO);
  hl::TypeScan(kit::key::kF1);
  TypeQso("1ABC", "AM");
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 29);
  EXPECT_EQ(r.place, "Sichern von Logdatei OE1XYZ26.LOG");
  frame::ResetProgramState();
  // The QSO is in the file (the sync, not the write, failed); nothing
  // before it changed.
  std::string bytes = ReadFile(kLog);
  ASSERT_EQ(bytes.size(), earlier_.size() + kRec);
  EXPECT_EQ(bytes.substr(0, earlier_.size()), earlier_);
  EXPECT_EQ(bytes.substr(earlier_.size() + 1, 13), "OE1ABC       ");
  ExpectNextStartGoesOn(bytes);
}

TEST_F(LoggingFaultTest, ALogThatCannotBeOpenedAgainIsReportedThenEndsTheRun) {
  // Once the QSO is written, another program puts a copy of the log in
  // its place: the name leads to another file, which the program opens
  // again, and that open fails.
  kit::SetFaultHook([this](std::string_view o, const std::string& name) {
    if (!armed_ || name != kLog) return 0;
    if (o == "stat") {
      WriteFile("copy.tmp", ReadFile(kLog));
      EXPECT_EQ(std::rename("copy.tmp", kLog), 0);
    }
    return o == "open" ? EACCES : 0;
  });
  std::string line8;
  const std::string want8 = "Dos ERROR Nr.: 5  -  OE1XYZ26.LOG Zugriff verweigert";
  hl::TypeScan(kit::key::kF1);
  hl::Then([&] { armed_ = true; });
  TypeQso("1ABC", "AM");
  // ReopenLogFile reports the failed open; the next QSO's open then stops.
  hl::Then([&] { line8 = ShownAt(2, 8, want8); });
  hl::TypeKey(' ');
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.place, "Öffnen von Logdatei OE1XYZ26.LOG"_cp);
  EXPECT_EQ(line8, want8);
  EXPECT_EQ(hl::KeysLeft(), 0);
  frame::ResetProgramState();
  std::string bytes = ReadFile(kLog);
  ASSERT_EQ(bytes.size(), earlier_.size() + kRec);
  EXPECT_EQ(bytes.substr(0, earlier_.size()), earlier_);
  EXPECT_EQ(bytes.substr(earlier_.size() + 1, 13), "OE1ABC       ");
  ExpectNextStartGoesOn(bytes);
}

TEST_F(LoggingFaultTest, ALogThatFailsToCloseAfterAQsoIsNamedInTheDialogAndLoggingGoesOn) {
  // A network file system reports a full disk only when the file is
  // closed; the dialog must name the log, whatever the screen did before.
  // The log is closed after a QSO when it cannot be told that its name
  // still leads to it (here the status call fails).
  FailLogOp("close", ENOSPC, true);
  std::string line8;
  const std::string want8 = "Dos ERROR Nr.: 101  -  OE1XYZ26.LOG - Datenträger ist voll!";
  hl::TypeScan(kit::key::kF1);
  hl::Then([&] { armed_ = true; });
  TypeQso("1ABC", "AM");
  hl::Then([&] {
    line8 = ShownAt(2, 8, want8);
    armed_ = false;
  });
  hl::TypeKey(' ');
  TypeQso("1DEF", "WI");
  RunResult r = RunWholeProgram();
  EXPECT_TRUE(r.scriptEnded);
  EXPECT_FALSE(r.runtimeError);
  EXPECT_EQ(line8, want8);
  frame::ResetProgramState();
  std::string bytes = ReadFile(kLog);
  ASSERT_EQ(bytes.size(), earlier_.size() + 2 * kRec);
  EXPECT_EQ(bytes.substr(0, earlier_.size()), earlier_);
  EXPECT_EQ(bytes.substr(earlier_.size() + 1, 13), "OE1ABC       ");
  EXPECT_EQ(bytes.substr(earlier_.size() + kRec + 1, 13), "OE1DEF       ");
}

TEST_F(LoggingFaultTest, ADiskThatFillsUpInTheMiddleOfARecordLeavesATailTheNextQsoOverwrites) {
  // The file size limit stands in for the full disk: the second QSO's
  // record gets only 30 of its bytes written.
  const rlim_t limit = rlim_t(earlier_.size() + kRec + 30);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < limit) GTEST_SKIP() << "file size already limited";
  hl::TypeScan(kit::key::kF1);
  TypeQso("1ABC", "AM");
  TypeQso("3XYZ", "IN");
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  RunResult r = RunWholeProgram();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 101);
  frame::ResetProgramState();
  std::string bytes = ReadFile(kLog);
  ASSERT_EQ(bytes.size(), size_t(limit));
  EXPECT_EQ(bytes.substr(0, earlier_.size()), earlier_);
  EXPECT_EQ(bytes.substr(earlier_.size() + 1, 13), "OE1ABC       ");
  ExpectNextStartGoesOn(bytes.substr(0, earlier_.size() + kRec));
}

}  // namespace
