// Test fixtures shared by every test program.
#include "support/test_support.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "frame/startup.h"
#include "kit/config.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/printer.h"
#include "kit/screen.h"

namespace testing_support {

namespace {
// The test PC's time zone: two hours ahead of UTC all year, so the PC clock
// plus the default offset of -2 and the system's UTC agree, and a test reads
// the same times whichever way the program takes UTC, on any machine.
constexpr const char* kTestZone = "<+02>-2";
}  // namespace

// A null pointer removes TZ, which is not the same as setting it empty. tzset makes the C library
// take up the change.
void UseTimeZone(const char* tz) {
  if (tz) setenv("TZ", tz, 1);
  else unsetenv("TZ");
  tzset();
}

// A problem in the text marks the test as failed but does not stop it, and whatever values were
// parsed still take effect.
void UseConfig(const std::string& text) {
  kit::config::Values values;
  auto problems = kit::config::Parse(text, "test.conf", values);
  EXPECT_TRUE(problems.empty()) << kit::config::FormatProblems(problems, "test.conf");
  kit::config::SetEffective(values);
}

// The zone and the folder are saved before they are changed, so that TearDown can put them back.
// The test then works in a folder of its own, where relative names such as LPT1.PRN and
// QUARNOC.DAT end up.
void ProgramTest::SetUp() {
  const char* tz = std::getenv("TZ");
  // Kept apart from the value, because a TZ that was empty and one that was not set have to be
  // restored differently.
  hadTz_ = tz != nullptr;
  oldTz_ = tz ? tz : "";
  UseTimeZone(kTestZone);
  oldDir_ = std::filesystem::current_path().string();
  char tmpl[] = "/tmp/quarno-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  std::filesystem::current_path(dir_);
  kit::headless::Install();
  kit::ResetConsole(0x07);
  kit::InitScreenKit();
  kit::SetFaultHook(nullptr);
  kit::SetPrinterPath("LPT1.PRN");
  // Settings are shared by the whole process, so what an earlier test set with UseConfig is
  // cleared here as well as in TearDown.
  kit::config::SetEffective({});
  frame::ResetProgramState();
}

// The printer is closed and the old folder entered again before the test's folder is deleted, so
// the process is not left in a directory that no longer exists.
void ProgramTest::TearDown() {
  frame::ResetProgramState();
  kit::config::SetEffective({});
  kit::ClosePrinter();
  kit::SetFaultHook(nullptr);
  std::filesystem::current_path(oldDir_);
  UseTimeZone(hadTz_ ? oldTz_.c_str() : nullptr);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// The three ways a program can end by exception become fields of the result. A normal return
// leaves them at their defaults, and other exceptions pass through to the test.
static RunResult Run(void (*fn)()) {
  RunResult r;
  try {
    fn();
  } catch (const kit::ProgramExit& e) {
    r.exited = true;
    r.code = e.code;
  } catch (const kit::RuntimeErrorExit& e) {
    r.runtimeError = true;
    r.code = e.code;
    r.place = e.place;
  } catch (const kit::headless::ScriptExhausted&) {
    r.scriptEnded = true;
  }
  return r;
}

// A process that has ended but is not yet reaped, state Z, counts as gone.
bool Alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The line reads like "123 (name) S ...", and the name may itself hold blanks and parentheses.
  // Only the last ")" surely ends it, and the state letter is two places further on.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The process is looked at before the clock, so one already gone gives true even with ms at 0.
bool GoneWithin(int pid, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (Alive(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// execve does not search PATH, so argv[0] has to be a path, and a relative one is resolved from
// dir. env is the child's entire environment; nothing is inherited. exitCode keeps its initial
// value if the child was ended by a signal or could not be forked.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& dir) {
  ProcessResult r;
  // Files instead of pipes: nothing to drain while waiting, however much it writes.
  char outName[] = "/tmp/quarno-out-XXXXXX";
  char errName[] = "/tmp/quarno-err-XXXXXX";
  int outFd = mkstemp(outName), errFd = mkstemp(errName);
  if (outFd < 0 || errFd < 0) return r;
  // The arrays are built before the fork, so the child allocates no memory. In a process with
  // several threads another one could hold the allocator's lock at the fork.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    // 126 tells a failed preparation in the child from 127, where the program itself could not be
    // executed.
    if (in < 0 || dup2(in, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0 || chdir(dir.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  close(outFd);
  close(errFd);
  // The files are read only after waitpid, when the child has written all its output.
  r.out = ReadFile(outName);
  r.err = ReadFile(errName);
  unlink(outName);
  unlink(errName);
  return r;
}

RunResult RunWholeProgram() { return Run(frame::RunProgram); }
RunResult RunScreen(void (*screen)()) { return Run(screen); }

// The width is counted in code page 437, where a character is one byte and one screen cell. An "Ä"
// is two bytes in UTF-8 but must count as one column. The result is what the screen shows there,
// for comparison with utf8.
std::string ShownAt(int col, int row, const std::string& utf8) {
  return kit::headless::Utf8At(col, row, int(kit::Utf8ToCp437(utf8).size()));
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A missing file reads as an empty string; Exists tells the two apart.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& name) { return std::filesystem::exists(name); }

// The file holds values without names, so a line's position alone says what it is. Naming "Power"
// with "100" changes the eighth of the 14 lines and leaves the others at their start values. If a
// name is given twice, the later value wins.
std::string SettingsFileText(const SettingsLines& named) {
  // In file order, with the program's start values.
  std::pair<const char*, std::string> lines[] = {
      {"OwnCall", "NOCALL"}, {"OpName", ""},      {"ClubOperator", ""}, {"OpStreet", ""}, {"OpTown", ""},
      {"Radio", ""},         {"Antenna", ""},     {"Power", ""},        {"Info1", ""},    {"Info2", ""},
      {"Info3", ""},         {"OwnDistrict", ""}, {"ScoringClass", "1"}, {"UtcOffset", "-2"},
  };
  for (const auto& [name, value] : named) {
    auto line = std::find_if(std::begin(lines), std::end(lines), [&](const auto& l) { return name == l.first; });
    if (line == std::end(lines)) {
      // A misspelt name fails the test here instead of silently leaving the start value in place.
      ADD_FAILURE() << "QUARNOC.DAT has no line " << name;
      continue;
    }
    line->second = value;
  }
  std::string out;
  for (const auto& line : lines) out += line.second + "\r\n";
  return out;
}

void WriteSettings(const SettingsLines& named) { WriteFile("QUARNOC.DAT", SettingsFileText(named)); }

void UseSampleDistricts() {
  std::filesystem::copy_file(std::string(QUARNO_SOURCE_DIR) + "/data/BEZIRKE.DAT", "BEZIRKE.DAT",
                             std::filesystem::copy_options::overwrite_existing);
}

// band and mode are compared as given, blanks included: "CW " with its trailing blank gives the
// report "599-AA", while "CW" would give "59 -AA". The date is fixed, so only the time sets
// records apart in order.
data::QsoRecord MakeQso(const std::string& call, const std::string& district, const std::string& band,
                           const std::string& mode, const std::string& time, int state, bool dupe) {
  data::QsoRecord r;
  std::string padded = call;
  // A shorter call is filled up with blanks, a longer one cut to 13 characters.
  padded.resize(13, ' ');
  r.Call.Set(padded);
  r.Day.Set("14");
  r.Month.Set("03");
  r.Year.Set("26");
  r.Time.Set(time);
  r.Seconds.Set("00");
  // Bands other than "80m" and "40m" all get "10.".
  r.Freq.Set(band == "80m" ? "3.5 " : band == "40m" ? "7.0 " : "10.");
  r.Band.Set(band);
  r.Mode.Set(mode);
  r.RstSent.Set(mode == "CW " ? "599-AA" : "59 -AA");
  r.RstRcvd.Set(mode == "CW " ? "599-" : "59 -");
  r.District.Set(district);
  r.State = int16_t(state);
  r.Dupe = dupe;
  return r;
}

// The records lie back to back without a header, record i at i * kQsoRecordSize, which is the
// layout ReadLog takes apart. No records give an empty file.
std::string EncodeLog(const std::vector<data::QsoRecord>& records) {
  std::string out(records.size() * data::kQsoRecordSize, '\0');
  for (size_t i = 0; i < records.size(); ++i)
    data::EncodeQso(records[i], reinterpret_cast<uint8_t*>(&out[i * data::kQsoRecordSize]));
  return out;
}

void WriteLog(const std::string& name, const std::vector<data::QsoRecord>& records) {
  WriteFile(name, EncodeLog(records));
}

// Taking raw bytes lets a test open a log that EncodeLog would not produce. The name goes into the
// global Log first, since OpenLog gets no file name as an argument.
void OpenTestLogBytes(const std::string& name, const std::string& bytes) {
  WriteFile(name, bytes);
  data::Log.LogFileName = name;
  // The stop form: a failure ends as a runtime error the test reports,
  // where the dialog form would wait for a key nobody types.
  EXPECT_TRUE(data::OpenLog(data::LogOpen::Existing, "test log ")) << name;
}

void OpenTestLog(const std::string& name, const std::vector<data::QsoRecord>& records) {
  OpenTestLogBytes(name, EncodeLog(records));
}

std::vector<data::QsoRecord> ReadLog(const std::string& name) {
  std::string bytes = ReadFile(name);
  // The division rounds down, so an incomplete record at the end is left out, and a missing file
  // gives an empty list.
  std::vector<data::QsoRecord> out(bytes.size() / data::kQsoRecordSize);
  for (size_t i = 0; i < out.size(); ++i)
    data::DecodeQso(reinterpret_cast<const uint8_t*>(&bytes[i * data::kQsoRecordSize]), out[i]);
  return out;
}

}  // namespace testing_support
