// The whole-log operations of log maintenance: reopening the log, reading
// it whole, and putting a rewritten log in its place so that a crash at any
// moment leaves either the old log or the new one, never a mix.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace logedit {

// The temporary file every rewrite of the log goes through, and its name as
// the disk error dialog shows it (run-time error lines name it as it is on
// the disk).
constexpr const char* kTempLogName = "quarno.tmp";
constexpr const char* kTempLogShownName = "QUARNO.TMP";

// Opens LogFile again under LogFileName; a failure ends the program.
void ReopenLogOrStop();

// The raw bytes of the first `count` records of the log (71 per record).
std::vector<uint8_t> ReadLogBytes(uint32_t count);

// Writes `records` (whole 71-byte records) to quarno.tmp, puts it on the
// device, renames it over the log and opens the log again under its name.
// False (after the disk error dialog) when quarno.tmp cannot be created:
// the log is then untouched.
bool ReplaceLog(const std::vector<uint8_t>& records);

// The same for a new log of `count` records that is not held whole: fill
// (first, n, out) puts records [first, first + n) into out, one block of
// the temporary file at a time, in order. A long log's next block is
// filled on another thread while the block before is written, so fill must
// touch nothing but its sources and out. `filled`, if given, is called
// once every block is filled, before the new log is put on the device:
// what the blocks came from can be let go then. `letGo`, if given, takes
// the hold on the old log (kit::HoldFile) once the new one has its name,
// and lets go of it with kit::LetGoOfFile when it suits the caller;
// without it the hold is let go of at once.
using FillRecords = std::function<void(uint32_t first, uint32_t n, uint8_t* out)>;
bool ReplaceLogWith(uint32_t count, const FillRecords& fill, const std::function<void()>& filled = {},
                    const std::function<void(int hold)>& letGo = {});

}  // namespace logedit
