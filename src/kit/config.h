// The station's configuration: quarno.conf, UTF-8 text with one
// "key = value" per line. What the operator sets once per station lives
// here; what changes during a contest stays in the settings file.
//
// One table names every key with its kind, default and a line of help.
// Parsing, the checks of a value, the help text and the effective
// configuration all read that table, so a new key is one row in config.cpp.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kit::config {

enum class Kind {
  kText,      // any UTF-8 text, may be empty
  kPath,      // a file or device path, never empty
  kChoice,    // one of `choices`
  kHostPort,  // HOST:PORT with a port from 1 to 65535, or empty
  kContestName,  // A-Z, 0-9 and '-', 1 to 32 characters (a Cabrillo CONTEST)
};

struct Key {
  const char* name;          // lower case with hyphens
  Kind kind;
  const char* defaultValue;  // UTF-8
  const char* choices;       // kChoice: the allowed values, separated by '|'
  const char* help;          // one line for --help and the man page
};

// Every key the program knows, in the order --help lists them.
std::span<const Key> Keys();
const Key* FindKey(std::string_view name);

// A value and where it came from: "default", "FILE:LINE" or the name of an
// environment variable.
struct Setting {
  std::string value;
  std::string origin;
};

// One value per key of the table, each starting at its default.
class Values {
 public:
  Values();
  const Setting& Get(std::string_view name) const;
  void Set(std::string_view name, std::string value, std::string origin);

 private:
  std::vector<Setting> settings_;  // in the order of Keys()
};

// A problem found in a configuration file, ready to print as
// "LABEL:LINE: MESSAGE".
struct Problem {
  int line;
  std::string message;
};

// Reads the text of one configuration file into `into`; each value taken
// gets the origin "LABEL:LINE". Every bad line is reported, none taken
// half: an unknown key, a line without "=", a key given twice, text that is
// not UTF-8, or a value its key does not allow.
std::vector<Problem> Parse(std::string_view text, std::string_view label, Values& into);

// "LABEL:LINE: MESSAGE" for each problem, one per line.
std::string FormatProblems(const std::vector<Problem>& problems, std::string_view label);

// Where the station's configuration file is looked for, in this order; only
// the first one found is read.
//   1. the file named on the command line (a missing one is an error);
//   2. quarno.conf in the working directory;
//   3. $XDG_CONFIG_HOME/quarno/quarno.conf, where an unset, empty or
//      relative XDG_CONFIG_HOME means $HOME/.config.
// Empty when there is none: every key keeps its default.
std::string FindFile(const std::string& named);

// The configuration a start runs with, and what went wrong reading it.
struct Loaded {
  Values values;
  std::string file;    // the file read, empty when none was found
  std::string report;  // one "FILE:LINE: MESSAGE" line per problem; empty when good
};

// Finds and reads the configuration file (see FindFile), then lets the
// environment override it: QUARNO_PRINTER, when set and not empty, names the
// printer. Reads nothing but that one file.
Loaded Load(const std::string& named);

// The program's effective configuration, set once at start before the
// terminal is taken. Until then (and in tests that do not set it) every
// key has its default.
void SetEffective(Values values);
const Values& Effective();
// The effective value of a key of the table, as UTF-8.
const std::string& Get(std::string_view name);

}  // namespace kit::config
