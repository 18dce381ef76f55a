// The contest screen's call index: the records of the log by the hash of
// their station key, so that the duplicate check reads only the records
// of the station being entered. Built in the screen's start pass, extended
// with every QSO the screen appends.
#pragma once
#include <cstdint>
#include <vector>

namespace data {
struct QsoRecord;
}  // namespace data

namespace contest {

// The contest screen's index of the log by station, so that the duplicate
// check reads only the records of the station being entered instead of
// the whole log. The screen builds it in the pass of its start recount and
// extends it with every QSO it appends; nothing else changes the log while
// the screen runs. It stands for exactly `Records` records: a log of any
// other length was changed behind the screen's back and is read whole.
//
// Each record's key hash goes to a bucket; the records of a bucket form a
// chain from its newest record back to its oldest, so that adding a record
// costs the same at any log length. The few records of another key in a
// chain are passed over by their hash, and those of another key with the
// same hash by their key when they are read. A record's hash and link sit
// side by side: a step along a chain touches one place in memory.
struct CallIndexValues {
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr uint32_t kRecordsPerBucket = 8;  // planned; buckets double when chains grow to twice that
  struct Link {
    uint32_t Hash = 0;        // of the record's station key (callinfo::StationKeyHash)
    uint32_t Earlier = kNone; // the record before it in its bucket, kNone at the chain's end
  };
  bool Enabled = true;            // off: every check reads the whole log (to compare both ways)
  bool Built = false;             // the index, and the screen's state counts, stand for Records records
  uint32_t Records = 0;           // records of the log the index holds
  uint32_t Chained = 0;           // records chained so far by a rebuild in blocks
  std::vector<Link> Links;        // per record, in file order
  std::vector<uint32_t> Newest;   // per bucket (hash & size - 1, a power of two): its newest record, or kNone
};

// The index the screen keeps (Exchange.Index). A rebuild: ClearCallIndex (with room for `expected`
// records), IndexCall for every record in file order, FinishCallIndex with
// the number of records.
void ClearCallIndex(uint32_t expected = 0);
void IndexCall(uint32_t position, const uint8_t* storedCall);  // the Call field as stored
void FinishCallIndex(uint32_t records);
// The same rebuild shared out in blocks: after ClearCallIndex,
// SizeCallIndex with the number of records, HashCalls for every block (the
// blocks may be hashed on several threads at once, each block into hashes
// of its own), ChainCalls with those hashes for the blocks in file order,
// then FinishChainedCallIndex. The index ends exactly as the rebuild
// record by record leaves it.
void SizeCallIndex(uint32_t records);
void HashCalls(uint32_t n, const uint8_t* records, uint32_t* hashes);  // n stored records' key hashes
void ChainCalls(uint32_t first, uint32_t n, const uint32_t* hashes);   // the n records from position `first`
void FinishChainedCallIndex(uint32_t records);
// True when the index is on and stands for a log of `records` records.
bool CallIndexHolds(uint32_t records);
// Adds the record just appended at position Records.
void AddToCallIndex(const data::QsoRecord& appended);

// The records the index names for a station key's hash, in file order;
// records of another key with the same hash among them.
std::vector<uint32_t> CallIndexPositions(uint32_t hash);

}  // namespace contest
