// QUARNOC.DAT: fourteen CR LF lines, one value each, code page 437.
#include "frame/settings.h"

#include <cctype>
#include <cstdlib>

#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace frame {

SettingsValues Settings;
RunOptions Options;

namespace {

constexpr const char* kSettingsFile = "QUARNOC.DAT";

// Reads the lines of a DOS text file: CR LF, a lone LF or CR ends a line,
// and a Ctrl-Z ends the data.
struct LineReader {
  const std::string& data;
  size_t pos = 0;
  bool AtEnd() const { return pos >= data.size() || data[pos] == 26; }
  std::string Next() {
    std::string line;
    while (pos < data.size() && data[pos] != '\r' && data[pos] != '\n' && data[pos] != 26)
      line += data[pos++];
    if (pos < data.size() && data[pos] == '\r') ++pos;
    if (pos < data.size() && data[pos] == '\n') ++pos;
    return line;
  }
};

// An integer line: blanks skipped, then a decimal number that ends at a
// blank or the line end (the rest of the line is skipped); anything else is
// the run-time error 106 of the text-file reader. An empty line, as at the
// end of a short file, reads as 0.
int ParseInteger(const std::string& line) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  if (i == line.size()) return 0;
  size_t end = i;
  while (end < line.size() && !blank(line[end])) ++end;
  size_t j = i;
  if (line[j] == '-' || line[j] == '+') ++j;
  size_t digits = end - j;
  bool valid = digits >= 1 && digits <= 9;
  for (size_t k = j; valid && k < end; ++k) valid = std::isdigit((unsigned char)line[k]);
  if (!valid) kit::RuntimeError(kit::ioerr::kInvalidNumber, "Lesen von QUARNOC.DAT");
  return std::atoi(line.c_str() + i);
}

}  // namespace

void LoadSettings() {
  if (!kit::FileExists(kSettingsFile)) return;
  kit::Ui.Scratch = kSettingsFile;
  std::string data;
  bool ok = kit::ReadWholeFile(kSettingsFile, data);
  kit::DiskErrorDialog();
  if (!ok) kit::RuntimeError(kit::ioerr::kNotOpen, "Lesen von QUARNOC.DAT");
  LineReader in{data};
  auto text = [&](std::string& v, size_t max) { v = kit::Cut(in.AtEnd() ? "" : in.Next(), max); };
  auto number = [&](int& v) { v = in.AtEnd() ? 0 : ParseInteger(in.Next()); };
  SettingsValues& s = Settings;
  text(s.OwnCall, 13);
  text(s.OpName, 30);
  text(s.ClubOperator, 30);
  text(s.OpStreet, 30);
  text(s.OpTown, 30);
  text(s.Radio, 30);
  text(s.Antenna, 30);
  text(s.Power, 30);
  for (auto& line : s.InfoLines) text(line, 67);
  text(s.OwnDistrict, 2);
  number(s.ScoringClass);
  number(s.UtcOffset);
}

void SaveSettings() {
  const SettingsValues& s = Settings;
  std::string out;
  // A CR, LF or Ctrl-Z typed into a field would end its line early and
  // shift every later value, so that the file could not be read at the next
  // start; such a byte is stored as a blank.
  auto line = [&](std::string v) {
    for (char& c : v)
      if (c == '\r' || c == '\n' || c == 26) c = ' ';
    out += v + "\r\n";
  };
  line(s.OwnCall);
  line(s.OpName);
  line(s.ClubOperator);
  line(s.OpStreet);
  line(s.OpTown);
  line(s.Radio);
  line(s.Antenna);
  line(s.Power);
  for (const auto& l : s.InfoLines) line(l);
  line(s.OwnDistrict);
  line(std::to_string(s.ScoringClass));
  line(std::to_string(s.UtcOffset));
  kit::Ui.Scratch = kSettingsFile;
  kit::ReplaceStep failed = kit::ReplaceStep::kNone;
  bool ok = kit::WriteFileReplacing(kSettingsFile, out, &failed);
  if (!ok && failed == kit::ReplaceStep::kWrite) {
    // A line that cannot be written ends the program; the old file stays.
    kit::RuntimeError(kit::TakeIoResult(), "Schreiben von QUARNOC.DAT");
  }
  kit::DiskErrorDialog();
  // The first line written to a file that was not created ends the program.
  if (!ok && failed == kit::ReplaceStep::kCreate)
    kit::RuntimeError(kit::ioerr::kNotOpen, "Schreiben von QUARNOC.DAT");
}

}  // namespace frame
