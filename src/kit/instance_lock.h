// One program per working directory: two copies appending to one log file
// would interleave their records, so a second start is refused before it
// touches any file.
#pragma once

namespace kit {

// Takes the lock of the current directory for the life of the process.
// The lock is the kernel's (flock on the directory itself), so it vanishes
// with a killed process and no stale lock file can refuse the next start.
// Returns false when another process holds it.
bool TakeDirectoryLock();

// Lets go of the lock (tests).
void ReleaseDirectoryLock();

}  // namespace kit
