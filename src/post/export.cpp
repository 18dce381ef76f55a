// The export: an ADIF file for other logging software (a header of seven
// lines, then four lines per QSO ending in <EOR>) and a text list with one
// line per QSO, fields separated by two blanks. Both are written in one
// pass over the log, each streamed to a temporary file that is put on the
// disk and renamed only when complete, so that a failure midway never
// leaves a cut-off file under the final name.
#include "post/export.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/popup.h"
#include "kit/record_scan.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "post/stored_writer.h"
#include "kit/version.h"

namespace post {
namespace {

constexpr const char* kCrLf = "\r\n";

namespace field = data::qso_field;

// The values of one QSO as the export writes them, as views into the
// stored record and a few bytes of their own: a log of a million QSOs must
// not cost a million times a dozen strings. Every value is far shorter
// than the 13 characters an exported value may have.
struct ExportValues {
  std::string_view Call;     // up to the first blank
  char Date[8];              // century, year, month, day
  size_t DateSize = 0;
  char Time[6];              // hours, minutes, seconds
  size_t TimeSize = 0;
  std::string_view Freq;     // as stored
  char Band[3];              // "80M", "40M", "30M"
  size_t BandSize = 0;
  std::string_view Mode;     // "CW" or as stored
  std::string_view RstSent;  // as stored
  std::string_view RstRcvd;  // report ...
  std::string_view District; // ... and district, one value
};

std::string_view Part(std::string_view s, size_t from, size_t len) {
  return from < s.size() ? s.substr(from, len) : std::string_view();
}

// Two-digit years up to 90 are this century's, 91 to 99 the last one's.
std::string_view Century(std::string_view year) { return year <= "90" ? "20" : "19"; }

size_t Join(char* out, std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (std::string_view p : parts) {
    if (p.empty()) continue;  // an empty view may have no data at all
    std::memcpy(out + n, p.data(), p.size());
    n += p.size();
  }
  return n;
}

ExportValues Derive(const uint8_t* rec) {
  auto text = [rec](data::TextField f) { return data::StoredText(rec, f); };
  ExportValues v;
  const std::string_view call = text(field::kCall);
  v.Call = call.substr(0, call.find(' '));
  const std::string_view year = text(field::kYear);
  v.DateSize = Join(v.Date, {Century(year), year, text(field::kMonth), text(field::kDay)});
  const std::string_view time = text(field::kTime);
  v.TimeSize = Join(v.Time, {Part(time, 0, 2), Part(time, 3, 2), text(field::kSeconds)});
  v.Freq = text(field::kFreq);
  v.BandSize = Join(v.Band, {Part(text(field::kBand), 0, 2), "M"});
  const std::string_view mode = text(field::kMode);
  v.Mode = mode == "CW " ? std::string_view("CW") : mode;
  v.RstSent = text(field::kRstSent);
  v.RstRcvd = text(field::kRstRcvd);
  v.District = text(field::kDistrict);
  return v;
}

// The transmitter power as ADIF takes it: the text before the first blank
// (all of it when there is none) when that has 1 to 4 characters.
std::string ExportPower(const std::string& power) {
  size_t blank = power.find(' ');
  if (blank != std::string::npos) return blank <= 4 ? power.substr(0, blank) : std::string();
  return power.size() < 5 ? power : std::string();
}

// "<NAME:length>value", then `after`.
void PutAdifField(StoredWriter& w, std::string_view open, std::string_view value, std::string_view after) {
  w.Put(open);
  w.PutNumber(value.size());
  w.Put('>');
  w.Put(value);
  w.Put(after);
}

// The longest QSO either file gets, with room to spare: every value is
// bounded by its field (the power by four characters).
constexpr size_t kQsoRoom = 512;

void PutAdifQso(StoredWriter& w, const ExportValues& v, std::string_view power) {
  const std::string_view time(v.Time, v.TimeSize);
  PutAdifField(w, "<CALL:", v.Call, " ");
  w.Put("<QSO_DATE:");
  w.PutNumber(v.DateSize);
  w.Put(":D>");
  w.Put(std::string_view(v.Date, v.DateSize));
  w.Put(' ');
  PutAdifField(w, "<TIME_ON:", time, " ");
  PutAdifField(w, "<TIME_OFF:", time, " ");
  w.Put(kCrLf);
  PutAdifField(w, "<FREQ:", v.Freq, " ");
  PutAdifField(w, "<BAND:", std::string_view(v.Band, v.BandSize), " ");
  PutAdifField(w, "<MODE:", v.Mode, " ");
  if (!power.empty()) PutAdifField(w, "<TX_PWR:", power, "");
  w.Put(kCrLf);
  PutAdifField(w, "<RST_SENT:", v.RstSent, " ");
  w.Put("<RST_RCVD:");
  w.PutNumber(v.RstRcvd.size() + v.District.size());
  w.Put('>');
  w.Put(v.RstRcvd);
  w.Put(v.District);
  w.Put(' ');
  w.Put(kCrLf);
  w.Put("<EOR>");
  w.Put(kCrLf);
}

void PutTextQso(StoredWriter& w, const uint8_t* rec, const ExportValues& v) {
  w.Put(v.Call);
  w.Put("  ");
  w.PutField(rec, field::kDay);
  w.Put('.');
  w.PutField(rec, field::kMonth);
  w.Put('.');
  w.PutField(rec, field::kYear);
  w.Put("  ");
  w.PutField(rec, field::kTime);
  w.Put(':');
  w.PutField(rec, field::kSeconds);
  w.Put("  ");
  w.Put(Part(v.Freq, 0, 3));
  w.Put("  ");
  w.PutField(rec, field::kMode);
  w.Put("  ");
  w.Put(v.RstSent);
  w.Put("  ");
  w.Put(v.RstRcvd);
  w.Put(v.District);
  w.Put("  ");
  w.Put(kCrLf);
}

// One file's bytes gathered in one buffer and handed over to its writer a
// large piece at a time.
class Pieces {
 public:
  static constexpr size_t kPiece = 4 * kit::kReplaceChunk;
  Pieces() : bytes_(new char[kPiece + kQsoRoom]) {}
  // Where the next QSO goes; kQsoRoom bytes are free there.
  StoredWriter Writer() { return StoredWriter{bytes_.get() + size_}; }
  void Done(const StoredWriter& w, kit::ReplacingWriter& out) {
    size_ = size_t(w.At - bytes_.get());
    if (size_ >= kPiece) Flush(out);
  }
  void Flush(kit::ReplacingWriter& out) {
    kit::AppendReplacing(out, std::string_view(bytes_.get(), size_));
    size_ = 0;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
};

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
  // Each file's lines gather in one buffer, handed over a piece at a time;
  // only the fields exported are read from each stored record.
  Pieces adifPieces, textPieces;
  const uint32_t n = data::LogRecordCount();
  const std::string place =
      "Lesen aus " + (log.LogFile.name.empty() ? "Logdatei " + log.LogFileName : log.LogFile.name);
  kit::ScanRecordBytes(log.LogFile, n, place, [&](uint32_t pos, const uint8_t* rec) {
    if (pos + 1 == n) data::DecodeQso(rec, log.CurrentRecord);
    if (adif.fd < 0) return;  // failed: nothing more to write
    const ExportValues v = Derive(rec);
    StoredWriter a = adifPieces.Writer();
    PutAdifQso(a, v, power);
    adifPieces.Done(a, adif);
    StoredWriter t = textPieces.Writer();
    PutTextQso(t, rec, v);
    textPieces.Done(t, text);
  });
  adifPieces.Flush(adif);
  textPieces.Flush(text);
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
