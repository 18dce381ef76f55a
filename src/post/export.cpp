// The export: an ADIF file for other logging software (a header of seven
// lines, then four lines per QSO ending in <EOR>) and a text list with one
// line per QSO, fields separated by two blanks. Both are written in one
// pass over the log, each streamed to a temporary file that is put on the
// disk and renamed only when complete, so that a failure midway never
// leaves a cut-off file under the final name.
#include "post/export.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/memory.h"
#include "kit/popup.h"
#include "kit/record_scan.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "kit/version.h"

namespace post {
namespace {

constexpr const char* kCrLf = "\r\n";

namespace field = data::qso_field;

// Both files are laid out straight from the stored record by one pointer
// that moves along the line: every text field is copied whole (its
// capacity, a size known here, so a few moves rather than a call) and the
// pointer then moves on by the field's length, and every fixed piece of
// text is a copy of known size too. A log of a million QSOs then costs
// about its bytes, not a dozen strings and calls per QSO. Every value is
// far shorter than the 13 characters an exported value may have, so each
// length has one or two digits.

// A stored field's length, never past its capacity.
template <data::TextField F>
size_t Length(const uint8_t* rec) {
  return std::min<size_t>(rec[F.offset], size_t(F.capacity));
}

// Copies all of a field's capacity; the bytes past its length are
// overwritten by what follows.
template <data::TextField F>
char* Field(char* at, const uint8_t* rec) {
  std::memcpy(at, rec + F.offset + 1, size_t(F.capacity));
  return at + Length<F>(rec);
}

template <size_t N>
char* Text(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// A length of at most two digits.
char* Count(char* at, size_t n) {
  if (n < 10) {
    *at = char('0' + n);
    return at + 1;
  }
  at[0] = char('0' + n / 10);
  at[1] = char('0' + n % 10);
  return at + 2;
}

// Two-digit years up to 90 are this century's, 91 to 99 the last one's.
std::string_view Century(std::string_view year) { return year <= "90" ? "20" : "19"; }

// The call up to its first blank.
size_t CallLength(const uint8_t* rec) {
  const size_t n = Length<field::kCall>(rec);
  const uint8_t* call = rec + field::kCall.offset + 1;
  for (size_t i = 0; i < n; ++i)
    if (call[i] == ' ') return i;
  return n;
}

// The transmitter power's ADIF field, worked out once for the export.
struct PowerField {
  char Bytes[16] = {};  // "<TX_PWR:n>power", or nothing
  size_t Size = 0;
};

PowerField PowerFieldOf(std::string_view power) {
  PowerField f;
  if (power.empty()) return f;
  char* at = Text(f.Bytes, "<TX_PWR:");
  at = Count(at, power.size());
  *at++ = '>';
  std::memcpy(at, power.data(), power.size());
  f.Size = size_t(at + power.size() - f.Bytes);
  return f;
}

// The transmitter power as ADIF takes it: the text before the first blank
// (all of it when there is none) when that has 1 to 4 characters.
std::string ExportPower(const std::string& power) {
  size_t blank = power.find(' ');
  if (blank != std::string::npos) return blank <= 4 ? power.substr(0, blank) : std::string();
  return power.size() < 5 ? power : std::string();
}

// The longest QSO either file gets, with room to spare: every value is
// bounded by its field (the power by four characters).
constexpr size_t kQsoRoom = 512;

// One QSO of the ADIF file at `at`; returns its end.
char* PutAdifQso(char* at, const uint8_t* rec, const PowerField& power) {
  namespace f = field;
  const size_t call = CallLength(rec);
  at = Text(at, "<CALL:");
  at = Count(at, call);
  *at++ = '>';
  std::memcpy(at, rec + f::kCall.offset + 1, size_t(f::kCall.capacity));
  at += call;
  // Century, year, month and day.
  const std::string_view year = data::StoredText(rec, f::kYear);
  at = Text(at, " <QSO_DATE:");
  at = Count(at, 2 + year.size() + Length<f::kMonth>(rec) + Length<f::kDay>(rec));
  at = Text(at, ":D>");
  std::memcpy(at, Century(year).data(), 2);
  at = Field<f::kDay>(Field<f::kMonth>(Field<f::kYear>(at + 2, rec), rec), rec);
  // Hours and minutes (the characters 0-1 and 3-4 of the time), seconds.
  char time[8] = {};
  const size_t timeLength = Length<f::kTime>(rec);
  const uint8_t* t = rec + f::kTime.offset + 1;
  std::memcpy(time, t, 2);
  char* end = time + std::min<size_t>(2, timeLength);
  std::memcpy(end, t + 3, 2);
  end += timeLength > 3 ? std::min<size_t>(2, timeLength - 3) : 0;
  std::memcpy(end, rec + f::kSeconds.offset + 1, 2);
  const size_t timeSize = size_t(end - time) + Length<f::kSeconds>(rec);
  at = Text(at, " <TIME_ON:");
  at = Count(at, timeSize);
  *at++ = '>';
  std::memcpy(at, time, 8);
  at = Text(at + timeSize, " <TIME_OFF:");
  at = Count(at, timeSize);
  *at++ = '>';
  std::memcpy(at, time, 8);
  at = Text(at + timeSize, " \r\n<FREQ:");
  at = Count(at, Length<f::kFreq>(rec));
  *at++ = '>';
  at = Field<f::kFreq>(at, rec);
  // The band's first two characters and "M".
  const size_t band = std::min<size_t>(2, Length<f::kBand>(rec));
  at = Text(at, " <BAND:");
  *at++ = char('0' + band + 1);
  *at++ = '>';
  std::memcpy(at, rec + f::kBand.offset + 1, 2);
  at += band;
  *at++ = 'M';
  // "CW " is exported as "CW".
  const uint8_t* mode = rec + f::kMode.offset + 1;
  size_t modeLength = Length<f::kMode>(rec);
  if (modeLength == 3 && mode[0] == 'C' && mode[1] == 'W' && mode[2] == ' ') modeLength = 2;
  at = Text(at, " <MODE:");
  at = Count(at, modeLength);
  *at++ = '>';
  std::memcpy(at, mode, size_t(f::kMode.capacity));
  at = Text(at + modeLength, " ");
  std::memcpy(at, power.Bytes, sizeof power.Bytes);
  at = Text(at + power.Size, "\r\n<RST_SENT:");
  at = Count(at, Length<f::kRstSent>(rec));
  *at++ = '>';
  at = Field<f::kRstSent>(at, rec);
  // The report received and the district, one value.
  at = Text(at, " <RST_RCVD:");
  at = Count(at, Length<f::kRstRcvd>(rec) + Length<f::kDistrict>(rec));
  *at++ = '>';
  at = Field<f::kDistrict>(Field<f::kRstRcvd>(at, rec), rec);
  return Text(at, " \r\n<EOR>\r\n");
}

// One line of the text list at `at`; returns its end.
char* PutTextQso(char* at, const uint8_t* rec) {
  namespace f = field;
  std::memcpy(at, rec + f::kCall.offset + 1, size_t(f::kCall.capacity));
  at = Text(at + CallLength(rec), "  ");
  at = Field<f::kDay>(at, rec);
  *at++ = '.';
  at = Field<f::kMonth>(at, rec);
  *at++ = '.';
  at = Text(Field<f::kYear>(at, rec), "  ");
  at = Field<f::kTime>(at, rec);
  *at++ = ':';
  at = Text(Field<f::kSeconds>(at, rec), "  ");
  // The frequency's first three characters.
  std::memcpy(at, rec + f::kFreq.offset + 1, 3);
  at = Text(at + std::min<size_t>(3, Length<f::kFreq>(rec)), "  ");
  at = Text(Field<f::kMode>(at, rec), "  ");
  at = Text(Field<f::kRstSent>(at, rec), "  ");
  at = Field<f::kDistrict>(Field<f::kRstRcvd>(at, rec), rec);
  return Text(at, "  \r\n");
}

// One file's bytes gathered in one buffer and handed over to its writer a
// large piece at a time.
class Pieces {
 public:
  // A megabyte: the page cache takes a write of that size at about half
  // the cost of four writes of a quarter of it.
  static constexpr size_t kPiece = 16 * kit::kReplaceChunk;
  // For a file of about `expected` bytes: a file of a piece or more gets
  // a buffer mapped for it with its pages in place, given back whole when
  // the export ends; a short one a buffer of its size from the heap.
  explicit Pieces(size_t expected) {
    if (expected >= kPiece) {
      mapped_ = kit::MappedBytes(kPiece + kQsoRoom);
      bytes_ = mapped_.data();
      piece_ = kPiece;
    } else {
      piece_ = expected;
      heap_.reset(new char[piece_ + kQsoRoom]);
      bytes_ = heap_.get();
    }
  }
  // Where the next QSO goes; kQsoRoom bytes are free there.
  char* Room() { return bytes_ + size_; }
  // The QSO ends at `end`.
  void Done(const char* end, kit::ReplacingWriter& out) {
    size_ = size_t(end - bytes_);
    if (size_ >= piece_) Flush(out);
  }
  void Flush(kit::ReplacingWriter& out) {
    kit::AppendReplacing(out, std::string_view(bytes_, size_));
    size_ = 0;
  }

 private:
  kit::MappedBytes mapped_;
  std::unique_ptr<char[]> heap_;
  char* bytes_ = nullptr;
  size_t piece_ = 0;  // handed over once this much is gathered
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
std::string WriteExports(const std::string& adifName, const std::string& textName, const PowerField& power) {
  auto& log = data::Log;
  kit::ReplacingWriter adif, text;
  if (!kit::BeginReplacing(adif, adifName)) return adifName;
  kit::BeginReplacing(text, textName);
  // Each file's lines gather in one buffer, handed over a piece at a time;
  // only the fields exported are read from each stored record.
  const uint32_t n = data::LogRecordCount();
  // A QSO of full fields takes some 200 bytes in the ADIF file, 70 in the list.
  Pieces adifPieces(size_t(n) * 200), textPieces(size_t(n) * 70);
  // The header goes in front of the first piece: every full piece then
  // reaches the file as it is, never copied into the writer's own buffer.
  const std::string header = AdifHeader();
  std::memcpy(adifPieces.Room(), header.data(), header.size());
  adifPieces.Done(adifPieces.Room() + header.size(), adif);
  const std::string place =
      "Lesen aus " + (log.LogFile.name.empty() ? "Logdatei " + log.LogFileName : log.LogFile.name);
  kit::ScanRecordBytes(log.LogFile, n, place, [&](uint32_t pos, const uint8_t* rec) {
    if (pos + 1 == n) data::DecodeQso(rec, log.CurrentRecord);
    if (adif.fd < 0) return;  // failed: nothing more to write
    adifPieces.Done(PutAdifQso(adifPieces.Room(), rec, power), adif);
    textPieces.Done(PutTextQso(textPieces.Room(), rec), text);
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
  const PowerField power = PowerFieldOf(ExportPower(data::Settings.Power));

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
