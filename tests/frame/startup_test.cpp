// Start-up and the regular end: the log file name, an existing log, logs that
// cannot be made or let go of, and a missing district file.
#include "support/test_support.h"

#include <sys/stat.h>

#include <cerrno>

#include "contest/entry_screen.h"
#include "contest/qso_record.h"
#include "frame/settings.h"
#include "frame/startup.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/shared.h"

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
    frame::Settings.OwnCall = c.call;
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
    count = contest::LogRecordCount();
    recount = contest::Entry.RecountPending;
  });
  hl::TypeScan(hl::AltX);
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
  hl::TypeScan(hl::AltX);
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
  hl::TypeScan(hl::AltX);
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
  hl::TypeScan(hl::AltX);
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
  hl::TypeScan(hl::AltX);
  hl::TypeKey(' ');
  RunResult r = RunWholeProgram();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(line8, want8);
  EXPECT_EQ(ReadFile("NOCALL26.LOG"), before);
}
