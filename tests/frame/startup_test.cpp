// Start-up and the ends of the program: the log file name, an existing log,
// logs that cannot be made or let go of, a missing district file, and what
// the ways out other than the regular end leave behind.
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "contest/entry_screen.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/startup.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/shared.h"
#include "kit/terminal.h"

using namespace testing_support;
namespace hl = kit::headless;

class StartupTest : public ProgramTest {};

TEST_F(StartupTest, LogFileNameTakesSixCharactersOfTheCallAndTwoYearDigits) {
  struct Case {
    const char* call;
    int year;
    const char* name;
  };
  const Case cases[] = {
      {"NOCALL", 1998, "NOCALL98.LOG"}, {"NOCALL", 2000, "NOCALL00.LOG"},
      {"OE1A", 2026, "OE1A26.LOG"},     {"OE1ABCDEFG", 2026, "OE1ABC26.LOG"},
      {"NOCALLX", 2026, "NOCALL26.LOG"}, {"oe3/p", 2031, "oe3/p31.LOG"},
      {"", 2026, "26.LOG"},
  };
  for (const Case& c : cases) {
    data::Settings.OwnCall = c.call;
    hl::SetClock({c.year, 12, 31, 23, 59, 59});
    EXPECT_EQ(frame::MakeLogFileName(), c.name) << c.call << " " << c.year;
  }
}

TEST_F(StartupTest, AnExistingLogIsOpenedWithItsContactsAndLeftUntouched) {
  UseSampleDistricts();
  WriteLog("NOCALL26.LOG", {MakeQso("OE1AAA", "AB"), MakeQso("OE2BBB", "CD")});
  std::string before = ReadFile("NOCALL26.LOG") + "tail";  // an incomplete record too
  WriteFile("NOCALL26.LOG", before);
  uint32_t count = 0;
  bool recount = false;
  hl::Then([&] {
    count = data::LogRecordCount();
    recount = contest::Entry.RecountPending;
  });
  hl::TypeScan(kit::key::kAltX);
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(recount);
  EXPECT_EQ(ReadFile("NOCALL26.LOG"), before);
}

TEST_F(StartupTest, ALogThatCannotBeCreatedIsReportedAndTheProgramGoesOn) {
  UseSampleDistricts();
  WriteFile("QUARNOC.DAT", "OE/X\r\n");  // the slash asks for a directory OE
  hl::Then([] {
    EXPECT_EQ(ShownAt(32, 3, "│    DISK  ERROR    │"), "│    DISK  ERROR    │");
    EXPECT_EQ(ShownAt(2, 8, "Dos ERROR Nr.: 3  -  OE/X26.LOG Pfad nicht gefunden"), "Dos ERROR Nr.: 3  -  OE/X26.LOG Pfad nicht gefunden");
    EXPECT_EQ(hl::Fg(2, 8), 10);  // start-up colours: light green on blue
    EXPECT_EQ(hl::Bg(2, 8), 1);
  });
  hl::TypeKey(' ');
  hl::Then([] {
    EXPECT_EQ(ShownAt(34, 3, "QUARNO CONTEST"), "QUARNO CONTEST");
    EXPECT_EQ(hl::Fg(44, 14), 7);  // F8 dimmed: the log does not exist
  });
  hl::TypeScan(kit::key::kAltX);
  hl::Then([] {
    // Letting go of the log that never opened: error 103 as "altes Log".
    EXPECT_EQ(ShownAt(2, 8, "Dos ERROR Nr.: 103  -  altes Log kann nicht geladen/gespeichert werden!"), "Dos ERROR Nr.: 103  -  altes Log kann nicht geladen/gespeichert werden!");
    EXPECT_EQ(hl::TextAt(1, 20, 11), "Eine Taste!");
  });
  hl::TypeKey('-');
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadFile("QUARNOC.DAT").substr(0, 6), "OE/X\r\n");
  EXPECT_EQ(hl::RowText(2).substr(0, 31), "Good luck in Contest, de QQ0XQX");
  EXPECT_EQ(kit::WhereY(), 23);  // below the line end written on row 22
}

TEST_F(StartupTest, AnEmptyLogThatCannotBeDeletedIsReportedAndTheEndGoesOn) {
  UseSampleDistricts();
  kit::SetFaultHook([](std::string_view op, const std::string&) { return op == "erase" ? EACCES : 0; });
  hl::TypeScan(kit::key::kAltX);
  hl::Then([] {
    EXPECT_EQ(ShownAt(2, 8, "Dos ERROR Nr.: 5  -  altes Log Zugriff verweigert"), "Dos ERROR Nr.: 5  -  altes Log Zugriff verweigert");
  });
  hl::TypeKey(' ');
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.exited);
  EXPECT_TRUE(Exists("NOCALL26.LOG"));
  EXPECT_TRUE(Exists("QUARNOC.DAT"));
  EXPECT_EQ(hl::RowText(2).substr(0, 31), "Good luck in Contest, de QQ0XQX");
}

