// The allocator's trim, buffers mapped apart from the heap, and the
// system's count of resident pages.
#include "kit/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

namespace kit {

void ReleaseFreedMemory() { ::malloc_trim(0); }

bool MakePagesPresent(void* from, void* to) {
  constexpr uintptr_t kPage = 4096;
  // Rounds the start up and the end down, so a page only partly in the range is left out: 0x1001
  // to 0x3fff becomes 0x2000 to 0x3000, one page.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(from) + kPage - 1) & ~(kPage - 1);
  const uintptr_t b = reinterpret_cast<uintptr_t>(to) & ~(kPage - 1);
  if (a >= b) return true;
#ifdef MADV_POPULATE_WRITE
  // On false, LargeArray writes a byte to each page of the slice instead.
  return ::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE) == 0;
#else
  return false;
#endif
}

MappedBytes::MappedBytes(size_t size) : size_(size) {
  // mmap refuses a length of zero; data_ stays null and the destructor then unmaps nothing.
  if (size == 0) return;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
}

MappedBytes::~MappedBytes() {
  if (data_) ::munmap(data_, size_);
}

MappedBytes& MappedBytes::operator=(MappedBytes&& o) noexcept {
  if (this != &o) {
    if (data_) ::munmap(data_, size_);
    // Leaves o empty, so its destructor does not unmap the pages now held here.
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

size_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  // Both fields count pages, hence the page size below.
  const bool ok = std::fscanf(f, "%lu %lu", &size, &resident) == 2;
  std::fclose(f);
  return ok ? size_t(resident) * size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace kit
