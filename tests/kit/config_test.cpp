// The configuration reader: what a line means, what each kind of bad line
// is told as, and that nothing of a bad line is taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/config.h"

namespace cfg = kit::config;

namespace {

struct GoodCase {
  const char* text;
  const char* key;
  const char* value;
  const char* origin;
};

TEST(ConfigTest, GoodLinesCommentsAndBlanks) {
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
    cfg::Values v;
    EXPECT_TRUE(cfg::Parse(c.text, "q.conf", v).empty()) << c.text;
    EXPECT_EQ(v.Get(c.key).value, c.value) << c.text;
    EXPECT_EQ(v.Get(c.key).origin, c.origin) << c.text;
  }
}

TEST(ConfigTest, EveryKeyStartsAtItsDefault) {
  cfg::Values v;
  for (const cfg::Key& k : cfg::Keys()) {
    EXPECT_EQ(v.Get(k.name).value, k.defaultValue) << k.name;
    EXPECT_EQ(v.Get(k.name).origin, "default") << k.name;
  }
  EXPECT_EQ(v.Get("printer").value, "LPT1.PRN");
  EXPECT_EQ(v.Get("utc").value, "system");
}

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
    std::vector<cfg::Problem> problems = cfg::Parse(c.text, "q.conf", v);
    EXPECT_EQ(cfg::FormatProblems(problems, "q.conf"), c.report) << c.text;
  }
}

TEST(ConfigTest, ABadLineTakesNothingAndGoodLinesBesideItStillCount) {
  cfg::Values v;
  auto problems = cfg::Parse("utc = offset\nprinter = \nrig = x:0\n", "q.conf", v);
  EXPECT_EQ(problems.size(), 2u);
  EXPECT_EQ(v.Get("utc").value, "offset");
  EXPECT_EQ(v.Get("printer").value, "LPT1.PRN");
  EXPECT_EQ(v.Get("rig").value, "");
  EXPECT_EQ(v.Get("rig").origin, "default");
}

TEST(ConfigTest, EffectiveValuesAndUnknownNames) {
  cfg::Values v;
  v.Set("printer", "p.prn", "QUARNO_PRINTER");
  cfg::SetEffective(v);
  EXPECT_EQ(cfg::Get("printer"), "p.prn");
  EXPECT_EQ(cfg::Effective().Get("printer").origin, "QUARNO_PRINTER");
  EXPECT_THROW(cfg::Get("no-such-key"), std::logic_error);
  cfg::SetEffective({});
  EXPECT_EQ(cfg::Get("printer"), "LPT1.PRN");
}

TEST(ConfigTest, TheTableIsWellFormed) {
  for (const cfg::Key& k : cfg::Keys()) {
    std::string name = k.name;
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << name;
    EXPECT_EQ(cfg::FindKey(name), &k);
    // A default must pass its own key's check, or a file repeating it would be refused.
    cfg::Values v;
    EXPECT_TRUE(cfg::Parse(name + " = " + k.defaultValue + "\n", "t", v).empty() || k.kind == cfg::Kind::kPath)
        << name;
  }
}

}  // namespace
