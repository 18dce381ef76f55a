// QUARNOC.DAT: written and read back, damaged files, and the failures of
// writing it at the end.
#include "support/test_support.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <new>

#include "data/settings.h"
#include "frame/startup.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/shared.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

// Fourteen lines, CR LF each.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Line `n` (from 1) of a settings file.
std::string LineOf(const std::string& dat, int n) {
  size_t pos = 0;
  for (int i = 1; i < n && pos != std::string::npos; ++i) {
    pos = dat.find("\r\n", pos);
    if (pos != std::string::npos) pos += 2;
  }
  if (pos == std::string::npos) return "<missing>";
  return dat.substr(pos, dat.find("\r\n", pos) - pos);
}

std::vector<std::string> ValuesOf(const data::SettingsValues& s) {
  return {s.OwnCall, s.OpName, s.ClubOperator, s.OpStreet, s.OpTown, s.Radio, s.Antenna, s.Power,
          s.InfoLines[0], s.InfoLines[1], s.InfoLines[2], s.OwnDistrict,
          std::to_string(s.ScoringClass), std::to_string(s.UtcOffset)};
}

}  // namespace

class SettingsTest : public ProgramTest {};

TEST_F(SettingsTest, LineBreakBytesTypedIntoAFieldDoNotShiftTheFollowingLines) {
  data::Settings.OwnCall = "OE1\nAB";        // Ctrl-J typed in the call field
  data::Settings.OpName = std::string("A\rB") + char(26) + "C";
  data::Settings.ScoringClass = 2;
  data::SaveSettings();
  frame::ResetProgramState();
  data::LoadSettings();
  EXPECT_EQ(data::Settings.OwnCall, "OE1 AB");
  EXPECT_EQ(data::Settings.OpName, "A B C");
  EXPECT_EQ(data::Settings.ScoringClass, 2);
  EXPECT_EQ(data::Settings.UtcOffset, -2);
}

TEST_F(SettingsTest, WrittenAndReadBackGivesTheSameFourteenValues) {
  auto& s = data::Settings;
  s.OwnCall = "OE3ABC/P";
  s.OpName = "Jörg Müller";
  s.ClubOperator = "OE3XYZ";
  s.OpStreet = "Hauptstraße 1";
  s.OpTown = "1010 Wien";
  s.Radio = "TS-940";
  s.Antenna = " Dipol  ";  // leading and trailing blanks are part of the value
  s.Power = "100 W";
  s.InfoLines[0] = std::string(67, 'x');
  s.InfoLines[1] = "";
  s.InfoLines[2] = "Zeile 3";
  s.OwnDistrict = "WI";
  s.ScoringClass = 3;
  s.UtcOffset = -1;
  data::Options.AutoPrefixOE = false;
  data::Options.OnlinePrint = true;
  const std::vector<std::string> written = ValuesOf(s);
  data::SaveSettings();
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), Lines(written));
  EXPECT_FALSE(Exists("QUARNOC.DAT.new"));

  frame::ResetProgramState();
  data::LoadSettings();
  EXPECT_EQ(ValuesOf(data::Settings), written);
  EXPECT_TRUE(data::Options.AutoPrefixOE);  // run options are not stored
  EXPECT_FALSE(data::Options.OnlinePrint);
}

TEST_F(SettingsTest, NoFileKeepsTheDefaultsWithoutAMessage) {
  data::LoadSettings();
  EXPECT_EQ(ValuesOf(data::Settings), ValuesOf(data::SettingsValues{}));
  EXPECT_FALSE(kit::Ui.ErrorReported);
  EXPECT_EQ(hl::RowText(8), std::string(80, ' '));
}

