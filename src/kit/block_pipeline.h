// A pass over a file of fixed-size records whose work per record is heavier
// than reading it: the calling thread reads block after block in file
// order, a few helper threads work the blocks as they arrive, and the
// calling thread takes each worked block in file order again. Every file
// operation stays on the calling thread and in the order a plain pass
// would make it, so a fault hook sees what it always saw; the helpers only
// compute on the bytes they are handed. The helpers are joined before the
// pass returns or raises, so nothing of it outlives the call.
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
  unsigned Slots = 1;            // blocks under way at once, each in a buffer of its own
};

// The plan for `count` records in blocks of `recordsPerBlock`: helpers
// only for a log of at least `minRecordsForHelpers` records, at most
// `maxHelpers` and never more than the machine has processors to spare.
BlockPlan PlanBlocks(uint32_t count, uint32_t recordsPerBlock, unsigned maxHelpers, uint32_t minRecordsForHelpers);

// A block's slot, its first record and its number of records, its bytes.
using BlockWork = std::function<void(unsigned slot, uint32_t first, uint32_t n, uint8_t* bytes)>;

// Reads the first `count` records of f by the plan (a failing read stops
// the program with the run-time error naming `place`). work runs once per
// block, on a helper (on the caller without helpers), and may change the
// block's bytes; take then runs on the caller for block after block in
// file order, each after its work, before its slot holds another block.
// A slot's work and take never overlap, so state kept per slot needs no
// lock. When a read fails, the blocks before it are taken first, then its
// error is raised; an exception of a work is raised at its block's take.
void RunBlockPipeline(RecordFile& f, uint32_t count, std::string_view place, const BlockPlan& plan,
                      const BlockWork& work, const BlockWork& take);

}  // namespace kit
