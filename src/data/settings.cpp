// QUARNOC.DAT: fourteen CR LF lines, one value each, code page 437.
#include "data/settings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace data {

SettingsValues Settings;
RunOptions Options;

namespace {

constexpr const char* kSettingsFile = kSettingsFileName;

// Index of the first CR, LF or Ctrl-Z in piece from `from` on; its size
// when there is none.
size_t NextBreak(std::string_view piece, size_t from) {
  size_t end = piece.size();
  for (char c : {'\r', '\n', char(26)}) {
    const void* p = std::memchr(piece.data() + from, c, end - from);
    if (p) end = size_t(static_cast<const char*>(p) - piece.data());
  }
  return end;
}

// Collects the first lines of a DOS text file as its pieces arrive: CR LF,
// a lone LF or CR ends a line, and a Ctrl-Z ends the data. Each line keeps
// only as many bytes as its value may hold, so a huge file costs no more
// memory than a normal one.
struct LineCollector {
  struct Slot {
    size_t max;          // bytes kept of the line
    bool skipBlanks;     // leading blanks are not kept (a number's line)
  };
  std::vector<Slot> slots;         // one per wanted line, in file order
  std::vector<std::string> lines;  // the lines complete so far
  std::string current;             // the line being read
  bool open = false;               // a line has begun and not yet ended
  bool afterCr = false;            // the last byte ended a line with CR
  bool ended = false;              // Ctrl-Z seen, or every wanted line read

  // Takes the next piece of the file; false once nothing more is wanted.
  bool Take(std::string_view piece) {
    for (size_t i = 0; i < piece.size() && !ended; ++i) {
      char c = piece[i];
      if (afterCr) {
        afterCr = false;
        if (c == '\n') continue;  // the LF of a CR LF
      }
      if (c == 26) {  // the line it cuts short still counts
        if (open) EndLine();
        ended = true;
        break;
      }
      if (c == '\r' || c == '\n') {
        afterCr = c == '\r';
        EndLine();
        continue;
      }
      open = true;
      const Slot& slot = slots[lines.size()];
      if (slot.skipBlanks && current.empty() && (c == ' ' || c == '\t')) continue;
      if (current.size() < slot.max) {
        current += c;
        continue;
      }
      // The line is full: what is left of it is skipped at memchr speed.
      i = NextBreak(piece, i) - 1;
    }
    return !ended;
  }
  // The end of the file: a last line without a line end still counts.
  void Finish() {
    if (open && !ended) EndLine();
  }
  // The line at index i, "" when the file had fewer lines.
  std::string Line(size_t i) const { return i < lines.size() ? lines[i] : std::string(); }
  // Whether the file had a line at index i (a missing number reads as 0).
  bool Has(size_t i) const { return i < lines.size(); }

 private:
  void EndLine() {
    lines.push_back(std::move(current));
    current.clear();
    open = false;
    if (lines.size() == slots.size()) ended = true;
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

// The lines QUARNOC.DAT is known to hold: read at start, or last written.
// Without a file, the lines of the values the program started with, so that
// a run that changes nothing writes nothing before its end.
std::string gStored;

// The fourteen CR LF lines of the values. A CR, LF or Ctrl-Z typed into a
// field would end its line early and shift every later value, so that the
// file could not be read at the next start; such a byte is stored as a blank.
std::string EncodeSettings(const SettingsValues& s) {
  std::string out;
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
  return out;
}

}  // namespace

void MarkSettingsStored() { gStored = EncodeSettings(Settings); }

void LoadSettings() {
  MarkSettingsStored();
  // Reading is all the load needs: a file kept read-only is still the
  // operator's station.
  if (!kit::CanOpenForReading(kSettingsFile)) return;
  // Twelve texts of their longest lengths, then two numbers; a number is
  // decided within its first few characters after the blanks.
  constexpr size_t kNumberChars = 32;
  LineCollector in;
  for (size_t max : {13, 30, 30, 30, 30, 30, 30, 30, 67, 67, 67, 2}) in.slots.push_back({max, false});
  in.slots.push_back({kNumberChars, true});
  in.slots.push_back({kNumberChars, true});
  bool ok = kit::ReadFileInPieces(kSettingsFile, [&in](std::string_view piece) { return in.Take(piece); });
  kit::DiskErrorDialog(kSettingsFile);
  if (!ok) kit::RuntimeError(kit::ioerr::kNotOpen, "Lesen von QUARNOC.DAT");
  in.Finish();
  size_t next = 0;
  auto text = [&](std::string& v) { v = in.Line(next++); };
  auto number = [&](int& v) {
    v = in.Has(next) ? ParseInteger(in.Line(next)) : 0;
    ++next;
  };
  SettingsValues& s = Settings;
  text(s.OwnCall);
  text(s.OpName);
  text(s.ClubOperator);
  text(s.OpStreet);
  text(s.OpTown);
  text(s.Radio);
  text(s.Antenna);
  text(s.Power);
  for (auto& line : s.InfoLines) text(line);
  text(s.OwnDistrict);
  number(s.ScoringClass);
  number(s.UtcOffset);
  MarkSettingsStored();
}

bool WriteSettingsFile() {
  const std::string out = EncodeSettings(Settings);
  bool ok = kit::WriteFileReplacing(kSettingsFile, out);
  kit::TakeIoResult();
  if (ok) gStored = out;
  return ok;
}

void SaveSettings() {
  const std::string out = EncodeSettings(Settings);
  kit::ReplaceStep failed = kit::ReplaceStep::kNone;
  bool ok = kit::WriteFileReplacing(kSettingsFile, out, &failed);
  if (ok) gStored = out;
  if (!ok && failed == kit::ReplaceStep::kWrite) {
    // A line that cannot be written ends the program; the old file stays.
    kit::RuntimeError(kit::TakeIoResult(), "Schreiben von QUARNOC.DAT");
  }
  kit::DiskErrorDialog(kSettingsFile);
  // The first line written to a file that was not created ends the program.
  if (!ok && failed == kit::ReplaceStep::kCreate)
    kit::RuntimeError(kit::ioerr::kNotOpen, "Schreiben von QUARNOC.DAT");
}

void KeepSettings() {
  // Written as at the end, so that a closed window or a killed run loses
  // nothing; a file that cannot be written is left to the end, which says so.
  if (EncodeSettings(Settings) != gStored) WriteSettingsFile();
}

}  // namespace data
