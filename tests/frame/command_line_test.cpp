// The program started from a shell: help, version, the configuration in
// effect, bad options and a bad configuration, each with its exit code and
// with nothing of the working directory touched.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kit/config.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Builds the key list as the unknown-key message prints it.
// ABadConfigurationEndsTheStartWithoutTouchingTheDirectory compares that message exactly, so names
// stay in the order of Keys() and the separator goes in front of a name once something precedes
// it.
std::string KnownKeys() {
  std::string out;
  for (const kit::config::Key& k : kit::config::Keys()) out += (out.empty() ? "" : ", ") + std::string(k.name);
  return out;
}

// A line of --print-config: the value in a column of 40, then its origin.
std::string ConfigLine(const std::string& key, const std::string& value, const std::string& origin) {
  std::string line = key + " = " + value;
  // Pads but does not cut: "utc = offset" has 12 characters and gets 28 blanks, while a line
  // longer than 40 keeps its length because of the max.
  line.resize(std::max<size_t>(line.size(), 40), ' ');
  // The newlines tie a search to one whole line, so "quarno.conf:2" cannot match inside
  // "quarno.conf:21". The leading one needs a line above, which the header of the output supplies.
  return "\n" + line + "  # " + origin + "\n";
}

// A working directory and a home of its own, so no file of the machine's
// user is found.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quarno-cmdline-XXXXXX";
    // mkdtemp writes the final name over the Xs, so tmpl has to be a writable array. A failure
    // returns from SetUp before root_ is set.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    work_ = root_ + "/work";
    std::filesystem::create_directories(work_);
    std::filesystem::create_directories(root_ + "/home");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  ProcessResult Quarno(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), QUARNO_BINARY);
    // The home lies beside work_, not in it, so whatever lands there stays out of Snapshot.
    env.push_back("HOME=" + root_ + "/home");
    env.push_back("PATH=/usr/bin:/bin");
    env.push_back("TERM=xterm");
    return RunProcess(args, env, work_);
  }
  // Names may hold directories, as "sub/bad.conf" does, so the parents are made first. Binary mode
  // keeps the bytes as given, and the temporary stream closes at the end of its statement, before
  // a program run reads the file.
  void Put(const std::string& name, const std::string& bytes) {
    std::filesystem::path p = std::filesystem::path(work_) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Every entry below the working directory: its kind, bytes and time.
  std::map<std::string, std::string> Snapshot() {
    // A map orders entries by path, so two snapshots compare equal whatever order the directory
    // walk yields.
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(work_)) {
      std::string what = e.is_regular_file() ? "file:" + ReadFile(e.path().string()) : "dir";
      // The time shows a file rewritten with the same bytes, which the contents alone would miss.
      what += "@" + std::to_string(e.last_write_time().time_since_epoch().count());
      out[e.path().lexically_relative(work_).string()] = what;
    }
    return out;
  }
  std::string root_, work_;
};

