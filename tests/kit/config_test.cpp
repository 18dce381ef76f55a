// The configuration reader: what a line means, what each kind of bad line
// is told as, and that nothing of a bad line is taken.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kit/config.h"

namespace cfg = kit::config;

namespace {

// One text to read and the value that must come of it. The origin is spelled "file:line", so each
// row also checks how lines are counted.
struct GoodCase {
  const char* text;
  const char* key;
  const char* value;
  const char* origin;
};

TEST(ConfigTest, GoodLinesCommentsAndBlanks) {
  // The third row puts a comment, an empty line and a line of blanks before the setting. All three
  // count as lines, so the origin is q.conf:4. Its trailing "# after the value" is cut, because
  // there the '#' follows a blank.
  const GoodCase cases[] = {
      {"printer = /dev/usb/lp0\n", "printer", "/dev/usb/lp0", "q.conf:1"},
      {"  printer=out.prn  \r\n", "printer", "out.prn", "q.conf:1"},
      {"# a comment\n\n   \nutc = offset # after the value\n", "utc", "offset", "q.conf:4"},
      {"club = Ämateure Wien\n", "club", "Ämateure Wien", "q.conf:1"},
      {"email = a#b@example.org\n", "email", "a#b@example.org", "q.conf:1"},  // '#' inside a word
      {"rig = localhost:4532", "rig", "localhost:4532", "q.conf:1"},          // no final newline
      {"rig =\n", "rig", "", "q.conf:1"},
      {"category-power = QRP\n", "category-power", "QRP", "q.conf:1"},
      {"print-queue = default\n", "print-queue", "default", "q.conf:1"},
  };
  for (const GoodCase& c : cases) {
    // A fresh Values for each row, so a setting left by an earlier one cannot satisfy a later one.
    cfg::Values v;
    EXPECT_TRUE(cfg::Parse(c.text, "q.conf", v).empty()) << c.text;
    EXPECT_EQ(v.Get(c.key).value, c.value) << c.text;
    // For "rig =" the value read equals the default, which is empty as well. Only the origin,
    // "q.conf:1" instead of "default", proves that the line was taken.
    EXPECT_EQ(v.Get(c.key).origin, c.origin) << c.text;
  }
}

TEST(ConfigTest, EveryKeyStartsAtItsDefault) {
  cfg::Values v;
  // Goes through the key table itself, so a new key is covered without a change here.
  for (const cfg::Key& k : cfg::Keys()) {
    EXPECT_EQ(v.Get(k.name).value, k.defaultValue) << k.name;
    EXPECT_EQ(v.Get(k.name).origin, "default") << k.name;
  }
  // The loop compares the table with what is built from it and would accept any default. These two
  // literals pin the real ones.
  EXPECT_EQ(v.Get("printer").value, "LPT1.PRN");
  EXPECT_EQ(v.Get("utc").value, "system");
}

// The whole report is compared, not a part of it, so wording, order, line numbers and the absence
// of further problems are all fixed by one string.
struct BadCase {
  const char* text;
  const char* report;  // everything FormatProblems prints
};

TEST(ConfigTest, EachKindOfProblemIsToldWithItsLine) {
  const BadCase cases[] = {
      {"printer /dev/lp0\n", "q.conf:1: expected \"key = value\", found \"printer /dev/lp0\"\n"},
      {"\n = x\n", "q.conf:2: expected \"key = value\", the key is missing\n"},
      {"Printer = x\n", "q.conf:1: unknown key \"Printer\" (known keys: printer, utc, pdf, print-queue, "
                        "contest, category-operator, category-power, club, email, rig, rig-start)\n"},
      {"utc = local\n", "q.conf:1: utc: \"local\" is not allowed (allowed: system, offset)\n"},
      {"category-power = 100W\n",
       "q.conf:1: category-power: \"100W\" is not allowed (allowed: empty, HIGH, LOW, QRP)\n"},
      {"printer =\n", "q.conf:1: printer: needs a file or device path\n"},
      {"rig = localhost\n",
       "q.conf:1: rig: \"localhost\" is not HOST:PORT with a port from 1 to 65535 (or empty for none)\n"},
      {"rig = host:65536\n",
       "q.conf:1: rig: \"host:65536\" is not HOST:PORT with a port from 1 to 65535 (or empty for none)\n"},
      {"rig = :4532\n",
       "q.conf:1: rig: \":4532\" is not HOST:PORT with a port from 1 to 65535 (or empty for none)\n"},
      {"club = \xC4rger\n", "q.conf:1: the line is not UTF-8 text\n"},
      {"utc = offset\n# x\nutc = system\n", "q.conf:3: utc: given twice (first on line 1)\n"},
      {"pdf = yes\nprinter\nfoo = 1\n",
       "q.conf:1: pdf: \"yes\" is not allowed (allowed: on, off)\n"
       "q.conf:2: expected \"key = value\", found \"printer\"\n"
       "q.conf:3: unknown key \"foo\" (known keys: printer, utc, pdf, print-queue, contest, "
       "category-operator, category-power, club, email, rig, rig-start)\n"},
  };
  for (const BadCase& c : cases) {
    cfg::Values v;
    // Parse returns the problems instead of stopping at the first: the last row has three bad
    // lines and must give three, in file order.
    std::vector<cfg::Problem> problems = cfg::Parse(c.text, "q.conf", v);
    EXPECT_EQ(cfg::FormatProblems(problems, "q.conf"), c.report) << c.text;
  }
}

TEST(ConfigTest, ABadLineTakesNothingAndGoodLinesBesideItStillCount) {
  cfg::Values v;
  // The first line is good, the second lacks the path that the printer needs, and the third has
  // port 0, below the range. That makes two problems and one value taken.
  auto problems = cfg::Parse("utc = offset\nprinter = \nrig = x:0\n", "q.conf", v);
  EXPECT_EQ(problems.size(), 2u);
  EXPECT_EQ(v.Get("utc").value, "offset");
  // The refused empty value must not replace the default: a bad line leaves its key as it was.
  EXPECT_EQ(v.Get("printer").value, "LPT1.PRN");
  EXPECT_EQ(v.Get("rig").value, "");
  EXPECT_EQ(v.Get("rig").origin, "default");
}

TEST(ConfigTest, EffectiveValuesAndUnknownNames) {
  cfg::Values v;
  // The third argument is the origin and comes back word for word. It need not be a "file:line";
  // here it is the name of an environment variable.
  v.Set("printer", "p.prn", "QUARNO_PRINTER");
  cfg::SetEffective(v);
  EXPECT_EQ(cfg::Get("printer"), "p.prn");
  EXPECT_EQ(cfg::Effective().Get("printer").origin, "QUARNO_PRINTER");
  // A name outside the table throws instead of giving an empty text, which could not be told from
  // a key that is set to nothing.
  EXPECT_THROW(cfg::Get("no-such-key"), std::logic_error);
  // The effective values outlive this test, so fresh defaults are put back; otherwise "p.prn"
  // would be seen by whatever reads them next in the same process.
  cfg::SetEffective({});
  EXPECT_EQ(cfg::Get("printer"), "LPT1.PRN");
}

TEST(ConfigTest, TheTableIsWellFormed) {
  for (const cfg::Key& k : cfg::Keys()) {
    std::string name = k.name;
    EXPECT_FALSE(name.empty());
    // Names keep to small letters, digits and '-'. The reader tells case apart, as the "Printer"
    // row above shows, so a capital in the table would have to be typed exactly so in the file.
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << name;
    // Compares addresses, not contents: the lookup must return the table's own entry. Two entries
    // of one name would fail here, since a lookup can return only one of them.
    EXPECT_EQ(cfg::FindKey(name), &k);
    // A default must pass its own key's check, or a file repeating it would be refused.
    cfg::Values v;
    // Joins name and default into a file of one line, such as "utc = system", and reads it back.
    // Keys of kind kPath pass whatever Parse answers.
    EXPECT_TRUE(cfg::Parse(name + " = " + k.defaultValue + "\n", "t", v).empty() || k.kind == cfg::Kind::kPath)
        << name;
  }
}

// Where the file is looked for: a scratch working directory and home, with
// the environment the lookup reads put back afterwards.
class ConfigFileTest : public ::testing::Test {
 protected:
  // The environment and the working directory are recorded before anything is changed, because
  // TearDown can only put back what was seen here.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME", "QUARNO_PRINTER"}) {
      const char* v = std::getenv(name);
      // The text is copied, because the pointer from getenv may no longer hold after a later
      // setenv. An unset variable is kept as nullopt, apart from one that is set but empty.
      saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    oldDir_ = std::filesystem::current_path();
    // mkdtemp writes the name it chose over the six X, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/quarno-conf-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(root_ + "/work");
    // A plain "quarno.conf" now means the one in the scratch tree, both for the tests that write
    // it and for the lookup.
    std::filesystem::current_path(root_ + "/work");
    // The home directory is only named here; it does not exist until Put creates a file below it.
    setenv("HOME", (root_ + "/home").c_str(), 1);
    // Cleared so that the settings of whoever runs the tests cannot decide which file or printer
    // is found.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("QUARNO_PRINTER");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    // Leaves the scratch tree before it is deleted; otherwise the process would be standing in a
    // directory that is gone.
    std::filesystem::current_path(oldDir_);
    std::filesystem::remove_all(root_);
  }
  // Writes a file below the scratch root that sets the printer to `printer`.
  std::string Put(const std::string& rel, const std::string& printer) {
    std::string path = root_ + "/" + rel;
    // An ofstream does not create missing directories; without this the write would fail without a
    // word.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "# station\nprinter = " << printer << "\n";
    return path;
  }
  std::string root_;
  std::filesystem::path oldDir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ConfigFileTest, CommandLineOverWorkingDirectoryOverXdg) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // path below the root, printer
    const char* xdg;      // XDG_CONFIG_HOME below the root; nullptr: unset; "rel": a relative one
    const char* named;    // --config, below the root; "" for none
    const char* printer;  // the value read
    const char* file;     // the file it came from, below the root; "" for none
  };
  const Case cases[] = {
      {"nothing anywhere", {}, nullptr, "", "LPT1.PRN", ""},
      {"home's .config", {{"home/.config/quarno/quarno.conf", "home"}}, nullptr, "", "home",
       "home/.config/quarno/quarno.conf"},
      {"XDG_CONFIG_HOME over home",
       {{"home/.config/quarno/quarno.conf", "home"}, {"xdg/quarno/quarno.conf", "xdg"}}, "xdg", "", "xdg",
       "xdg/quarno/quarno.conf"},
      {"a relative XDG_CONFIG_HOME is ignored",
       {{"home/.config/quarno/quarno.conf", "home"}, {"work/rel/quarno/quarno.conf", "rel"}}, "rel", "", "home",
       "home/.config/quarno/quarno.conf"},
      {"working directory over XDG",
       {{"xdg/quarno/quarno.conf", "xdg"}, {"work/quarno.conf", "cwd"}}, "xdg", "", "cwd", "work/quarno.conf"},
      {"command line over both",
       {{"xdg/quarno/quarno.conf", "xdg"}, {"work/quarno.conf", "cwd"}, {"other.conf", "named"}}, "xdg",
       "other.conf", "named", "other.conf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one scratch root, so the files of the row before are removed first. Only the
    // last row writes other.conf, so that one needs no removal.
    std::filesystem::remove_all(root_ + "/home");
    std::filesystem::remove_all(root_ + "/xdg");
    std::filesystem::remove(root_ + "/work/quarno.conf");
    std::filesystem::remove_all(root_ + "/work/rel");
    for (const auto& [path, printer] : c.files) Put(path, printer);
    // Three states: unset, the relative path "rel" as it stands, or an absolute path below the
    // scratch root. The relative one has a matching file in the working directory, so following it
    // by mistake would show as printer "rel".
    if (!c.xdg) unsetenv("XDG_CONFIG_HOME");
    else if (std::string(c.xdg) == "rel") setenv("XDG_CONFIG_HOME", "rel", 1);
    else setenv("XDG_CONFIG_HOME", (root_ + "/" + c.xdg).c_str(), 1);
    std::string named = *c.named ? root_ + "/" + c.named : "";
    cfg::Loaded loaded = cfg::Load(named);
    EXPECT_EQ(loaded.report, "");
    EXPECT_EQ(loaded.values.Get("printer").value, c.printer);
    std::string file = *c.file ? std::string(c.file) : "";
    // The working directory's file is named as the operator sees it there.
    if (file == "work/quarno.conf") file = "quarno.conf";
    else if (!file.empty()) file = root_ + "/" + file;
    EXPECT_EQ(loaded.file, file);
    EXPECT_EQ(loaded.values.Get("printer").origin, file.empty() ? "default" : file + ":2");
  }
}

