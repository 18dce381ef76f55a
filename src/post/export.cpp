// The export: an ADIF file for other logging software (a header of seven
// lines, then four lines per QSO ending in <EOR>) and a text list with one
// line per QSO, fields separated by two blanks. Both are written in one
// pass over the log, each streamed to a temporary file that is put on the
// disk and renamed only when complete, so that a failure midway never
// leaves a cut-off file under the final name.
#include "post/export.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "kit/version.h"

namespace post {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr size_t kMaxValue = 13;  // every exported value is cut to this

// One exported value, built in place: a log of a million QSOs must not
// cost a million times a dozen strings.
struct Value {
  char Bytes[kMaxValue];
  size_t Size = 0;
  // Appends s, as far as the value still has room.
  Value& Add(std::string_view s) {
    size_t n = std::min(s.size(), kMaxValue - Size);
    std::copy_n(s.data(), n, Bytes + Size);  // s may be empty with no data at all
    Size += n;
    return *this;
  }
  std::string_view View() const { return {Bytes, Size}; }
};

// The values of one QSO as the export writes them.
struct ExportValues {
  Value Call;     // up to the first blank
  Value Date;     // century, year, month, day
  Value Time;     // hours, minutes, seconds
  Value Freq;     // as stored
  Value Band;     // "80M", "40M", "30M"
  Value Mode;     // "CW" or as stored
  Value RstSent;  // as stored
  Value RstRcvd;  // report and district
};

// A text field as stored, never longer than its capacity.
template <int Capacity>
std::string_view Str(const data::FixedText<Capacity>& t) {
  return {reinterpret_cast<const char*>(t.Chars.data()), size_t(std::min<int>(t.Length, Capacity))};
}

std::string_view Part(std::string_view s, size_t from, size_t len) {
  return from < s.size() ? s.substr(from, len) : std::string_view();
}

// Two-digit years up to 90 are this century's, 91 to 99 the last one's.
std::string_view Century(std::string_view year) { return year <= "90" ? "20" : "19"; }

ExportValues Derive(const data::QsoRecord& r) {
  ExportValues v;
  std::string_view call = Str(r.Call);
  v.Call.Add(call.substr(0, call.find(' ')));
  std::string_view year = Str(r.Year);
  v.Date.Add(Century(year)).Add(year).Add(Str(r.Month)).Add(Str(r.Day));
  std::string_view time = Str(r.Time);
  v.Time.Add(Part(time, 0, 2)).Add(Part(time, 3, 2)).Add(Str(r.Seconds));
  v.Freq.Add(Str(r.Freq));
  v.Band.Add(Part(Str(r.Band), 0, 2)).Add("M");
  v.Mode.Add(Str(r.Mode) == "CW " ? "CW" : Str(r.Mode));
  v.RstSent.Add(Str(r.RstSent));
  v.RstRcvd.Add(Str(r.RstRcvd)).Add(Str(r.District));
  return v;
}

// The transmitter power as ADIF takes it: the text before the first blank
// (all of it when there is none) when that has 1 to 4 characters.
std::string ExportPower(const std::string& power) {
  size_t blank = power.find(' ');
  if (blank != std::string::npos) return blank <= 4 ? power.substr(0, blank) : std::string();
  return power.size() < 5 ? power : std::string();
}

void AppendNumber(std::string& out, size_t n) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, size_t(end - digits));
}

// "<NAME:length>value", then `after`.
void AppendAdifField(std::string& out, std::string_view name, std::string_view value, std::string_view after) {
  out += '<';
  out += name;
  out += ':';
  AppendNumber(out, value.size());
  out += '>';
  out += value;
  out += after;
}

void AppendAdifQso(std::string& out, const ExportValues& v, std::string_view power) {
  AppendAdifField(out, "CALL", v.Call.View(), " ");
  out += "<QSO_DATE:";
  AppendNumber(out, v.Date.Size);
  out += ":D>";
  out += v.Date.View();
  out += ' ';
  AppendAdifField(out, "TIME_ON", v.Time.View(), " ");
  AppendAdifField(out, "TIME_OFF", v.Time.View(), " ");
  out += kCrLf;
  AppendAdifField(out, "FREQ", v.Freq.View(), " ");
  AppendAdifField(out, "BAND", v.Band.View(), " ");
  AppendAdifField(out, "MODE", v.Mode.View(), " ");
  if (!power.empty()) AppendAdifField(out, "TX_PWR", power, "");
  out += kCrLf;
  AppendAdifField(out, "RST_SENT", v.RstSent.View(), " ");
  AppendAdifField(out, "RST_RCVD", v.RstRcvd.View(), " ");
  out += kCrLf;
  out += "<EOR>";
  out += kCrLf;
}