TEST_F(CommandLineTest, HelpListsEveryOptionAndEveryKeyWithItsDefault) {
  // The help needs no readable configuration: it is what one reads to mend it.
  Put("quarno.conf", "nonsense\n");
  ProcessResult r = Quarno({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // rfind with position 0 can match at the start alone, so this checks a prefix.
  EXPECT_EQ(r.out.rfind("Usage: quarno ", 0), 0u) << r.out;
  for (const char* option : {"--config FILE", "--print-config", "--help", "--version"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  for (const kit::config::Key& k : kit::config::Keys()) {
    // A key with an empty default must end right after "=", without a trailing blank. Reading the
    // first character requires defaultValue to be non-null.
    std::string line = "  " + std::string(k.name) + " =" + (*k.defaultValue ? " " + std::string(k.defaultValue) : "");
    EXPECT_NE(r.out.find(line + "\n      " + k.help + "\n"), std::string::npos) << line;
  }
}

TEST_F(CommandLineTest, VersionNamesTheProgram) {
  ProcessResult r = Quarno({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "quarno 1.09\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CommandLineTest, BadOptionsGiveTheUsageOnStderrAndExitCode2) {
  struct Case {
    std::vector<std::string> args;
    const char* first;  // the first line on stderr
  };
  // "--version" followed by "--nope" must still fail with nothing on stdout: the whole command
  // line is checked before an option is acted on.
  const Case cases[] = {
      {{"--bogus"}, "quarno: unknown option '--bogus'"},
      {{"-x"}, "quarno: unknown option '-x'"},
      {{"--help=yes"}, "quarno: option '--help' takes no value"},
      {{"--print-config=x", "--version"}, "quarno: option '--print-config' takes no value"},
      {{"--version", "--nope"}, "quarno: unknown option '--nope'"},
      {{"--config"}, "quarno: option '--config' needs a FILE"},
      {{"--config="}, "quarno: option '--config' needs a FILE"},
      {{"contest.log"}, "quarno: unexpected argument 'contest.log'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ProcessResult r = Quarno(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(c.first) +
                         "\nUsage: quarno [--config FILE] [--print-config] [--help] [--version]\n"
                         "Try 'quarno --help' for more information.\n");
  }
}

TEST_F(CommandLineTest, PrintConfigTellsWhereEachValueComesFrom) {
  Put("quarno.conf", "# station\nutc = offset\n");
  ProcessResult r = Quarno({"--print-config"}, {"QUARNO_PRINTER=/dev/usb/lp0"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("# configuration file: quarno.conf\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(ConfigLine("printer", "/dev/usb/lp0", "QUARNO_PRINTER")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(ConfigLine("utc", "offset", "quarno.conf:2")), std::string::npos) << r.out;
  for (const kit::config::Key& k : kit::config::Keys()) {
    if (std::string(k.name) == "printer" || std::string(k.name) == "utc") continue;
    EXPECT_NE(r.out.find(ConfigLine(k.name, k.defaultValue, "default")), std::string::npos) << k.name;
  }
  // The output is itself a good configuration file.
  Put("again.conf", r.out);
  ProcessResult again = Quarno({"--config", "again.conf", "--print-config"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find(ConfigLine("printer", "/dev/usb/lp0", "again.conf:2")), std::string::npos) << again.out;

  // With quarno.conf gone and the home empty, no configuration is left to find; again.conf stays
  // but is not looked for by itself.
  std::filesystem::remove(std::filesystem::path(work_) / "quarno.conf");
  ProcessResult none = Quarno({"--print-config"});
  EXPECT_EQ(none.out.rfind("# configuration file: none found, every key at its default\n", 0), 0u) << none.out;
}

TEST_F(CommandLineTest, ABadConfigurationEndsTheStartWithoutTouchingTheDirectory) {
  struct Case {
    const char* name;
    std::string conf;                 // quarno.conf of the working directory; "" for none
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"problems, one line each",
       "printer = LPT2.PRN\nutc = local\ncolour = blue\njust words\n",
       {},
       "quarno.conf:2: utc: \"local\" is not allowed (allowed: system, offset)\n"
       "quarno.conf:3: unknown key \"colour\" (known keys: " + KnownKeys() + ")\n"
       "quarno.conf:4: expected \"key = value\", found \"just words\"\n"},
      {"a missing file named on the command line", "", {"--config", "gone.conf"},
       "gone.conf: cannot be read: No such file or directory\n"},
      {"a bad file named on the command line beats a good one here", "utc = offset\n",
       {"--config", "sub/bad.conf"}, "sub/bad.conf:1: printer: needs a file or device path\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from an empty directory keeps the first case's quarno.conf out of the second, which
    // expects none.
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
    // A contest directory in use: settings, districts, a log and a printer file.
    std::filesystem::copy_file(std::string(QUARNO_SOURCE_DIR) + "/data/BEZIRKE.DAT", work_ + "/BEZIRKE.DAT");
    // Two lines instead of the fourteen SaveSettings writes, so a start that got as far as saving
    // would change the file.
    Put("QUARNOC.DAT", std::string("OE1XYZ\r\n") + "x\r\n");
    // 71 bytes is the length of one log record.
    Put("OE1XYZ26.LOG", std::string(71, 'A'));
    Put("LPT1.PRN", "printed\r\n");
    Put("sub/bad.conf", "printer =\n");
    if (!c.conf.empty()) Put("quarno.conf", c.conf);
    // Taken after the last Put and before the run, so a difference can come from the program
    // alone.
    auto before = Snapshot();
    ProcessResult r = Quarno(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");  // nothing for the terminal either
    EXPECT_EQ(Snapshot(), before);
  }
}

}  // namespace
