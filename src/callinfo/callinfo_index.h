// The station-information file held in memory for the look-up while
// logging: its records and, by station key, where each station stands.
//
// The index is rebuilt from the file whenever the file is not provably
// the one it was built from: another device or inode (replaced), another
// size, another modification or change time. A file changed so soon after
// the index was read that the file system's timestamp might not have moved
// is read again at the next look-up, so an edit in the same clock tick is
// never missed.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace callinfo {

// What identifies the state of the file on the disk.
struct FileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = -1;
  int64_t ModifiedNs = 0;  // st_mtim in nanoseconds
  int64_t ChangedNs = 0;   // st_ctim: also moves on a chmod or a rename over it
  bool operator==(const FileIdentity&) const = default;
};

struct CallInfoIndex {
  FileIdentity Identity;          // the file as it was when read
  bool Trusted = false;           // false: read again at the next look-up
  uint32_t Count = 0;             // whole records
  std::vector<uint8_t> Bytes;     // Count records of 54 bytes, as stored
  std::vector<uint8_t> KeyLength; // per record: length of its station key (a leading part of its call)
  std::vector<uint32_t> ByKey;    // record positions ordered by key, then by position
  struct Run {
    uint32_t First = 0;  // in ByKey
    uint32_t Count = 0;
  };
  std::vector<Run> Runs;          // the stretch of ByKey of each key
  std::vector<uint32_t> Slots;    // by StationKeyHash & (size - 1), open addressing: run number + 1, 0 free

  std::string_view KeyOf(uint32_t pos) const;
  const uint8_t* Record(uint32_t pos) const;
  // The positions of the records whose station key is `key`, in file order.
  std::span<const uint32_t> Matches(std::string_view key) const;
};

// Builds an index from the bytes of a file (a tail shorter than a record
// does not count).
void BuildCallInfoIndex(CallInfoIndex& index, const uint8_t* bytes, uint32_t count);

// The index of callinfo.dat as it is now, read again where the file changed;
// nullptr when the file could not be opened (the disk dialog has said so).
// A failing read stops the program with its run-time error, as any read of
// the file does.
const CallInfoIndex* CurrentCallInfoIndex();
// The index for a look-up: the one in memory while the file is provably
// the one it was read from (one status call), else what FileExists and
// CurrentCallInfoIndex give; nullptr when the file is missing or cannot
// be opened for reading and writing.
const CallInfoIndex* LookupIndex();
// Drops the index; the next look-up reads the file.
void ForgetCallInfoIndex();
// How often the file has been read into the index (for the tests that show
// an unchanged file is not read again).
uint64_t CallInfoIndexBuilds();

}  // namespace callinfo