TEST_F(StartupTest, AMissingDistrictFileIsReportedThenEndsWithTheRuntimeError) {
  std::string line8;
  hl::Then([&] { line8 = hl::RowUtf8(8); });
  hl::TypeKey(' ');
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 103);
  EXPECT_NE(r.place.find("BEZIRKE.DAT"), std::string::npos) << r.place;
  EXPECT_EQ(line8.substr(1, 55), "Dos ERROR Nr.: 2  -  BEZIRKE.DAT Datei nicht gefunden! ");
  EXPECT_EQ(hl::KeysLeft(), 0);
}

TEST_F(StartupTest, ACallSignWithANulByteFromADamagedFileTouchesNoOtherFile) {
  UseSampleDistricts();
  WriteFile("OE", "someone else's file");
  WriteFile("QUARNOC.DAT", std::string("OE\0X\r\n", 6));
  hl::Then([] {
    EXPECT_EQ(ShownAt(2, 8, "Dos ERROR Nr.: 82  -  OE X26.LOG - Datei kann nicht erstellt werden"),
              "Dos ERROR Nr.: 82  -  OE X26.LOG - Datei kann nicht erstellt werden");
  });
  hl::TypeKey(' ');
  hl::TypeScan(kit::key::kAltX);
  hl::TypeKey(' ');  // the log that never opened cannot be closed
  RunResult r = RunWholeProgram();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(ReadFile("OE"), "someone else's file");
}

TEST_F(StartupTest, AReadOnlyLogCountsAsMissingAndIsNotEmptiedByTheCreate) {
  UseSampleDistricts();
  WriteLog("NOCALL26.LOG", {MakeQso("OE1AAA", "AB")});
  const std::string before = ReadFile("NOCALL26.LOG");
  ASSERT_EQ(chmod("NOCALL26.LOG", 0444), 0);
  const std::string want8 = "Dos ERROR Nr.: 5  -  NOCALL26.LOG Zugriff verweigert";
  std::string line8;
  hl::Then([&] { line8 = ShownAt(2, 8, want8); });
  hl::TypeKey(' ');
  hl::Then([] { EXPECT_EQ(hl::Fg(44, 14), 7); });  // F8 dimmed
  hl::TypeScan(kit::key::kAltX);
  hl::TypeKey(' ');
  RunResult r = RunWholeProgram();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(line8, want8);
  EXPECT_EQ(ReadFile("NOCALL26.LOG"), before);
}

namespace {

const char* const kOwnSettings = "OE1XYZ\r\nAlt\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n";

// The way a run ends from outside the program's own keys.
enum class End { kSignal, kRuntimeError, kFailure };

// Runs the whole program and ends it the given way at its next key wait.
void RunEndedBy(End end) {
  hl::Then([end] {
    switch (end) {
      case End::kSignal: throw kit::terminal::Terminated{SIGTERM};
      case End::kRuntimeError: kit::RuntimeError(100, "Lesen aus test");
      case End::kFailure: throw std::runtime_error("test failure");
    }
  });
  try {
    RunWholeProgram();
    ADD_FAILURE() << "the run did not end the way it was ended";
  } catch (const kit::terminal::Terminated& t) {
    EXPECT_EQ(end, End::kSignal);
  } catch (const std::runtime_error&) {
    EXPECT_EQ(end, End::kFailure);
  }
}

}  // namespace

