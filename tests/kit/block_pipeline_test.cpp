// The block pipeline against a plain pass over the same file: every block
// worked once and taken in file order with the bytes its work left, every
// file operation on the calling thread in the order a plain pass makes
// them, and a failing read or work ending the pass as a plain pass ends.
#include "support/test_support.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kit/block_pipeline.h"
#include "kit/files.h"

using namespace testing_support;

namespace {

constexpr int kSize = 5;  // bytes per record: a little-endian number and its low byte again

std::string NumberedRecords(uint32_t count) {
  std::string bytes(size_t(count) * kSize, '\0');
  for (uint32_t q = 0; q < count; ++q) {
    std::memcpy(&bytes[size_t(q) * kSize], &q, 4);
    bytes[size_t(q) * kSize + 4] = char(q & 0xFF);
  }
  return bytes;
}

// What a pass saw: per take, its first record and what its bytes said.
struct Seen {
  std::vector<uint32_t> takenFirst;
  std::vector<uint32_t> takenCount;
  size_t badRecords = 0;  // records whose bytes were not their number, marked by their work
  std::vector<int> workSlotsBusy;
};

class BlockPipelineTest : public ProgramTest {
 protected:
  kit::RecordFile OpenRecords(uint32_t count) {
    WriteFile("RECORDS.DAT", NumberedRecords(count));
    kit::RecordFile f;
    kit::OpenRecordFile(f, "RECORDS.DAT", kSize);
    return f;
  }
};

// Each work checks its records and marks them (the fifth byte becomes the
// low byte of the block's first record, plus one); each take checks that it
// sees exactly the marks its own work left, in file order.
Seen RunCounted(kit::RecordFile& f, uint32_t count, const kit::BlockPlan& plan) {
  Seen seen;
  std::vector<uint32_t> slotFirst(plan.Slots, ~0u);
  std::vector<size_t> bad(plan.Slots, 0);
  kit::RunBlockPipeline(
      f, count, "Lesen", plan,
      [&](unsigned slot, uint32_t first, uint32_t n, uint8_t* bytes) {
        size_t wrong = 0;
        for (uint32_t i = 0; i < n; ++i) {
          uint32_t number;
          std::memcpy(&number, bytes + size_t(i) * kSize, 4);
          wrong += number != first + i || bytes[size_t(i) * kSize + 4] != uint8_t(number & 0xFF);
          bytes[size_t(i) * kSize + 4] = uint8_t(first + 1);
        }
        slotFirst[slot] = first;
        bad[slot] = wrong;
      },
      [&](unsigned slot, uint32_t first, uint32_t n, uint8_t* bytes) {
        seen.takenFirst.push_back(first);
        seen.takenCount.push_back(n);
        seen.badRecords += bad[slot] + (slotFirst[slot] != first);
        for (uint32_t i = 0; i < n; ++i) seen.badRecords += bytes[size_t(i) * kSize + 4] != uint8_t(first + 1);
      });
  return seen;
}

}  // namespace

TEST_F(BlockPipelineTest, EveryBlockIsWorkedOnceAndTakenInFileOrder) {
  struct Case {
    uint32_t count, perBlock;
    unsigned helpers, slots;
  };
  const Case cases[] = {
      {0, 7, 3, 8},       {1, 7, 3, 8},      {7, 7, 3, 8},       {8, 7, 3, 8},    {1000, 1, 3, 8},
      {10007, 1000, 0, 1}, {10007, 1000, 1, 2}, {10007, 1000, 3, 8}, {10007, 64, 6, 3}, {65536, 4096, 4, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " records, " + std::to_string(c.perBlock) + " a block, " +
                 std::to_string(c.helpers) + " helpers, " + std::to_string(c.slots) + " slots");
    kit::RecordFile f = OpenRecords(c.count);
    const Seen seen = RunCounted(f, c.count, {c.perBlock, c.helpers, c.slots});
    kit::CloseRecordFile(f);
    std::vector<uint32_t> firsts, counts;
    for (uint32_t first = 0; first < c.count; first += c.perBlock) {
      firsts.push_back(first);
      counts.push_back(std::min(c.perBlock, c.count - first));
    }
    EXPECT_EQ(seen.takenFirst, firsts);
    EXPECT_EQ(seen.takenCount, counts);
    EXPECT_EQ(seen.badRecords, 0u);
  }
}

