// The configuration table, the reader of quarno.conf and the program's
// effective configuration.
#include "kit/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kit::config {
namespace {

// The one table of keys. Keep the help to one line: --help prints it
// beside the key and its default.
constexpr Key kKeys[] = {
    {"printer", Kind::kPath, "LPT1.PRN", "",
     "file or device that receives the raw printer stream (QUARNO_PRINTER overrides it)"},
    {"utc", Kind::kChoice, "system", "system|offset",
     "system: QSO times from the system's UTC; offset: local time plus the setup menu's offset"},
    {"pdf", Kind::kChoice, "on", "on|off",
     "on: every print job is also written as a PDF in the working directory"},
    {"print-queue", Kind::kText, "", "",
     "CUPS queue that prints each finished PDF; 'default' for the system's default, empty for none"},
    {"contest", Kind::kContestName, "QUARNO-CONTEST", "",
     "contest name written to the Cabrillo and ADIF files (A-Z, 0-9 and '-', at most 32)"},
    {"category-operator", Kind::kChoice, "SINGLE-OP", "SINGLE-OP|MULTI-OP|CHECKLOG",
     "Cabrillo CATEGORY-OPERATOR"},
    {"category-power", Kind::kChoice, "", "|HIGH|LOW|QRP",
     "Cabrillo CATEGORY-POWER; empty: derived from the cover sheet's power"},
    {"club", Kind::kText, "", "", "club named in the Cabrillo file"},
    {"email", Kind::kText, "", "", "e-mail address named in the Cabrillo file"},
    {"rig", Kind::kHostPort, "", "",
     "HOST:PORT of a running rigctld; empty: no rig control"},
    {"rig-start", Kind::kText, "", "",
     "arguments for starting rigctld (e.g. -m 3073 -r /dev/ttyUSB0 -s 19200); empty: do not start one"},
};

// The table's order is the shared index: IndexOf, the settings of a Values and Parse's list of
// seen lines all use a key's position here.
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// Throws for a name outside the table, which can only come from code asking for a key that does
// not exist: names read from a file go through FindKey first and end as a reported problem.
size_t IndexOf(std::string_view name) {
  for (size_t i = 0; i < kKeyCount; ++i)
    if (name == kKeys[i].name) return i;
  throw std::logic_error("unknown configuration key " + std::string(name));
}

// The '\r' counts as a blank, so a file with CRLF line ends gives the same values as one with LF.
// A string of blanks alone comes back empty.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// A '#' at the start or after a blank starts a comment; one inside a word
// (a path such as /dev/lp#0 is unlikely but legal) stays part of the value.
std::string_view StripComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  return line;
}

// The lead byte's top bits give the length of a sequence, and 0 marks a byte that cannot start
// one. For the bytes C3 BC: C3 >> 5 is 6, so two bytes, and BC >> 6 is 2, a valid continuation.
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string is refused here, so the loop below never reads
    // past it.
    if (len == 0 || i + len > s.size()) return false;
    if (len == 2 && c < 0xC2) return false;  // overlong
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}