TEST_F(SettingsTest, DamagedButReadableFiles) {
  const std::string k15(15, 'K'), k300(300, 'n');
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> values;  // the fourteen values after loading
  };
  auto with = [&](std::initializer_list<std::pair<int, std::string>> changes) {
    std::vector<std::string> v(14, "");
    for (auto& [i, val] : changes) v[size_t(i)] = val;
    return v;
  };
  const Case cases[] = {
      {"long lines are cut, the next values come from their own lines",
       Lines({k15, k300, "c", "d", "e", "f", "g", "h", k300, "i2", "i3", "WIEN", "2", "0"}),
       with({{0, std::string(13, 'K')}, {1, std::string(30, 'n')}, {2, "c"}, {3, "d"}, {4, "e"}, {5, "f"},
             {6, "g"}, {7, "h"}, {8, std::string(67, 'n')}, {9, "i2"}, {10, "i3"}, {11, "WI"}, {12, "2"},
             {13, "0"}})},
      {"three lines: missing texts empty, missing numbers 0", Lines({"OE1A", "Name", "Club"}),
       with({{0, "OE1A"}, {1, "Name"}, {2, "Club"}, {12, "0"}, {13, "0"}})},
      {"an empty file", "", with({{12, "0"}, {13, "0"}})},
      {"numbers after blanks and tabs, with a sign, before blanks",
       Lines({"A", "", "", "", "", "", "", "", "", "", "", "", "  3 ", "\t-1\t"}),
       with({{0, "A"}, {12, "3"}, {13, "-1"}})},
      {"a number ends at a blank; the rest of its line is skipped",
       Lines({"A", "", "", "", "", "", "", "", "", "", "", "", "2 CW", "-1\tStunde"}),
       with({{0, "A"}, {12, "2"}, {13, "-1"}})},
      {"numbers out of range are taken unchanged",
       Lines({"A", "", "", "", "", "", "", "", "", "", "", "", "7", "+5"}), with({{0, "A"}, {12, "7"}, {13, "5"}})},
      {"an empty number line reads 0", Lines({"A", "", "", "", "", "", "", "", "", "", "", "", "", "-2"}),
       with({{0, "A"}, {12, "0"}, {13, "-2"}})},
      {"lines ended by a lone LF or CR", "OE1A\nName\rClub\r\n\n\n\n\n\n\n\n\n\n2\n-1\n",
       with({{0, "OE1A"}, {1, "Name"}, {2, "Club"}, {12, "2"}, {13, "-1"}})},
      {"a Ctrl-Z ends the data", "OE1A\r\nNa\x1Ame\r\nClub\r\n",
       with({{0, "OE1A"}, {1, "Na"}, {12, "0"}, {13, "0"}})},
      {"binary bytes are text like any other",
       Lines({std::string("O\0E\xFF", 4), "\x01\x02", "", "", "", "", "", "", "", "", "", "\xDB\xDB", "1", "-2"}),
       with({{0, std::string("O\0E\xFF", 4)}, {1, "\x01\x02"}, {11, "\xDB\xDB"}, {12, "1"}, {13, "-2"}})},
      // The file is read in pieces of 64 KiB: a CR as the last byte of one
      // piece and its LF as the first of the next are one line end.
      {"a CR LF split between two pieces of the file",
       Lines({std::string(65535, 'K'), "Name", "", "", "", "", "", "", "", "", "", "WI", "3", "-1"}),
       with({{0, std::string(13, 'K')}, {1, "Name"}, {11, "WI"}, {12, "3"}, {13, "-1"}})},
      {"a number after more blanks than a number is long",
       Lines({"A", "", "", "", "", "", "", "", "", "", "", "", std::string(100, ' ') + "3", std::string(70, '\t') + "-1"}),
       with({{0, "A"}, {12, "3"}, {13, "-1"}})},
      {"lines after the 14th are ignored",
       Lines({"A", "", "", "", "", "", "", "", "", "", "", "", "1", "-2", "junk", "more"}),
       with({{0, "A"}, {12, "1"}, {13, "-2"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame::ResetProgramState();
    WriteFile("QUARNOC.DAT", c.file);
    data::LoadSettings();
    EXPECT_EQ(ValuesOf(data::Settings), c.values);
    EXPECT_FALSE(kit::Ui.ErrorReported);
  }
}

// A settings file of a quarter gigabyte, nearly all of it in the call
// sign's line, is read with the memory of a normal one. The load runs in a
// child process under an address-space limit far below the file's size, so
// that holding the file whole fails there.
TEST_F(SettingsTest, AHugeFileIsReadInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#else
  constexpr off_t kHuge = off_t(256) << 20;
  const std::string rest = "\r\nName\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n3\r\n-1\r\n";
  {
    std::ofstream out("QUARNOC.DAT", std::ios::binary);
    out << "OE1HUGE";
  }
  // A sparse file: the disk holds nothing of the long line.
  ASSERT_EQ(truncate("QUARNOC.DAT", kHuge), 0);
  {
    std::ofstream out("QUARNOC.DAT", std::ios::binary | std::ios::app);
    out << rest;
  }
  long pages = 0;
  {
    std::ifstream statm("/proc/self/statm");
    statm >> pages;
  }
  ASSERT_GT(pages, 0);
  const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto t0 = std::chrono::steady_clock::now();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    rlimit lim{limit, limit};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
    std::string got;
    try {
      frame::ResetProgramState();
      data::LoadSettings();
      for (const std::string& v : ValuesOf(data::Settings)) got += v + "|";
    } catch (const std::bad_alloc&) {
      _exit(2);
    }
    ssize_t n = write(fds[1], got.data(), got.size());
    _exit(n == ssize_t(got.size()) ? 0 : 4);
  }
  close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(WIFEXITED(status)) << "the load died by signal " << WTERMSIG(status);
  ASSERT_NE(WEXITSTATUS(status), 2) << "the load ran out of memory under " << (limit >> 20) << " MiB";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, "OE1HUGE" + std::string(6, '\0') + "|Name||||||||||WI|3|-1|");
  std::cout << "[ figures  ] a settings file of " << (kHuge >> 20) << " MiB loaded in " << ms << " ms under a limit of "
            << (limit >> 20) << " MiB\n";
#endif
}

TEST_F(SettingsTest, ANumberLineThatIsNoNumberEndsWithRuntimeError106) {
  const char* bad[] = {"abc", "1abc", "--2", "-", "1,5", "\xFF", "99999999999"};
  for (const char* line13 : bad) {
    for (int which : {13, 14}) {
      SCOPED_TRACE(std::string(line13) + " on line " + std::to_string(which));
      std::vector<std::string> lines(14, "");
      lines[0] = "OE1A";
      lines[12] = which == 13 ? line13 : "1";
      lines[13] = which == 14 ? line13 : "-2";
      WriteFile("QUARNOC.DAT", Lines(lines));
      RunResult r = RunScreen(data::LoadSettings);
      EXPECT_TRUE(r.runtimeError);
      EXPECT_EQ(r.code, 106);
      EXPECT_NE(r.place.find("QUARNOC.DAT"), std::string::npos);
    }
  }
}

TEST_F(SettingsTest, AWholeRunWithAGarbageLine13EndsBeforeTheMenu) {
  UseSampleDistricts();
  WriteFile("QUARNOC.DAT", Lines({"OE1A", "", "", "", "", "", "", "", "", "", "", "", "SSB", "-2"}));
  RunResult r = RunWholeProgram();
  EXPECT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 106);
  EXPECT_EQ(hl::WaitCalls(), 0);  // no screen waited for a key
  EXPECT_FALSE(Exists("OE1A26.LOG"));
}