namespace {

// What a pass over 100 records in blocks of ten that stops on a run-time
// error took and raised.
struct FailedPass {
  std::vector<uint32_t> taken;  // the first record of each block taken
  int code = -1;
  std::string place;
};

FailedPass PassOfAHundredRecords(kit::RecordFile& f, unsigned helpers) {
  FailedPass pass;
  try {
    kit::RunBlockPipeline(
        f, 100, "Lesen aus RECORDS.DAT", {10, helpers, helpers ? 2 * helpers + 2 : 1},
        [](unsigned, uint32_t, uint32_t, uint8_t*) {},
        [&](unsigned, uint32_t first, uint32_t, uint8_t*) { pass.taken.push_back(first); });
  } catch (const kit::RuntimeErrorExit& e) {
    pass.code = e.code;
    pass.place = e.place;
  }
  return pass;
}

}  // namespace

// The reads are made by the calling thread alone and in file order, so a
// fault hook counts what it counted in a plain pass; when the fifth read
// fails, the four blocks before it are taken and none after, and the pass
// ends with the read's run-time error.
TEST_F(BlockPipelineTest, AFailingReadEndsThePassAfterTheBlocksBeforeIt) {
  for (const unsigned helpers : {0u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(helpers) + " helpers");
    kit::RecordFile f = OpenRecords(100);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<bool> onCaller;
    int reads = 0;
    kit::SetFaultHook([&](std::string_view op, const std::string&) {
      onCaller.push_back(std::this_thread::get_id() == caller);
      return op == "read" && ++reads == 5 ? EIO : 0;
    });
    const FailedPass pass = PassOfAHundredRecords(f, helpers);
    kit::SetFaultHook(nullptr);
    kit::CloseRecordFile(f);
    EXPECT_EQ(reads, 5);
    EXPECT_EQ(pass.taken, (std::vector<uint32_t>{0, 10, 20, 30}));
    EXPECT_GT(pass.code, 0);
    EXPECT_EQ(pass.place, "Lesen aus RECORDS.DAT");
    EXPECT_EQ(std::count(onCaller.begin(), onCaller.end(), false), 0);
  }
}

// Without a fault hook the helpers read their blocks themselves, several
// at once; a read that fails there (the file ends inside block 5) is still
// raised at its block's turn, after the blocks before it were taken in
// file order, with the error and the place a plain pass gives.
TEST_F(BlockPipelineTest, AReadFailingOnAHelperIsRaisedAtItsBlocksTurn) {
  int plainCode = -1;
  for (const unsigned helpers : {0u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(helpers) + " helpers");
    kit::RecordFile f = OpenRecords(55);  // the pass asks for 100
    const FailedPass pass = PassOfAHundredRecords(f, helpers);
    kit::CloseRecordFile(f);
    EXPECT_EQ(pass.taken, (std::vector<uint32_t>{0, 10, 20, 30, 40}));
    EXPECT_GT(pass.code, 0);
    if (helpers == 0) plainCode = pass.code;
    EXPECT_EQ(pass.code, plainCode);
    EXPECT_EQ(pass.place, "Lesen aus RECORDS.DAT");
  }
}

