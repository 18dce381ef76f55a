// The per-directory lock, held on a descriptor of "." with flock.
#include "kit/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kit {
namespace {
int gLockFd = -1;  // descriptor of the locked directory, -1 while not held
}

bool TakeDirectoryLock() {
  if (gLockFd >= 0) return true;
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // nothing to lock on; the program's own opens will report
  if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
    int err = errno;
    ::close(fd);
    // Only a lock that another copy holds refuses the start; a file system
    // that cannot lock at all (some network shares) must not keep the
    // operator from his log.
    return err != EWOULDBLOCK;
  }
  gLockFd = fd;
  return true;
}

void ReleaseDirectoryLock() {
  if (gLockFd >= 0) ::close(gLockFd);
  gLockFd = -1;
}

}  // namespace kit
