// Encoding of QsoRecord and the record operations on the log file.
#include "contest/qso_record.h"

#include <vector>

#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/shared.h"

namespace contest {

// Translates log records between their 71 stored bytes and QsoRecord, and reads, writes and
// reopens the log through the kit's record calls. Single-record reads and writes go through the
// shared Log.CurrentRecord, so a read replaces whatever was waiting there to be written.
LogFileState Log;

void DecodeQso(const uint8_t* p, QsoRecord& r) {
  r.Call.Decode(p + 0);
  r.Day.Decode(p + 14);
  r.Month.Decode(p + 17);
  r.Year.Decode(p + 20);
  r.Time.Decode(p + 23);
  r.Seconds.Decode(p + 29);
  r.Freq.Decode(p + 32);
  r.Band.Decode(p + 42);
  r.Mode.Decode(p + 46);
  r.RstSent.Decode(p + 51);
  r.RstRcvd.Decode(p + 58);
  r.District.Decode(p + 65);
  // Low byte first, whatever the machine's byte order: bytes 2C 01 give 0x012C = 300.
  r.State = int16_t(uint16_t(p[68]) | uint16_t(p[69]) << 8);
  // The raw byte is kept beside the flag so that EncodeQso can put it back: a stored 5 reads as
  // true and is written as 5 again, but as 0 once Dupe is cleared.
  r.DupeByte = p[70];
  r.Dupe = p[70] != 0;
}

void EncodeQso(const QsoRecord& r, uint8_t* p) {
  r.Call.Encode(p + 0);
  r.Day.Encode(p + 14);
  r.Month.Encode(p + 17);
  r.Year.Encode(p + 20);
  r.Time.Encode(p + 23);
  r.Seconds.Encode(p + 29);
  r.Freq.Encode(p + 32);
  r.Band.Encode(p + 42);
  r.Mode.Encode(p + 46);
  r.RstSent.Encode(p + 51);
  r.RstRcvd.Encode(p + 58);
  r.District.Encode(p + 65);
  p[68] = uint8_t(uint16_t(r.State) & 0xFF);
  p[69] = uint8_t(uint16_t(r.State) >> 8);
  // Keep a foreign non-zero byte as it was while the mark is unchanged.
  p[70] = (r.Dupe == (r.DupeByte != 0)) ? r.DupeByte : uint8_t(r.Dupe ? 1 : 0);
}

namespace {
constexpr const char* kPlace = "Logdatei";
std::string Place() { return std::string(kPlace) + " " + Log.LogFileName; }
}  // namespace

uint32_t LogRecordCount() { return kit::RecordCount(Log.LogFile, "Länge von "_cp + Place()); }

void ReadLogRecord(uint32_t p) { ReadQsoBlock(Log.LogFile, p, 1, &Log.CurrentRecord); }

void WriteLogRecord(uint32_t p) {
  uint8_t bytes[kQsoRecordSize];
  EncodeQso(Log.CurrentRecord, bytes);
  kit::WriteRecords(Log.LogFile, p, 1, bytes, "Schreiben in " + Place());
}

void ReopenLogFile() {
  // Durable first: a logged QSO must survive a crash of the machine.
  if (kit::IsOpen(Log.LogFile)) kit::SyncRecordFile(Log.LogFile, "Sichern von " + Place());
  // Closing must follow the sync, which needs the open handle.
  kit::CloseRecordFile(Log.LogFile);
  kit::DiskErrorDialog(Log.LogFileName);
  kit::OpenRecordFile(Log.LogFile, Log.LogFileName, kQsoRecordSize);
  kit::DiskErrorDialog(Log.LogFileName);
}

void ReadQsoBlock(kit::RecordFile& f, uint32_t first, uint32_t count, QsoRecord* out) {
  // Widening count first keeps the product out of 32-bit arithmetic; a block of 512 records takes
  // 36352 bytes. The caller's out must have room for count records.
  std::vector<uint8_t> bytes(size_t(count) * kQsoRecordSize);
  kit::ReadRecords(f, first, count, bytes.data(), "Lesen aus " + (f.name.empty() ? Place() : f.name));
  for (uint32_t i = 0; i < count; ++i) DecodeQso(bytes.data() + size_t(i) * kQsoRecordSize, out[i]);
}

}  // namespace contest
