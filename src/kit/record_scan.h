// Going through a file of fixed-size records as stored bytes: read in
// large blocks into one buffer that lives as long as the scan, every record
// handed over where it lies in that buffer. A whole-log operation that needs
// a few fields of each record then costs one read of the file and the bytes
// it looks at, not a decoded copy of every field.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "kit/files.h"

namespace kit {

// Bytes read at a time: large enough that the calls cost nothing beside
// the copy, small enough to stay in the cache while the block is used.
constexpr size_t kScanBlockBytes = 256 * 1024;

// Calls visit(first, n, bytes) for consecutive blocks of the first `count`
// records of f, `bytes` holding n records from position `first`. A failing
// read stops the program with the run-time error naming `place`.
template <class VisitBlock>
void ScanRecordBlocks(RecordFile& f, uint32_t count, std::string_view place, VisitBlock&& visit) {
  if (count == 0 || f.recordSize <= 0) return;
  const uint32_t perBlock = uint32_t(std::max<size_t>(1, kScanBlockBytes / size_t(f.recordSize)));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(perBlock) * size_t(f.recordSize)]);
  for (uint32_t first = 0; first < count;) {
    const uint32_t n = std::min(perBlock, count - first);
    ReadRecords(f, first, n, buffer.get(), place);
    visit(first, n, static_cast<const uint8_t*>(buffer.get()));
    first += n;
  }
}

// The same record by record: visit(position, bytes of that record).
template <class Visit>
void ScanRecordBytes(RecordFile& f, uint32_t count, std::string_view place, Visit&& visit) {
  const size_t size = size_t(f.recordSize);
  ScanRecordBlocks(f, count, place, [&](uint32_t first, uint32_t n, const uint8_t* bytes) {
    for (uint32_t i = 0; i < n; ++i) visit(first + i, bytes + size_t(i) * size);
  });
}

}  // namespace kit
