// The call index: hash chains of the log's records in buckets, built from
// the stored call bytes in the screen's start pass and extended record by
// record as the screen appends.
#include "contest/call_index.h"

#include <algorithm>
#include <bit>
#include <string>

#include "callinfo/callinfo_file.h"
#include "contest/exchange_entry.h"
#include "data/qso_record.h"

namespace contest {

namespace qso_field = data::qso_field;
using data::QsoRecord;

namespace {

using Link = CallIndexValues::Link;

// Chains the record at `position` into its bucket.
void Chain(CallIndexValues& ix, uint32_t position) {
  Link& link = ix.Links[position];
  uint32_t& newest = ix.Newest[link.Hash & (ix.Newest.size() - 1)];
  link.Earlier = newest;
  newest = position;
}

// Buckets for `records` records: a power of two.
size_t BucketsFor(size_t records) {
  return std::bit_ceil(std::max<size_t>(1024, records / CallIndexValues::kRecordsPerBucket + 1));
}

// The buckets a rebuild grows to for `records` records, from the number
// planned by ClearCallIndex.
size_t BucketsForRebuild(size_t planned, size_t records) {
  size_t buckets = planned;
  while (records > 2 * CallIndexValues::kRecordsPerBucket * buckets) buckets = BucketsFor(records * 2);
  return buckets;
}

// The record at the end of the index, given by its hash.
void Append(CallIndexValues& ix, uint32_t hash) {
  const uint32_t position = uint32_t(ix.Links.size());
  ix.Links.push_back({hash, CallIndexValues::kNone});
  if (ix.Links.size() > 2 * CallIndexValues::kRecordsPerBucket * ix.Newest.size()) {
    // Chains twice as long as planned: the buckets again, for twice the records.
    ix.Newest.assign(BucketsFor(ix.Links.size() * 2), CallIndexValues::kNone);
    for (uint32_t q = 0; q <= position; ++q) Chain(ix, q);
  } else {
    Chain(ix, position);
  }
}

}  // namespace

void ClearCallIndex(uint32_t expected) {
  auto& ix = Exchange.Index;
  ix.Built = false;
  ix.Records = 0;
  ix.Chained = 0;
  ix.Links.clear();
  ix.Links.reserve(expected);
  ix.Newest.assign(BucketsFor(expected), CallIndexValues::kNone);
}

void IndexCall(uint32_t position, const uint8_t* storedCall) {
  auto& ix = Exchange.Index;
  if (position != ix.Links.size()) return;  // records come in file order, each once
  static_assert(qso_field::kCall.offset + 17 <= qso_field::kSize &&
                qso_field::kCall.capacity == data::callinfo_field::kCall.capacity);
  // Only the hash here: the records are chained into their buckets once
  // the pass is through, in a loop that has many of them under way at once.
  ix.Links.push_back({callinfo::StoredCallKeyHash(storedCall + qso_field::kCall.offset), CallIndexValues::kNone});
}

void FinishCallIndex(uint32_t records) {
  auto& ix = Exchange.Index;
  // The buckets Append would have grown to, and each record of the pass
  // chained in file order, the bucket of one a few records ahead fetched
  // while this one is chained.
  const size_t buckets = BucketsForRebuild(ix.Newest.size(), ix.Links.size());
  ix.Newest.assign(buckets, CallIndexValues::kNone);
  const size_t mask = buckets - 1;
  constexpr size_t kAhead = 16;
  const size_t n = ix.Links.size();
  for (size_t q = 0; q < n; ++q) {
    if (q + kAhead < n) __builtin_prefetch(&ix.Newest[ix.Links[q + kAhead].Hash & mask], 1);
    Chain(ix, uint32_t(q));
  }
  ix.Records = records;
  ix.Built = records == ix.Links.size();
}

void SizeCallIndex(uint32_t records) {
  auto& ix = Exchange.Index;
  // The links are appended as the blocks are chained, each written once.
  ix.Links.clear();
  ix.Links.reserve(records);
  ix.Newest.assign(BucketsForRebuild(ix.Newest.size(), records), CallIndexValues::kNone);
  ix.Chained = 0;
}

void HashCalls(uint32_t n, const uint8_t* records, uint32_t* hashes) {
  for (uint32_t i = 0; i < n; ++i, records += qso_field::kSize)
    hashes[i] = callinfo::StoredCallKeyHash(records + qso_field::kCall.offset);
}

void ChainCalls(uint32_t first, uint32_t n, const uint32_t* hashes) {
  auto& ix = Exchange.Index;
  if (first != ix.Chained || first != ix.Links.size()) return;  // blocks come in file order, each once
  const size_t mask = ix.Newest.size() - 1;
  uint32_t* const newest = ix.Newest.data();
  // The hashes were written on the helper that hashed the block: fetched
  // well ahead, a line at a time, so that the chaining does not wait for
  // each line to come over; the bucket of a record a few ahead is fetched
  // while this one is chained.
  constexpr uint32_t kAhead = 16, kHashesAhead = 256, kLine = 64 / sizeof *hashes;
  for (uint32_t i = 0; i < n; ++i) {
    if (i % kLine == 0 && i + kHashesAhead < n) __builtin_prefetch(hashes + i + kHashesAhead);
    if (i + kAhead < n) __builtin_prefetch(&newest[hashes[i + kAhead] & mask], 1);
    uint32_t& head = newest[hashes[i] & mask];
    ix.Links.push_back({hashes[i], head});
    head = first + i;
  }
  ix.Chained = first + n;
}

void FinishChainedCallIndex(uint32_t records) {
  auto& ix = Exchange.Index;
  ix.Records = records;
  ix.Built = records == ix.Links.size() && ix.Chained == records;
}

bool CallIndexHolds(uint32_t records) {
  const auto& ix = Exchange.Index;
  return ix.Enabled && ix.Built && ix.Records == records;
}

void AddToCallIndex(const QsoRecord& appended) {
  auto& ix = Exchange.Index;
  const std::string call = appended.Call.Str();
  Append(ix, callinfo::StationKeyHash(callinfo::CallKeyView(call)));
  ++ix.Records;
}

std::vector<uint32_t> CallIndexPositions(uint32_t hash) {
  // Newest first along the chain, handed back oldest first.
  const auto& ix = Exchange.Index;
  std::vector<uint32_t> positions;
  for (uint32_t q = ix.Newest[hash & (ix.Newest.size() - 1)]; q != CallIndexValues::kNone; q = ix.Links[q].Earlier)
    if (ix.Links[q].Hash == hash) positions.push_back(q);
  std::reverse(positions.begin(), positions.end());
  return positions;
}

}  // namespace contest
