// Giving memory back to the system once a whole-log operation is over.
// The allocator keeps what an operation freed for the next allocations, so
// the megabytes of buffers one operation used would stay with the program
// for the rest of the session, on top of the next operation's own.
#pragma once
#include <cstddef>

namespace kit {

// Hands every free page of the heap back to the system. Costs a walk over
// the heap (well under a millisecond for the heap of a session), so it is
// called when an operation has ended, not on the way of a QSO.
void ReleaseFreedMemory();

// A buffer of a megabyte or more that an operation writes through once:
// mapped for it alone with all its pages faulted in by one call (a fault
// per page costs several times as much), and given back whole to the
// system when it goes, whatever the allocator would keep.
class MappedBytes {
 public:
  MappedBytes() = default;
  explicit MappedBytes(size_t size);
  ~MappedBytes();
  MappedBytes(MappedBytes&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr, o.size_ = 0; }
  MappedBytes& operator=(MappedBytes&& o) noexcept;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;

  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

// Makes the whole pages inside [from, to) present and writable without
// changing a byte, so that whoever writes there next takes no page fault.
// Only advice: false where the kernel does not take it, and the faults
// are then left to the writer.
bool MakePagesPresent(void* from, void* to);

// The program's resident memory in bytes as the system counts it; 0 when
// it cannot be read.
size_t ResidentBytes();

}  // namespace kit
