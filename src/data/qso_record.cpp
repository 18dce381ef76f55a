// Encoding of QsoRecord and the record operations on the log file.
#include "data/qso_record.h"

#include <vector>

#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/shared.h"

namespace data {

LogFileState Log;

// The record and its layout must agree field by field.
static_assert(Holds<decltype(QsoRecord::Call)>(qso_field::kCall) && Holds<decltype(QsoRecord::Day)>(qso_field::kDay) &&
              Holds<decltype(QsoRecord::Month)>(qso_field::kMonth) && Holds<decltype(QsoRecord::Year)>(qso_field::kYear) &&
              Holds<decltype(QsoRecord::Time)>(qso_field::kTime) &&
              Holds<decltype(QsoRecord::Seconds)>(qso_field::kSeconds) &&
              Holds<decltype(QsoRecord::Freq)>(qso_field::kFreq) && Holds<decltype(QsoRecord::Band)>(qso_field::kBand) &&
              Holds<decltype(QsoRecord::Mode)>(qso_field::kMode) &&
              Holds<decltype(QsoRecord::RstSent)>(qso_field::kRstSent) &&
              Holds<decltype(QsoRecord::RstRcvd)>(qso_field::kRstRcvd) &&
              Holds<decltype(QsoRecord::District)>(qso_field::kDistrict));

void DecodeQso(const uint8_t* p, QsoRecord& r) {
  r.Call.Decode(p + qso_field::kCall.offset);
  r.Day.Decode(p + qso_field::kDay.offset);
  r.Month.Decode(p + qso_field::kMonth.offset);
  r.Year.Decode(p + qso_field::kYear.offset);
  r.Time.Decode(p + qso_field::kTime.offset);
  r.Seconds.Decode(p + qso_field::kSeconds.offset);
  r.Freq.Decode(p + qso_field::kFreq.offset);
  r.Band.Decode(p + qso_field::kBand.offset);
  r.Mode.Decode(p + qso_field::kMode.offset);
  r.RstSent.Decode(p + qso_field::kRstSent.offset);
  r.RstRcvd.Decode(p + qso_field::kRstRcvd.offset);
  r.District.Decode(p + qso_field::kDistrict.offset);
  r.State = StoredInt16(p, qso_field::kState);
  r.DupeByte = p[qso_field::kDupe];
  r.Dupe = p[qso_field::kDupe] != 0;
}

void EncodeQso(const QsoRecord& r, uint8_t* p) {
  r.Call.Encode(p + qso_field::kCall.offset);
  r.Day.Encode(p + qso_field::kDay.offset);
  r.Month.Encode(p + qso_field::kMonth.offset);
  r.Year.Encode(p + qso_field::kYear.offset);
  r.Time.Encode(p + qso_field::kTime.offset);
  r.Seconds.Encode(p + qso_field::kSeconds.offset);
  r.Freq.Encode(p + qso_field::kFreq.offset);
  r.Band.Encode(p + qso_field::kBand.offset);
  r.Mode.Encode(p + qso_field::kMode.offset);
  r.RstSent.Encode(p + qso_field::kRstSent.offset);
  r.RstRcvd.Encode(p + qso_field::kRstRcvd.offset);
  r.District.Encode(p + qso_field::kDistrict.offset);
  p[qso_field::kState] = uint8_t(uint16_t(r.State) & 0xFF);
  p[qso_field::kState + 1] = uint8_t(uint16_t(r.State) >> 8);
  // Keep a foreign non-zero byte as it was while the mark is unchanged.
  p[qso_field::kDupe] = (r.Dupe == (r.DupeByte != 0)) ? r.DupeByte : uint8_t(r.Dupe ? 1 : 0);
}

namespace {
constexpr const char* kPlace = "Logdatei";
std::string Place() { return std::string(kPlace) + " " + Log.LogFileName; }

// The places the run-time error names for the log's count, append and
// sync, each asked once or more per QSO: built once for each log name.
struct LogPlaces {
  std::string name;  // the LogFileName they were built for
  std::string lengthOf, writeTo, syncOf;
};
const LogPlaces& PlacesOfLog() {
  static LogPlaces places;
  if (places.lengthOf.empty() || places.name != Log.LogFileName) {
    places.name = Log.LogFileName;
    places.lengthOf = "Länge von "_cp + Place();
    places.writeTo = "Schreiben in " + Place();
    places.syncOf = "Sichern von " + Place();
  }
  return places;
}
}  // namespace

uint32_t LogRecordCount() { return kit::RecordCount(Log.LogFile, PlacesOfLog().lengthOf); }

uint32_t LogRecordCount(kit::FileStamp& stamp) {
  return kit::RecordCount(Log.LogFile, PlacesOfLog().lengthOf, stamp);
}

QsoRecord ReadLogRecord(uint32_t p) {
  QsoRecord r;
  ReadQsoBlock(Log.LogFile, p, 1, &r);
  return r;
}

void WriteLogRecord(uint32_t p, const QsoRecord& rec) {
  uint8_t bytes[kQsoRecordSize];
  EncodeQso(rec, bytes);
  WriteStoredLogRecord(p, bytes);
}

void WriteStoredLogRecord(uint32_t p, const uint8_t* bytes) {
  kit::WriteRecords(Log.LogFile, p, 1, bytes, PlacesOfLog().writeTo);
}

kit::FileStamp ReopenLogFile() {
  // Whether the name still leads to the open file is asked before the
  // sync, while what it needs is still at hand; the sync changes neither
  // the file's place nor its stamp.
  kit::FileStamp stamp;
  const bool stays = kit::StillOpenUnder(Log.LogFile, Log.LogFileName, stamp);
  // Durable first: a logged QSO must survive a crash of the machine.
  if (kit::IsOpen(Log.LogFile)) kit::SyncRecordFile(Log.LogFile, PlacesOfLog().syncOf);
  // Closing and opening again would give the same file: it stays open,
  // with nothing to report, as a close and open that succeed leave it.
  if (stays) {
    kit::SetIoResult(kit::ioerr::kOk);
    kit::Ui.ErrorReported = false;
    return stamp;
  }
  // Gone, replaced or made read-only behind the program's back: the name
  // decides, as it did for the open before.
  kit::CloseRecordFile(Log.LogFile);
  kit::DiskErrorDialog(Log.LogFileName);
  OpenLog(LogOpen::Existing);
  return {};
}

bool OpenLog(LogOpen how, const std::string& stopContext) {
  if (how == LogOpen::Create)
    kit::CreateRecordFile(Log.LogFile, Log.LogFileName, kQsoRecordSize);
  else
    kit::OpenRecordFile(Log.LogFile, Log.LogFileName, kQsoRecordSize);
  if (stopContext.empty()) {
    kit::DiskErrorDialog(Log.LogFileName);
  } else if (int code = kit::TakeIoResult()) {
    kit::RuntimeError(code, stopContext + Log.LogFileName);
  }
  return kit::IsOpen(Log.LogFile);
}

void ReadQsoBlock(kit::RecordFile& f, uint32_t first, uint32_t count, QsoRecord* out) {
  std::vector<uint8_t> bytes(size_t(count) * kQsoRecordSize);
  kit::ReadRecords(f, first, count, bytes.data(), "Lesen aus " + (f.name.empty() ? Place() : f.name));
  for (uint32_t i = 0; i < count; ++i) DecodeQso(bytes.data() + size_t(i) * kQsoRecordSize, out[i]);
}

}  // namespace data