bool IsKeyName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Turns a choice list into text for an error message. An empty alternative is spelled out, since
// it would be invisible: "|HIGH|LOW|QRP" becomes "empty, HIGH, LOW, QRP".
std::string AllowedList(const char* choices) {
  std::string out;
  std::string_view rest = choices;
  while (true) {
    size_t bar = rest.find('|');
    std::string_view one = rest.substr(0, bar);
    if (!out.empty()) out += ", ";
    out += one.empty() ? "empty" : std::string(one);
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return out;
}

// Compares whole alternatives, case included: against "on|off", neither "o" nor "ON" matches. An
// empty value passes only where the list has an empty alternative, as in "|HIGH|LOW|QRP".
bool IsChoice(const char* choices, std::string_view value) {
  std::string_view rest = choices;
  while (true) {
    size_t bar = rest.find('|');
    if (rest.substr(0, bar) == value) return true;
    if (bar == std::string_view::npos) return false;
    rest.remove_prefix(bar + 1);
  }
}

bool IsHostPort(std::string_view v) {
  // The last colon separates the port, so a host may hold colons itself: "::1:4532" splits into
  // "::1" and "4532".
  size_t colon = v.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = v.substr(0, colon), port = v.substr(colon + 1);
  for (char c : host)
    if (c == ' ' || c == '\t') return false;
  // Five digits at most keep n at or below 99999, so the sum cannot overflow before the range
  // check.
  if (port.empty() || port.size() > 5) return false;
  unsigned n = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n >= 1 && n <= 65535;
}

// Cabrillo's CONTEST: capitals, digits and hyphens only.
bool IsContestName(std::string_view v) {
  if (v.empty() || v.size() > 32) return false;
  for (char c : v)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Empty when the value fits its key, else why not.
std::string CheckValue(const Key& key, std::string_view value) {
  // Without a default branch, the compiler can warn when a new Kind is added but not handled here.
  switch (key.kind) {
    case Kind::kText:
      return "";
    case Kind::kPath:
      return value.empty() ? std::string(key.name) + ": needs a file or device path" : "";
    case Kind::kChoice:
      if (IsChoice(key.choices, value)) return "";
      return std::string(key.name) + ": \"" + std::string(value) + "\" is not allowed (allowed: " +
             AllowedList(key.choices) + ")";
    case Kind::kHostPort:
      if (value.empty() || IsHostPort(value)) return "";
      return std::string(key.name) + ": \"" + std::string(value) +
             "\" is not HOST:PORT with a port from 1 to 65535 (or empty for none)";
    case Kind::kContestName:
      if (IsContestName(value)) return "";
      return std::string(key.name) + ": \"" + std::string(value) +
             "\" is not a contest name (A-Z, 0-9 and '-', 1 to 32 characters)";
  }
  return "";
}

std::string KnownKeys() {
  std::string out;
  for (const Key& k : kKeys) {
    if (!out.empty()) out += ", ";
    out += k.name;
  }
  return out;
}

// Holds the defaults until SetEffective replaces it. Get and Effective hand out references into
// it, so install the configuration before anyone keeps one.
Values gEffective;

// Far more than any station's file; a path to a device or a huge file is a
// mistake to report, not something to read to its end.
constexpr size_t kMaxFileBytes = 64 * 1024;

// True for anything stat can reach, a directory included; whether it is a regular file is decided
// in ReadWhole.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The whole text of a regular file, or why it cannot be had. Opened without
// blocking, so a FIFO named by mistake is refused instead of hanging the start.
std::string ReadWhole(const std::string& path, std::string& text) {
  // O_NOCTTY keeps a terminal device named by mistake from becoming the controlling terminal
  // before the check below refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  // Checks the open descriptor rather than the path, so the answer holds for the very file that is
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "not a regular file";
  }
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is taken before close, which may change errno.
      std::string why = std::strerror(errno);
      ::close(fd);
      return why;
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
    // Checked after each chunk, so at most one buffer beyond the limit is ever held; a file of
    // exactly 65536 bytes still passes.
    if (text.size() > kMaxFileBytes) {
      ::close(fd);
      return "larger than " + std::to_string(kMaxFileBytes) + " bytes, not a configuration file";
    }
  }
  ::close(fd);
  return "";
}

}  // namespace

std::span<const Key> Keys() { return {kKeys, kKeyCount}; }

const Key* FindKey(std::string_view name) {
  for (const Key& k : kKeys)
    if (name == k.name) return &k;
  return nullptr;
}

// Filled in table order, which is what lets IndexOf's result select the setting.
Values::Values() {
  settings_.reserve(kKeyCount);
  for (const Key& k : kKeys) settings_.push_back({k.defaultValue, "default"});
}

const Setting& Values::Get(std::string_view name) const { return settings_[IndexOf(name)]; }

