// Giving freed memory back: what the allocator keeps after a burst of
// buffers freed in the middle of the heap, and that the release returns it.
#include "support/test_support.h"

#include <cstring>
#include <memory>
#include <vector>

#include "kit/memory.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = false;  // the sanitizer's allocator quarantines what is freed
#else
constexpr bool kOwnAllocator = true;
#endif

constexpr size_t kMiB = 1024 * 1024;

// Eight megabytes in blocks below the size the allocator maps on its own,
// each followed by a small block that stays: freed, they lie between live
// blocks, where no shrinking of the heap's end can take them back.
TEST(ReleaseFreedMemory, GivesBackBuffersFreedInTheMiddleOfTheHeap) {
  if (!kOwnAllocator) GTEST_SKIP() << "built with AddressSanitizer: its allocator keeps freed memory by design";
  std::vector<std::unique_ptr<char[]>> buffers, pins;
  for (int i = 0; i < 128; ++i) {
    buffers.emplace_back(new char[64 * 1024]);
    std::memset(buffers.back().get(), i + 1, 64 * 1024);  // resident
    pins.emplace_back(new char[64]);
  }
  buffers.clear();
  const size_t held = kit::ResidentBytes();
  ASSERT_GT(held, 0u) << "the resident size cannot be read";
  kit::ReleaseFreedMemory();
  const size_t after = kit::ResidentBytes();
  EXPECT_GT(held, after + 6 * kMiB) << "held " << held << " bytes, after the release " << after;
}

TEST(ReleaseFreedMemory, ResidentBytesGrowWithMemoryInUse) {
  const size_t before = kit::ResidentBytes();
  std::unique_ptr<char[]> block(new char[16 * kMiB]);
  std::memset(block.get(), 1, 16 * kMiB);
  EXPECT_GE(kit::ResidentBytes(), before + 15 * kMiB);
}

// A mapped buffer has its pages in place from the start, and they leave
// with it, also when it is replaced by another one.
TEST(MappedBytes, PagesComeWithTheBufferAndGoWithIt) {
  const size_t before = kit::ResidentBytes();
  ASSERT_GT(before, 0u) << "the resident size cannot be read";
  kit::MappedBytes a(8 * kMiB);
  ASSERT_NE(a.data(), nullptr);
  EXPECT_EQ(a.size(), 8 * kMiB);
  EXPECT_GE(kit::ResidentBytes(), before + 7 * kMiB);  // in place without a write
  a.data()[a.size() - 1] = 'x';
  kit::MappedBytes b = std::move(a);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b.data()[b.size() - 1], 'x');
  b = kit::MappedBytes(kMiB);
  EXPECT_LT(kit::ResidentBytes(), before + 3 * kMiB);
}

}  // namespace
