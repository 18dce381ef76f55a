// The QSO record, the one binding layout of a logged contact, and the log
// file it lives in. Every folder of the program includes this header.
//
// Its byte layout is in data/record_layout.h.
#pragma once
#include <cstdint>
#include <string>

#include "data/fixed_text.h"
#include "data/record_layout.h"
#include "kit/files.h"

namespace data {

constexpr int kQsoRecordSize = qso_field::kSize;

struct QsoRecord {
  FixedText<13> Call;
  FixedText<2> Day;
  FixedText<2> Month;
  FixedText<2> Year;
  FixedText<5> Time;
  FixedText<2> Seconds;
  FixedText<9> Freq;
  FixedText<3> Band;
  FixedText<4> Mode;
  FixedText<6> RstSent;
  FixedText<6> RstRcvd;
  FixedText<2> District;
  int16_t State = 0;
  bool Dupe = false;    // stored as 0/1; any non-zero byte reads as true
  uint8_t DupeByte = 0; // the byte as stored, written back unchanged unless Dupe changes

  bool operator==(const QsoRecord&) const = default;
};

void DecodeQso(const uint8_t* bytes, QsoRecord& rec);
void EncodeQso(const QsoRecord& rec, uint8_t* bytes);

// The log file of the run.
struct LogFileState {
  kit::RecordFile LogFile{-1, 0, {}, true};  // the contest log, open (and locked) for the whole run
  std::string LogFileName;     // its DOS name in the current directory (max 12)
  QsoRecord CurrentRecord;     // the last record a whole-log pass of the evaluations met
};
extern LogFileState Log;

// Whole records in the log (file length div 71).
uint32_t LogRecordCount();
// The same, with the stamp of the log the count was read from.
uint32_t LogRecordCount(kit::FileStamp& stamp);
// Record p (0-based) of the log; a failure ends the program.
QsoRecord ReadLogRecord(uint32_t p);
// Writes rec at p; p == count appends.
void WriteLogRecord(uint32_t p, const QsoRecord& rec);
// The same for a record already in its stored form (EncodeQso's bytes).
void WriteStoredLogRecord(uint32_t p, const uint8_t* bytes);
// Puts everything written so far on the storage device, then makes sure
// that Log.LogFile is the file LogFileName names, open as an open of that
// name would leave it: while the name still leads to the open file with
// its owner and mode unchanged, the file stays open (and locked) as it is;
// otherwise it is closed and opened again under the name. Returns the
// log's stamp after the sync when it stayed open, else an empty stamp.
kit::FileStamp ReopenLogFile();

// The one way the program opens its log: LogFileName into Log.LogFile, an
// existing file or a new empty one (what was open before is closed). A
// failure shows the disk error dialog naming the file when stopContext is
// empty, and ends the program with the runtime error for stopContext and
// the name otherwise. True when the log is open.
enum class LogOpen { Existing, Create };
bool OpenLog(LogOpen how, const std::string& stopContext = {});

// Reads records [first, first+count) of any record file of QSOs in one go.
void ReadQsoBlock(kit::RecordFile& f, uint32_t first, uint32_t count, QsoRecord* out);

// Calls visit(position, record) for every record of the log, reading it in
// large blocks. visit may not change the file.
template <class Visit>
void ScanLog(kit::RecordFile& f, uint32_t count, Visit&& visit) {
  constexpr uint32_t kBlock = 512;
  QsoRecord block[kBlock];
  for (uint32_t first = 0; first < count; first += kBlock) {
    uint32_t n = std::min(kBlock, count - first);
    ReadQsoBlock(f, first, n, block);
    for (uint32_t i = 0; i < n; ++i) visit(first + i, block[i]);
  }
}

}  // namespace data