TEST_F(SettingsTest, AnUnreadableFileIsReportedThenTheFirstReadEndsTheProgram) {
  WriteFile("QUARNOC.DAT", Lines({"OE1A"}));
  kit::SetFaultHook([](std::string_view op, const std::string&) { return op == "readfile" ? EIO : 0; });
  std::string line8;
  hl::Then([&] { line8 = ShownAt(2, 8, "Dos ERROR Nr.: 30  -  QUARNOC.DAT - Lesefehler"); });
  hl::TypeKey(' ');
  RunResult r = RunScreen(data::LoadSettings);
  EXPECT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 103);
  EXPECT_EQ(line8, "Dos ERROR Nr.: 30  -  QUARNOC.DAT - Lesefehler");
}

// Opening for reading is all the load needs; only the end, which must
// write, reports the file.
TEST_F(SettingsTest, AReadOnlyFileIsReadButCannotBeReplaced) {
  const std::string old = Lines({"OE9ZZZ", "", "", "", "", "", "", "", "", "", "", "XY", "2", "0"});
  WriteFile("QUARNOC.DAT", old);
  ASSERT_EQ(chmod("QUARNOC.DAT", 0444), 0);
  data::LoadSettings();
  EXPECT_EQ(ValuesOf(data::Settings),
            (std::vector<std::string>{"OE9ZZZ", "", "", "", "", "", "", "", "", "", "", "XY", "2", "0"}));
  std::string line8;
  hl::Then([&] { line8 = ShownAt(2, 8, "Dos ERROR Nr.: 5  -  QUARNOC.DAT Zugriff verweigert"); });
  hl::TypeKey(' ');
  RunResult r = RunScreen(data::SaveSettings);
  EXPECT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 103);
  EXPECT_EQ(line8, "Dos ERROR Nr.: 5  -  QUARNOC.DAT Zugriff verweigert");
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), old);
}

