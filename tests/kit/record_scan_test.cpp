// Scans of record files in blocks: every record handed over as stored and
// in file order, also when a scan runs inside another one's visit, and
// after a scan that stopped on a failing read.
#include "support/test_support.h"

#include <cstdint>
#include <string>
#include <vector>

#include "kit/files.h"
#include "kit/record_scan.h"

using namespace testing_support;

namespace {

// Records whose every byte tells file, position and offset apart, so a
// record read into the wrong place or overwritten shows.
std::string Records(uint32_t count, int size, uint8_t salt) {
  std::string bytes;
  for (uint32_t p = 0; p < count; ++p)
    for (int i = 0; i < size; ++i) bytes += char(uint8_t(p * 31u + uint32_t(i) * 7u + salt));
  return bytes;
}

// What a scan saw: every record's bytes in the order handed over, and the
// positions.
struct Seen {
  std::string bytes;
  std::vector<uint32_t> positions;
};

Seen ScanAll(kit::RecordFile& f, uint32_t count) {
  Seen seen;
  kit::ScanRecordBytes(f, count, "Lesen", [&](uint32_t p, const uint8_t* record) {
    seen.positions.push_back(p);
    seen.bytes.append(reinterpret_cast<const char*>(record), size_t(f.recordSize));
  });
  return seen;
}

std::vector<uint32_t> Positions(uint32_t count) {
  std::vector<uint32_t> v;
  for (uint32_t p = 0; p < count; ++p) v.push_back(p);
  return v;
}

}  // namespace

class RecordScanTest : public ProgramTest {};

// Counts around the block size of records of several sizes, one record
// larger than a block among them.
TEST_F(RecordScanTest, EveryRecordIsHandedOverAsStoredInFileOrder) {
  struct Case {
    int size;
    uint32_t count;
  };
  const uint32_t per71 = uint32_t(kit::kScanBlockBytes / 71);
  const Case cases[] = {{71, 1},         {71, per71 - 1}, {71, per71},     {71, per71 + 1}, {71, 3 * per71 + 5},
                        {54, 20000},     {1, 300000},     {300000, 3},     {71, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.count));
    const std::string bytes = Records(c.count, c.size, 3);
    WriteFile("scan.dat", bytes);
    kit::RecordFile f;
    kit::OpenRecordFile(f, "scan.dat", c.size);
    const Seen seen = ScanAll(f, c.count);
    kit::CloseRecordFile(f);
    EXPECT_EQ(seen.positions, Positions(c.count));
    EXPECT_TRUE(seen.bytes == bytes);
  }
}

// A scan begun inside another one's visit does not read into the block the
// outer scan is still handing over (which a buffer shared by the scans
// would).
TEST_F(RecordScanTest, AScanInsideAScanLeavesTheOuterBlockAsItWas) {
  const uint32_t outerCount = uint32_t(2 * kit::kScanBlockBytes / 71 + 10);
  const std::string outerBytes = Records(outerCount, 71, 1), innerBytes = Records(5000, 71, 2);
  WriteFile("outer.dat", outerBytes);
  WriteFile("inner.dat", innerBytes);
  kit::RecordFile outer, inner;
  kit::OpenRecordFile(outer, "outer.dat", 71);
  kit::OpenRecordFile(inner, "inner.dat", 71);
  std::string outerSeen;
  int innerScans = 0;
  kit::ScanRecordBlocks(outer, outerCount, "Lesen", [&](uint32_t, uint32_t n, const uint8_t* block) {
    const Seen nested = ScanAll(inner, 5000);
    innerScans += nested.bytes == innerBytes;
    outerSeen.append(reinterpret_cast<const char*>(block), size_t(n) * 71);
  });
  kit::CloseRecordFile(outer);
  kit::CloseRecordFile(inner);
  EXPECT_EQ(innerScans, 3);
  EXPECT_TRUE(outerSeen == outerBytes);
}

// A read that fails ends the scan with the run-time error; the scans after
// it see their files whole.
TEST_F(RecordScanTest, AScanAfterAFailedOneSeesItsFileWhole) {
  const uint32_t count = uint32_t(3 * kit::kScanBlockBytes / 71);
  const std::string bytes = Records(count, 71, 5);
  WriteFile("scan.dat", bytes);
  kit::RecordFile f;
  kit::OpenRecordFile(f, "scan.dat", 71);
  int reads = 0;
  kit::SetFaultHook([&reads](std::string_view op, const std::string&) { return op == "read" && ++reads == 2 ? EIO : 0; });
  int code = 0;
  try {
    ScanAll(f, count);
  } catch (const kit::RuntimeErrorExit& e) {
    code = e.code;
  }
  kit::SetFaultHook(nullptr);
  EXPECT_EQ(code, 30);
  // Once more on its own, and once inside the visit of another scan.
  EXPECT_TRUE(ScanAll(f, count).bytes == bytes);
  std::string nestedBytes;
  kit::ScanRecordBlocks(f, 1, "Lesen", [&](uint32_t, uint32_t, const uint8_t*) { nestedBytes = ScanAll(f, count).bytes; });
  EXPECT_TRUE(nestedBytes == bytes);
  kit::CloseRecordFile(f);
}
