// The QSO record, the one binding layout of a logged contact, and the log
// file it lives in. Every folder of the program includes this header.
//
// QsoRecord, 71 bytes, little-endian; text fields are a length byte plus
// their capacity:
//   offset  0  14  Call      text 13  call sign, blank-padded to 13
//   offset 14   3  Day       text 2   "01".."31"
//   offset 17   3  Month     text 2
//   offset 20   3  Year      text 2   last two digits
//   offset 23   6  Time      text 5   "hh:mm" UTC, or the typed time
//   offset 29   3  Seconds   text 2   "00" for a typed time
//   offset 32  10  Freq      text 9   "3.5", "3.5 ", "7.0 ", "10."
//   offset 42   4  Band      text 3   "80m", "40m", "30m"
//   offset 46   5  Mode      text 4   "SSB" or "CW "
//   offset 51   7  RstSent   text 6   report prefix + own district
//   offset 58   7  RstRcvd   text 6   report prefix
//   offset 65   3  District  text 2
//   offset 68   2  State     int16    federal state 1..9, 0 none
//   offset 70   1  Dupe      byte     0 false, 1 true
#pragma once
#include <cstdint>
#include <string>

#include "contest/fixed_text.h"
#include "kit/files.h"

namespace contest {

constexpr int kQsoRecordSize = 71;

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
// Record p (0-based) of the log; a failure ends the program.
QsoRecord ReadLogRecord(uint32_t p);
// Writes rec at p; p == count appends.
void WriteLogRecord(uint32_t p, const QsoRecord& rec);
// Closes the log, opens it again under LogFileName, and puts everything
// written so far on the storage device.
void ReopenLogFile();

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

}  // namespace contest