TEST_F(StartupTest, AnEmptyLogThisRunCreatedGoesOnEveryWayOut) {
  struct Case {
    const char* what;
    End end;
    bool logBefore;   // an empty log was there before the run
    bool qso;         // a QSO is logged before the end
    bool logAfter;
  };
  const Case cases[] = {
      {"a signal in the menu", End::kSignal, false, false, false},
      {"a run-time error in the menu", End::kRuntimeError, false, false, false},
      {"an unexpected failure in the menu", End::kFailure, false, false, false},
      {"a signal after a QSO", End::kSignal, false, true, true},
      {"a run-time error after a QSO", End::kRuntimeError, false, true, true},
      {"a signal with an empty log from an earlier run", End::kSignal, true, false, true},
      {"a run-time error with an empty log from an earlier run", End::kRuntimeError, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame::ResetProgramState();
    hl::Install();
    kit::ResetConsole(0x07);
    UseSampleDistricts();
    WriteFile("QUARNOC.DAT", kOwnSettings);
    unlink("OE1XYZ26.LOG");
    if (c.logBefore) WriteFile("OE1XYZ26.LOG", "");
    if (c.qso) {
      hl::TypeScan(kit::key::kF1);
      hl::TypeText("1ABC");
      hl::TypeKey(kit::key::kEnter);
      hl::TypeText("WI");
      hl::TypeKey(kit::key::kEnter);
    }
    RunResult r;
    if (c.end == End::kRuntimeError) {
      hl::Then([] { kit::RuntimeError(100, "Lesen aus test"); });
      r = RunWholeProgram();
      EXPECT_TRUE(r.runtimeError);
    } else {
      RunEndedBy(c.end);
    }
    EXPECT_EQ(Exists("OE1XYZ26.LOG"), c.logAfter);
    if (c.qso) {
      EXPECT_EQ(ReadLog("OE1XYZ26.LOG").size(), 1u);
    }
  }
}

TEST_F(StartupTest, AFailedStartLeavesNoLogOfItsOwn) {
  // No district file: the start ends with the run-time error after the log
  // was created.
  WriteFile("QUARNOC.DAT", kOwnSettings);
  hl::TypeKey(' ');
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.runtimeError);
  EXPECT_FALSE(Exists("OE1XYZ26.LOG"));
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), kOwnSettings);
}

TEST_F(StartupTest, AnEndingSignalKeepsTheSettingsChangedInTheMenus) {
  UseSampleDistricts();
  WriteFile("QUARNOC.DAT", kOwnSettings);
  // Each field opens with its old value, the cursor behind it.
  hl::TypeScan(kit::key::kF7);  // cover-sheet data: the name
  hl::TypeScan(kit::key::kF1);
  hl::TypeText(" NEU\r");
  hl::TypeScan(kit::key::kF10);
  hl::TypeScan(kit::key::kF2);  // the own call
  hl::TypeText("/P\r");
  RunEndedBy(End::kSignal);
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), "OE1XYZ/P\r\nAlt NEU\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n");
  EXPECT_FALSE(Exists("QUARNOC.DAT.new"));
}

TEST_F(StartupTest, ASignalBeforeTheSettingsAreLoadedLeavesTheirFileAlone) {
  UseSampleDistricts();
  WriteFile("QUARNOC.DAT", kOwnSettings);
  // The file cannot be read: the disk error dialog waits, and the signal
  // comes while it does. The defaults in memory must not replace the file.
  kit::SetFaultHook([](std::string_view op, const std::string& name) {
    return op == "readfile" && name == "QUARNOC.DAT" ? EIO : 0;
  });
  RunEndedBy(End::kSignal);
  kit::SetFaultHook(nullptr);
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), kOwnSettings);
}

// A sort, delete, export or save killed midway leaves its temporary file;
// the next start removes exactly those, and nothing that merely looks like
// one: no other name, no link, and no file that a writer still holds.
TEST_F(StartupTest, LeftoversOfAKilledRunGoAtTheNextStartAndNothingElse) {
  UseSampleDistricts();
  const char* const leftovers[] = {"quarno.tmp",       "QUARNOC.DAT.new", "SSB-LOG.LOG.new",
                                   "NOCALL26.ADI.new", "NOCALL26.CBR.new", "NOCALL26_ADIF3.adi.new"};
  for (const char* name : leftovers) WriteFile(name, "half");
  const char* const others[] = {"OTHER.ADI.new", "quarno.tmp.bak", "NOCALL26.LOG.new", "keep.txt"};
  for (const char* name : others) WriteFile(name, "mine");
  ASSERT_EQ(symlink("keep.txt", "CW-LOG.LOG.new"), 0);
  // A copy writing a file of such a name holds it locked.
  WriteFile("NOCALL26.TXT.new", "being written");
  int writer = open("NOCALL26.TXT.new", O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);

  RunResult r = RunWholeProgram();  // up to the main menu
  close(writer);
  ASSERT_TRUE(r.scriptEnded);
  for (const char* name : leftovers) EXPECT_FALSE(Exists(name)) << name;
  for (const char* name : others) EXPECT_EQ(ReadFile(name), "mine") << name;
  struct stat st {};
  EXPECT_EQ(lstat("CW-LOG.LOG.new", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile("NOCALL26.TXT.new"), "being written");
}
