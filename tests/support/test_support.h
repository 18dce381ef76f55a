// Fixtures for in-process tests: a fresh temporary working directory, the
// headless backend, every program value at its start value, and small
// builders for log files.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/qso_record.h"
#include "kit/console.h"
#include "kit/headless.h"

namespace testing_support {

// Runs each test in its own empty directory with the headless backend.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
  std::string oldDir_;
  bool hadTz_ = false;
  std::string oldTz_;
};

// Makes the configuration given as quarno.conf lines effective for the test
// (every other key at its default); a bad line fails the test.
void UseConfig(const std::string& text);

// Sets the time zone of the PC (TZ; nullptr: the system's) for local times.
// ProgramTest puts the zone two hours ahead of UTC and back at its end.
void UseTimeZone(const char* tz);

// A program run as a process of its own, as a shell would start it.
struct ProcessResult {
  int exitCode = -1;  // -1 when it did not end normally (a signal)
  std::string out;    // everything written to stdout
  std::string err;    // everything written to stderr
};

// Runs argv[0] with exactly `env` as its environment, in `dir`, stdin from
// /dev/null, and waits for its end.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& dir);

// Still running: an ended process waits as a zombie until whoever inherited
// it collects it, which does not count.
bool Alive(int pid);
// Waits up to ms milliseconds of the real clock for the process to be gone.
bool GoneWithin(int pid, int ms);

// How a run of the whole program (or of one screen) ended.
struct RunResult {
  bool exited = false;         // regular end through ExitProgram
  bool scriptEnded = false;    // waited for a key the script did not hold
  bool runtimeError = false;   // ended with the run-time error line
  int code = 0;                // exit code
  std::string place;           // run-time error place
};

// frame::RunProgram until it ends or the script runs out.
RunResult RunWholeProgram();
// Any screen function until it returns, ends or the script runs out.
RunResult RunScreen(void (*screen)());

// The screen text at (col, row) over as many cells as `utf8` has
// characters, as UTF-8: compare it with `utf8`.
std::string ShownAt(int col, int row, const std::string& utf8);

void WriteFile(const std::string& name, const std::string& bytes);
std::string ReadFile(const std::string& name);
bool Exists(const std::string& name);
// data/BEZIRKE.DAT of the source tree, copied into the working directory.
void UseSampleDistricts();

// The fourteen lines of QUARNOC.DAT, each given by its name: OwnCall,
// OpName, ClubOperator, OpStreet, OpTown, Radio, Antenna, Power, Info1,
// Info2, Info3, OwnDistrict, ScoringClass, UtcOffset. Values are code page
// 437 and written as they stand (the numbers as text, so that a test can
// also give a bad one); a line not named holds what the program starts
// with, and a name that is none fails the test. The order of the file is
// kept here, apart from the program's writer, so that a test of the file
// does not lean on the code it tests.
using SettingsLines = std::vector<std::pair<std::string, std::string>>;
// The file's bytes: every line ended by CR LF.
std::string SettingsFileText(const SettingsLines& named);
// Writes them as QUARNOC.DAT in the working directory.
void WriteSettings(const SettingsLines& named);

// A QSO record as the entry screen writes it.
data::QsoRecord MakeQso(const std::string& call, const std::string& district,
                           const std::string& band = "80m", const std::string& mode = "SSB",
                           const std::string& time = "12:00", int state = 0, bool dupe = false);
std::string EncodeLog(const std::vector<data::QsoRecord>& records);
void WriteLog(const std::string& name, const std::vector<data::QsoRecord>& records);
std::vector<data::QsoRecord> ReadLog(const std::string& name);
// The one way a test opens a log: writes the file (the records, or raw
// bytes for a damaged one) and opens it as the program's log the way the
// program does; a file that cannot be opened fails the test.
void OpenTestLog(const std::string& name, const std::vector<data::QsoRecord>& records);
void OpenTestLogBytes(const std::string& name, const std::string& bytes);

}  // namespace testing_support