// A whole run with a read-only file is the station of the file and logs
// into its log; a change in a menu cannot be kept and is not reported
// there, the end reports it once.
TEST_F(SettingsTest, AWholeRunWithAReadOnlyFileRunsAsItsStation) {
  UseSampleDistricts();
  const std::string old = Lines({"OE9ZZZ", "", "", "", "", "", "", "", "", "", "", "XY", "2", "0"});
  WriteFile("QUARNOC.DAT", old);
  ASSERT_EQ(chmod("QUARNOC.DAT", 0444), 0);
  std::string call, logName, title, line8;
  hl::Then([&] {
    call = hl::TextAt(22, 12, 6);
    logName = data::Log.LogFileName;
  });
  hl::TypeScan(kit::key::kF5);
  hl::TypeScan(kit::key::kF3);
  hl::Then([&] { title = hl::Utf8At(19, 3, 44); });
  hl::TypeScan(kit::key::kF10);
  hl::TypeScan(kit::key::kAltX);
  hl::Then([&] { line8 = ShownAt(2, 8, "Dos ERROR Nr.: 5  -  QUARNOC.DAT Zugriff verweigert"); });
  hl::TypeKey(' ');
  RunResult r = RunWholeProgram();
  EXPECT_EQ(call, "OE9ZZZ");
  EXPECT_EQ(logName.substr(0, 6), "OE9ZZZ");
  EXPECT_EQ(title, "       QUARNO CONTEST - EINSTELLUNGEN       ");
  EXPECT_EQ(line8, "Dos ERROR Nr.: 5  -  QUARNOC.DAT Zugriff verweigert");
  EXPECT_TRUE(r.runtimeError);
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), old);
}