void AppendTextQso(std::string& out, const data::QsoRecord& r, const ExportValues& v) {
  for (std::string_view part : {v.Call.View(), std::string_view("  "), Str(r.Day), std::string_view("."),
                                Str(r.Month), std::string_view("."), Str(r.Year), std::string_view("  "),
                                Str(r.Time), std::string_view(":"), Str(r.Seconds), std::string_view("  "),
                                Part(Str(r.Freq), 0, 3), std::string_view("  "), Str(r.Mode),
                                std::string_view("  "), v.RstSent.View(), std::string_view("  "),
                                v.RstRcvd.View(), std::string_view("  "), std::string_view(kCrLf)})
    out += part;
}

std::string AdifHeader() {
  std::string h;
  h += "ADIF Export from QUARNO-CONTEST LOG Programm " + std::string(kit::VersionText) + kCrLf;
  h += kCrLf;
  h += "<ADIF_VERS:3>0.5" + std::string(kCrLf);
  h += kCrLf;
  h += "Written by quarno" + std::string(kCrLf);
  h += kCrLf;
  h += "<EOH>" + std::string(kCrLf);
  return h;
}

// Both files in one pass over the log, each streamed to its temporary
// file and put in place only when complete, the ADIF file first. A failing
// text file does not hold back the ADIF file; a failing ADIF file gives
// the text file up. Empty when both are in place, otherwise the name of
// the file that failed.
std::string WriteExports(const std::string& adifName, const std::string& textName, const std::string& power) {
  auto& log = data::Log;
  kit::ReplacingWriter adif, text;
  if (!kit::BeginReplacing(adif, adifName)) return adifName;
  kit::BeginReplacing(text, textName);
  kit::AppendReplacing(adif, AdifHeader());
  // Each file's lines gather in one buffer, handed over a chunk at a time.
  std::string adifPiece, textPiece;
  adifPiece.reserve(kit::kReplaceChunk + 512);
  textPiece.reserve(kit::kReplaceChunk + 512);
  const uint32_t n = data::LogRecordCount();
  data::ScanLog(log.LogFile, n, [&](uint32_t pos, const data::QsoRecord& r) {
    if (pos + 1 == n) log.CurrentRecord = r;
    if (adif.fd < 0) return;  // failed: nothing more to write
    const ExportValues v = Derive(r);
    AppendAdifQso(adifPiece, v, power);
    AppendTextQso(textPiece, r, v);
    if (adifPiece.size() >= kit::kReplaceChunk) {
      kit::AppendReplacing(adif, adifPiece);
      adifPiece.clear();
    }
    if (textPiece.size() >= kit::kReplaceChunk) {
      kit::AppendReplacing(text, textPiece);
      textPiece.clear();
    }
  });
  kit::AppendReplacing(adif, adifPiece);
  kit::AppendReplacing(text, textPiece);
  if (!kit::CommitReplacing(adif)) {
    kit::AbortReplacing(text);
    return adifName;
  }
  return kit::CommitReplacing(text) ? std::string() : textName;
}

}  // namespace

std::string ExportFileName(const std::string& logFileName, const std::string& extension) {
  return kit::Cut(logFileName.substr(0, logFileName.find('.')) + extension, 13);
}

void ExportLog() {
  using kit::WriteAt;
  auto& log = data::Log;
  kit::OpenPopup({12, 10, 70, 14});
  WriteAt(2, 2, "              Die Daten werden im ADIF Format");
  WriteAt(2, 3, "              und im ASCII Format exportiert!");
  kit::Delay(400);

  const std::string adifName = ExportFileName(log.LogFileName, ".ADI");
  const std::string textName = ExportFileName(log.LogFileName, ".TXT");
  const std::string power = ExportPower(data::Settings.Power);

  // A log opened under an export name would be replaced by its own export,
  // and a twelve-character name without a dot gives both exports one name,
  // the list then replacing the ADIF file: refused as files that may not
  // be written, before anything is written.
  std::string refused;
  if (kit::SameFileAs(log.LogFile, adifName)) refused = adifName;
  else if (kit::SameFileAs(log.LogFile, textName) || textName == adifName) refused = textName;

  std::string failed = refused;
  if (!refused.empty()) kit::SetIoResult(kit::ioerr::kAccessDenied);
  else failed = WriteExports(adifName, textName, power);
  if (!failed.empty()) {
    kit::RestoreScreen(false);
    kit::SetWindow(1, 1, 80, 25);
    kit::DiskErrorDialog(failed);
    kit::Ui.LastKey = ' ';
    kit::SetColors(2);
    return;
  }
  kit::ClearWindow();
  WriteAt(2, 1, "                 Alle Daten exportiert!");
  WriteAt(2, 2, "        Filename im ADIF-Format : " + adifName);
  WriteAt(2, 3, "        Filename im ASCII-Format: " + textName);
  WriteAt(2, 5, "                     Eine Taste!");
  kit::ReadAnswerToLastKey();
  kit::Ui.LastKey = ' ';
  kit::ClosePopup(2);
}

}  // namespace post