TEST_F(ConfigFileTest, OnlyTheFirstFileFoundIsReadSoABadOneIsNotHiddenByAGoodOne) {
  Put("home/.config/quarno/quarno.conf", "home");
  // The second line is bad, while home holds a file without a fault. Going on to that one would
  // give an empty report instead of the problem expected below.
  std::ofstream("quarno.conf") << "printer = cwd.prn\nutc = local\n";
  cfg::Loaded loaded = cfg::Load("");
  EXPECT_EQ(loaded.report, "quarno.conf:2: utc: \"local\" is not allowed (allowed: system, offset)\n");
}

TEST_F(ConfigFileTest, AFileThatCannotBeReadIsAnError) {
  std::filesystem::create_directories(root_ + "/adir");
  ASSERT_EQ(mkfifo((root_ + "/fifo").c_str(), 0600), 0);
  struct Case {
    std::string named;
    std::string report;
  };
  const Case cases[] = {
      {root_ + "/missing.conf", root_ + "/missing.conf: cannot be read: No such file or directory\n"},
      {root_ + "/adir", root_ + "/adir: cannot be read: not a regular file\n"},
      // A FIFO would block the start until someone wrote to it.
      {root_ + "/fifo", root_ + "/fifo: cannot be read: not a regular file\n"},
  };
  for (const Case& c : cases) {
    cfg::Loaded loaded = cfg::Load(c.named);
    EXPECT_EQ(loaded.report, c.report);
  }
  // By the line rules 70000 '#' are one long comment without an error, so the refusal cannot come
  // from reading its lines.
  std::ofstream(root_ + "/huge.conf") << std::string(70000, '#');
  EXPECT_NE(cfg::Load(root_ + "/huge.conf").report.find("not a configuration file"), std::string::npos);
}

TEST_F(ConfigFileTest, QuarnoPrinterOverridesTheFile) {
  std::ofstream("quarno.conf") << "printer = file.prn\n";
  setenv("QUARNO_PRINTER", "/dev/usb/lp0", 1);
  cfg::Loaded loaded = cfg::Load("");
  EXPECT_EQ(loaded.values.Get("printer").value, "/dev/usb/lp0");
  EXPECT_EQ(loaded.values.Get("printer").origin, "QUARNO_PRINTER");
  setenv("QUARNO_PRINTER", "", 1);  // empty: as if unset
  loaded = cfg::Load("");
  EXPECT_EQ(loaded.values.Get("printer").value, "file.prn");
  EXPECT_EQ(loaded.values.Get("printer").origin, "quarno.conf:1");
}

}  // namespace