// How SaveSettings ends when a step of writing the file fails; the old file
// stays as it was in every case.
TEST_F(SettingsTest, FailuresWhileWritingKeepTheOldFile) {
  struct Case {
    const char* op;  // the step that fails
    int err;
    bool dialog;     // reported by the disk dialog
    bool runtime;    // then the run-time error
    int code;        // run-time error number
    const char* line8;
  };
  const Case cases[] = {
      {"writefile", EACCES, true, true, 103, "Dos ERROR Nr.: 5  -  QUARNOC.DAT Zugriff verweigert"},
      {"writefilebytes", ENOSPC, false, true, 101, ""},
      {"replacefile", EIO, true, false, 0, "Dos ERROR Nr.: 29  -  QUARNOC.DAT - Schreibfehler"},
  };
  const std::string old = Lines({"OE9ZZZ", "", "", "", "", "", "", "", "", "", "", "XY", "2", "0"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    hl::Install();
    kit::ResetConsole();
    WriteFile("QUARNOC.DAT", old);
    data::Settings.OwnCall = "OE1NEW";
    kit::SetFaultHook([&](std::string_view op, const std::string&) { return op == c.op ? c.err : 0; });
    std::string line8;
    hl::Then([&] { line8 = ShownAt(2, 8, c.line8); });
    hl::TypeKey(' ');
    RunResult r = RunScreen(data::SaveSettings);
    EXPECT_EQ(r.runtimeError, c.runtime);
    if (c.runtime) {
      EXPECT_EQ(r.code, c.code);
    }
    EXPECT_EQ(hl::KeysLeft(), c.dialog ? 0 : 1);
    if (c.dialog) {
      EXPECT_EQ(line8, c.line8);
    }
    EXPECT_EQ(ReadFile("QUARNOC.DAT"), old);
    EXPECT_FALSE(Exists("QUARNOC.DAT.new"));
  }
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeWrittenEndsTheRunBeforeTheFarewell) {
  UseSampleDistricts();
  kit::SetFaultHook([](std::string_view op, const std::string&) { return op == "writefile" ? EROFS : 0; });
  hl::TypeScan(kit::key::kAltX);
  hl::Then([] { EXPECT_EQ(ShownAt(2, 8, "Dos ERROR Nr.: 19  -  Diskette ist schreibgeschützt"), "Dos ERROR Nr.: 19  -  Diskette ist schreibgeschützt"); });
  hl::TypeKey(' ');
  RunResult r = RunWholeProgram();
  EXPECT_TRUE(r.runtimeError);
  EXPECT_EQ(r.code, 103);
  EXPECT_FALSE(Exists("QUARNOC.DAT"));
  EXPECT_FALSE(Exists("NOCALL26.LOG"));  // the log was let go of first
  EXPECT_EQ(hl::RowText(2).find("Good luck"), std::string::npos);
}

// A change made in the main menu, the setup menu or the cover-data menu is
// in the file as soon as it is made, so that a run that never reaches its
// end (the window closed, the program killed) keeps it.
TEST_F(SettingsTest, MenuChangesReachTheFileAsTheyAreMade) {
  UseSampleDistricts();
  struct Step {
    std::vector<int> scans;  // extended keys, then
    const char* text;        // typed text
    int line;                // the line of QUARNOC.DAT that shows it
    const char* stored;
  };
  const Step steps[] = {
      {{kit::key::kF2}, "\b\b\b\b\b\boe1new\r", 1, "OE1NEW"},
      {{kit::key::kF5, kit::key::kF3}, "", 13, "2"},  // setup menu
      {{kit::key::kF4}, "w\r", 12, "W"},
      {{kit::key::kF10, kit::key::kF7, kit::key::kF1}, "hans\r", 2, "HANS"},  // cover-data menu
      {{kit::key::kF9}, "5w\r", 8, "5W"},
  };
  std::vector<std::string> seen;
  for (const Step& st : steps) {
    for (int scan : st.scans) hl::TypeScan(scan);
    hl::TypeText(st.text);
    hl::Then([&seen, &st] { seen.push_back(LineOf(ReadFile("QUARNOC.DAT"), st.line)); });
  }
  RunResult r = RunWholeProgram();  // ends without SaveSettings
  ASSERT_TRUE(r.scriptEnded);
  std::vector<std::string> expected;
  for (const Step& st : steps) expected.push_back(st.stored);
  EXPECT_EQ(seen, expected);
  const std::string dat = ReadFile("QUARNOC.DAT");
  EXPECT_EQ(dat, Lines({"OE1NEW", "HANS", "", "", "", "", "", "5W", "", "", "", "W", "2", "-2"}));
  EXPECT_FALSE(Exists("QUARNOC.DAT.new"));
}

// Menus that change nothing write nothing: a run that only looks leaves
// the directory as a run that ends at once would before its end.
TEST_F(SettingsTest, MenusThatChangeNothingWriteNothing) {
  UseSampleDistricts();
  hl::TypeScan(kit::key::kF5);
  hl::TypeScan(kit::key::kF10);
  hl::TypeScan(kit::key::kF7);
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunWholeProgram();
  ASSERT_TRUE(r.scriptEnded);
  EXPECT_FALSE(Exists("QUARNOC.DAT"));
}
