// A pass over a file of fixed-size records whose work per record is heavier
// than reading it: a few helper threads read and work the blocks side by
// side, and the calling thread takes each worked block in file order. The
// reads are made with pread at their own offsets, so reading on several
// threads at once changes nothing but the time; while a fault hook watches
// the file operations, the calling thread makes every read itself, in the
// order a plain pass would make it, so the hook sees what it always saw.
// Writes belong to the takes, on the calling thread. The helpers are the
// program's parked threads (kit/worker_pool.h): every one has left the
// pass before it returns or raises, so nothing of it outlives the call.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "kit/files.h"

namespace kit {

// How a pass shares its blocks out.
struct BlockPlan {
  uint32_t RecordsPerBlock = 1;  // every block but the last holds this many
  unsigned Helpers = 0;          // threads besides the caller; 0: the pass runs on the caller alone
  unsigned Slots = 1;            // blocks under way at once
  // False: the take is handed no bytes (null), so a block's buffer serves
  // the next read as soon as its work is done, and more blocks can be
  // under way than there are buffers (one per thread).
  bool TakeReadsBytes = true;
};

// The plan for `count` records in blocks of `recordsPerBlock`: helpers
// only for a log of at least `minRecordsForHelpers` records, at most
// `maxHelpers` and never more than the machine has processors to spare.
BlockPlan PlanBlocks(uint32_t count, uint32_t recordsPerBlock, unsigned maxHelpers, uint32_t minRecordsForHelpers,
                     bool takeReadsBytes = true);

// A block's slot, its first record and its number of records, its bytes.
using BlockWork = std::function<void(unsigned slot, uint32_t first, uint32_t n, uint8_t* bytes)>;

// Reads the first `count` records of f by the plan (a failing read stops
// the program with the run-time error naming `place`). work runs once per
// block, on a helper or the caller, after the block's read on the same
// thread, and may change the block's bytes; take then runs on the caller for block after block in
// file order, each after its work, before its slot holds another block.
// A slot's work and take never overlap, so state kept per slot needs no
// lock. When a read fails, the blocks before it are taken first, then its
// error is raised; an exception of a work is raised at its block's take.
void RunBlockPipeline(RecordFile& f, uint32_t count, std::string_view place, const BlockPlan& plan,
                      const BlockWork& work, const BlockWork& take);

}  // namespace kit