void Values::Set(std::string_view name, std::string value, std::string origin) {
  Setting& s = settings_[IndexOf(name)];
  s.value = std::move(value);
  s.origin = std::move(origin);
}

// A faulty line is reported and skipped, and reading goes on, so one run shows every problem. Its
// key keeps the value `into` already had, while the good lines still take effect.
std::vector<Problem> Parse(std::string_view text, std::string_view label, Values& into) {
  std::vector<Problem> problems;
  // Line number of each key's first appearance; 0 means not seen yet, as lines count from 1.
  std::vector<int> seenOn(kKeyCount, 0);
  int lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);

    if (!IsUtf8(raw)) {
      problems.push_back({lineNo, "the line is not UTF-8 text"});
      continue;
    }
    std::string_view line = Trim(StripComment(raw));
    if (line.empty()) continue;
    // Splits at the first '=', so a value may contain more of them.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      problems.push_back({lineNo, "expected \"key = value\", found \"" + std::string(line) + "\""});
      continue;
    }
    std::string_view name = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (name.empty()) {
      problems.push_back({lineNo, "expected \"key = value\", the key is missing"});
      continue;
    }
    const Key* key = IsKeyName(name) ? FindKey(name) : nullptr;
    if (key == nullptr) {
      problems.push_back(
          {lineNo, "unknown key \"" + std::string(name) + "\" (known keys: " + KnownKeys() + ")"});
      continue;
    }
    // Works because FindKey returns a pointer into kKeys itself, not to a copy.
    size_t index = static_cast<size_t>(key - kKeys);
    if (seenOn[index] != 0) {
      problems.push_back({lineNo, std::string(key->name) + ": given twice (first on line " +
                                      std::to_string(seenOn[index]) + ")"});
      continue;
    }
    seenOn[index] = lineNo;
    std::string why = CheckValue(*key, value);
    if (!why.empty()) {
      problems.push_back({lineNo, why});
      continue;
    }
    into.Set(key->name, std::string(value), std::string(label) + ":" + std::to_string(lineNo));
  }
  return problems;
}

std::string FormatProblems(const std::vector<Problem>& problems, std::string_view label) {
  std::string out;
  for (const Problem& p : problems)
    out += std::string(label) + ":" + std::to_string(p.line) + ": " + p.message + "\n";
  return out;
}

// A file named by the caller is returned unchecked, so that Load reports it as unreadable instead
// of quietly using another. Otherwise the working directory comes before the user's configuration
// directory, and an empty result means there is no file.
std::string FindFile(const std::string& named) {
  if (!named.empty()) return named;
  if (Exists("quarno.conf")) return "quarno.conf";
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME; an absolute one rules HOME out, even
  // when it holds no quarno.conf.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "";
    base = std::string(home) + "/.config";
  }
  std::string path = base + "/quarno/quarno.conf";
  return Exists(path) ? path : "";
}

// Never fails outright: without a file the defaults stand and the report is empty, and with
// problems the caller gets both the report and the usable values. Nothing becomes effective until
// SetEffective is called.
Loaded Load(const std::string& named) {
  Loaded out;
  out.file = FindFile(named);
  if (!out.file.empty()) {
    std::string text;
    std::string why = ReadWhole(out.file, text);
    if (!why.empty()) {
      out.report = out.file + ": cannot be read: " + why + "\n";
    } else {
      out.report = FormatProblems(Parse(text, out.file, out.values), out.file);
    }
  }
  // Applied after the file so that it wins over a printer line there; set but empty, it changes
  // nothing.
  const char* printer = std::getenv("QUARNO_PRINTER");
  if (printer && *printer) out.values.Set("printer", printer, "QUARNO_PRINTER");
  return out;
}

void SetEffective(Values values) { gEffective = std::move(values); }
const Values& Effective() { return gEffective; }
const std::string& Get(std::string_view name) { return gEffective.Get(name).value; }

}  // namespace kit::config