// An exception of a work (a helper's) comes out of the pass at its block's
// turn: the blocks before it are taken, it and those after are not.
TEST_F(BlockPipelineTest, AFailingWorkIsRaisedAtItsBlocksTurn) {
  for (const unsigned helpers : {0u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(helpers) + " helpers");
    kit::RecordFile f = OpenRecords(100);
    std::vector<uint32_t> taken;
    bool raised = false;
    try {
      kit::RunBlockPipeline(
          f, 100, "Lesen", {10, helpers, helpers ? 2 * helpers + 2 : 1},
          [](unsigned, uint32_t first, uint32_t, uint8_t*) {
            if (first == 60) throw std::runtime_error("block 6");
          },
          [&](unsigned, uint32_t first, uint32_t, uint8_t*) { taken.push_back(first); });
    } catch (const std::runtime_error& e) {
      raised = std::string(e.what()) == "block 6";
    }
    kit::CloseRecordFile(f);
    EXPECT_TRUE(raised);
    EXPECT_EQ(taken, (std::vector<uint32_t>{0, 10, 20, 30, 40, 50}));
  }
}

// A take that reads no bytes: the blocks share one buffer per thread, more
// blocks are under way than there are buffers, and every work still sees
// exactly its own records, read by a helper or, under a fault hook, by the
// caller in file order; each take is handed no bytes.
TEST_F(BlockPipelineTest, BlocksSharingBuffersSeeTheirOwnRecords) {
  for (const bool watched : {false, true}) {
    for (const unsigned helpers : {1u, 3u, 7u}) {
      SCOPED_TRACE(std::to_string(helpers) + " helpers" + (watched ? ", a fault hook set" : ""));
      const uint32_t count = 10007, per = 64;
      kit::RecordFile f = OpenRecords(count);
      int reads = 0;
      if (watched)
        kit::SetFaultHook([&](std::string_view op, const std::string&) {
          reads += op == "read";
          return 0;
        });
      kit::BlockPlan plan{per, helpers, 2 * helpers + 2};
      plan.TakeReadsBytes = false;
      std::vector<size_t> wrong(plan.Slots, 0);
      std::vector<uint32_t> slotFirst(plan.Slots, ~0u), taken;
      size_t bad = 0, handedBytes = 0;
      kit::RunBlockPipeline(
          f, count, "Lesen", plan,
          [&](unsigned slot, uint32_t first, uint32_t n, uint8_t* bytes) {
            size_t w = 0;
            for (uint32_t i = 0; i < n; ++i) {
              uint32_t number;
              std::memcpy(&number, bytes + size_t(i) * kSize, 4);
              w += number != first + i;
            }
            wrong[slot] = w;
            slotFirst[slot] = first;
          },
          [&](unsigned slot, uint32_t first, uint32_t, uint8_t* bytes) {
            bad += wrong[slot] + (slotFirst[slot] != first);
            handedBytes += bytes != nullptr;
            taken.push_back(first);
          });
      kit::SetFaultHook(nullptr);
      kit::CloseRecordFile(f);
      std::vector<uint32_t> firsts;
      for (uint32_t first = 0; first < count; first += per) firsts.push_back(first);
      EXPECT_EQ(taken, firsts);
      EXPECT_EQ(bad, 0u);
      EXPECT_EQ(handedBytes, 0u);
      if (watched) EXPECT_EQ(reads, int(firsts.size()));
    }
  }
}

TEST(BlockPlan, HelpersOnlyForALargeLogAndNeverMoreThanItsBlocks) {
  EXPECT_EQ(kit::PlanBlocks(1000, 100, 0, 0).Helpers, 0u);
  EXPECT_EQ(kit::PlanBlocks(1000, 100, 4, 5000).Helpers, 0u);  // too short
  const kit::BlockPlan one = kit::PlanBlocks(100, 100, 4, 0);  // a single block
  EXPECT_EQ(one.Helpers, 0u);
  EXPECT_EQ(one.Slots, 1u);
  if (std::thread::hardware_concurrency() > 2) {
    const kit::BlockPlan two = kit::PlanBlocks(150, 100, 4, 0);
    EXPECT_EQ(two.Helpers, 1u);
    EXPECT_EQ(two.Slots, 2u);  // never more slots than blocks
    const kit::BlockPlan many = kit::PlanBlocks(100000, 100, 2, 0);
    EXPECT_EQ(many.Helpers, 2u);
    EXPECT_EQ(many.Slots, 4u);  // a block for each helper, one to take and one queued
  }
}
