// The export: an ADIF file for other logging software (a header of seven
// lines, then four lines per QSO ending in <EOR>) and a text list with one
// line per QSO, fields separated by two blanks. Both are written in one
// pass over the log, each streamed to a temporary file that is put on the
// disk and renamed only when complete, so that a failure midway never
// leaves a cut-off file under the final name.
#include "post/export.h"

#include "contest/qso_record.h"
#include "frame/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace post {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr size_t kMaxValue = 13;  // every exported value is cut to this

// The values of one QSO as the export writes them.
struct ExportValues {
  std::string Call;      // up to the first blank
  std::string Date;      // century, year, month, day
  std::string Time;      // hours, minutes, seconds
  std::string Freq;      // as stored
  std::string Band;      // "80M", "40M", "30M"
  std::string Mode;      // "CW" or as stored
  std::string RstSent;   // as stored
  std::string RstRcvd;   // report and district
};

std::string Part(const std::string& s, size_t from, size_t len) {
  return from < s.size() ? s.substr(from, len) : std::string();
}

std::string Value(std::string s) {
  if (s.size() > kMaxValue) s.resize(kMaxValue);
  return s;
}

// Two-digit years up to 90 are this century's, 91 to 99 the last one's.
std::string Century(const std::string& year) { return year <= "90" ? "20" : "19"; }

ExportValues Derive(const contest::QsoRecord& r) {
  ExportValues v;
  std::string call = r.Call.Str();
  v.Call = Value(call.substr(0, call.find(' ')));
  std::string year = r.Year.Str();
  v.Date = Value(Century(year) + year + r.Month.Str() + r.Day.Str());
  std::string time = r.Time.Str();
  v.Time = Value(Part(time, 0, 2) + Part(time, 3, 2) + r.Seconds.Str());
  v.Freq = Value(r.Freq.Str());
  v.Band = Value(Part(r.Band.Str(), 0, 2) + "M");
  v.Mode = Value(r.Mode.Str() == "CW " ? "CW" : r.Mode.Str());
  v.RstSent = Value(r.RstSent.Str());
  v.RstRcvd = Value(r.RstRcvd.Str() + r.District.Str());
  return v;
}

// The transmitter power as ADIF takes it: the text before the first blank
// (all of it when there is none) when that has 1 to 4 characters.
std::string ExportPower(const std::string& power) {
  size_t blank = power.find(' ');
  if (blank != std::string::npos) return blank <= 4 ? power.substr(0, blank) : std::string();
  return power.size() < 5 ? power : std::string();
}

std::string AdifField(const char* name, const std::string& value) {
  return "<" + std::string(name) + ":" + std::to_string(value.size()) + ">" + value;
}

void AppendAdifQso(std::string& out, const ExportValues& v, const std::string& power) {
  out += AdifField("CALL", v.Call) + " ";
  out += "<QSO_DATE:" + std::to_string(v.Date.size()) + ":D>" + v.Date + " ";
  out += AdifField("TIME_ON", v.Time) + " ";
  out += AdifField("TIME_OFF", v.Time) + " ";
  out += kCrLf;
  out += AdifField("FREQ", v.Freq) + " ";
  out += AdifField("BAND", v.Band) + " ";
  out += AdifField("MODE", v.Mode) + " ";
  if (!power.empty()) out += AdifField("TX_PWR", power);
  out += kCrLf;
  out += AdifField("RST_SENT", v.RstSent) + " ";
  out += AdifField("RST_RCVD", v.RstRcvd) + " ";
  out += kCrLf;
  out += "<EOR>";
  out += kCrLf;
}

void AppendTextQso(std::string& out, const contest::QsoRecord& r, const ExportValues& v) {
  out += v.Call + "  " + r.Day.Str() + "." + r.Month.Str() + "." + r.Year.Str() + "  ";
  out += r.Time.Str() + ":" + r.Seconds.Str() + "  ";
  out += Part(r.Freq.Str(), 0, 3) + "  " + r.Mode.Str() + "  " + v.RstSent + "  " + v.RstRcvd + "  ";
  out += kCrLf;
}

std::string AdifHeader() {
  std::string h;
  h += "ADIF Export from QUARNO-CONTEST LOG Programm " + std::string(frame::VersionText) + kCrLf;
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
// the text file up. False with Scratch naming the file that failed.
bool WriteExports(const std::string& adifName, const std::string& textName, const std::string& power) {
  auto& log = contest::Log;
  kit::ReplacingWriter adif, text;
  kit::Ui.Scratch = adifName;
  if (!kit::BeginReplacing(adif, adifName)) return false;
  kit::BeginReplacing(text, textName);
  kit::AppendReplacing(adif, AdifHeader());
  std::string piece;
  const uint32_t n = contest::LogRecordCount();
  contest::ScanLog(log.LogFile, n, [&](uint32_t pos, const contest::QsoRecord& r) {
    if (pos + 1 == n) log.CurrentRecord = r;
    if (adif.fd < 0) return;  // failed: nothing more to write
    ExportValues v = Derive(r);
    piece.clear();
    AppendAdifQso(piece, v, power);
    kit::AppendReplacing(adif, piece);
    piece.clear();
    AppendTextQso(piece, r, v);
    kit::AppendReplacing(text, piece);
  });
  if (!kit::CommitReplacing(adif)) {
    kit::AbortReplacing(text);
    return false;
  }
  kit::Ui.Scratch = textName;
  return kit::CommitReplacing(text);
}

}  // namespace

std::string ExportFileName(const std::string& logFileName, const std::string& extension) {
  return kit::Cut(logFileName.substr(0, logFileName.find('.')) + extension, 13);
}

void ExportLog() {
  using kit::WriteAt;
  auto& log = contest::Log;
  kit::SaveScreen();
  kit::SetWindow(12, 10, 70, 14);
  kit::SetColors(3);
  kit::ClearWindow();
  kit::DrawFrame(2);
  WriteAt(2, 2, "              Die Daten werden im ADIF Format");
  WriteAt(2, 3, "              und im ASCII Format exportiert!");
  kit::Delay(400);

  const std::string adifName = ExportFileName(log.LogFileName, ".ADI");
  const std::string textName = ExportFileName(log.LogFileName, ".TXT");
  const std::string power = ExportPower(frame::Settings.Power);

  // A log opened under an export name would be replaced by its own export,
  // and a twelve-character name without a dot gives both exports one name,
  // the list then replacing the ADIF file: refused as files that may not
  // be written, before anything is written.
  std::string refused;
  if (kit::SameFileAs(log.LogFile, adifName)) refused = adifName;
  else if (kit::SameFileAs(log.LogFile, textName) || textName == adifName) refused = textName;

  bool ok = refused.empty();
  if (!ok) {
    kit::Ui.Scratch = refused;
    kit::SetIoResult(kit::ioerr::kAccessDenied);
  } else {
    ok = WriteExports(adifName, textName, power);
  }
  if (!ok) {
    kit::RestoreScreen(false);
    kit::SetWindow(1, 1, 80, 25);
    kit::DiskErrorDialog();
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
  kit::RestoreScreen(false);
  kit::SetWindow(1, 1, 80, 25);
  kit::SetColors(2);
}

}  // namespace post
