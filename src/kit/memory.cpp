// The allocator's trim and the system's count of resident pages.
#include "kit/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace kit {

void ReleaseFreedMemory() { ::malloc_trim(0); }

size_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const bool ok = std::fscanf(f, "%lu %lu", &size, &resident) == 2;
  std::fclose(f);
  return ok ? size_t(resident) * size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace kit
