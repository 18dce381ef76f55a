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

// The program's resident memory in bytes as the system counts it; 0 when
// it cannot be read.
size_t ResidentBytes();

}  // namespace kit
