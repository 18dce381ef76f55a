// The directory lock on a file system that cannot lock: the program starts
// all the same, and only a lock that another copy holds refuses it. The
// failing lock comes from a seccomp filter in a child process, which makes
// every flock call fail with the error such a file system gives.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "kit/instance_lock.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// In a child: flock fails with err from now on. False when the kernel
// refuses the filter.
bool MakeFlockFail(int err) {
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Exit code of a child that takes the lock with flock failing with err:
// 0 let in, 1 refused, 2 no filter possible.
int StartWithFlockFailing(int err) {
  pid_t pid = fork();
  if (pid == 0) {
    kit::ReleaseDirectoryLock();
    if (!MakeFlockFail(err)) _exit(2);
    _exit(kit::TakeDirectoryLock() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstanceLockFaultTest : public ProgramTest {};

TEST_F(InstanceLockFaultTest, AFileSystemWithoutLocksDoesNotRefuseTheStart) {
  struct Case {
    int err;
    int exitCode;
  };
  // ENOLCK and EINVAL: a file system that cannot lock; EWOULDBLOCK: the
  // lock is another copy's.
  for (Case c : {Case{ENOLCK, 0}, Case{EINVAL, 0}, Case{EBADF, 0}, Case{EWOULDBLOCK, 1}}) {
    int got = StartWithFlockFailing(c.err);
    if (got == 2) GTEST_SKIP() << "seccomp filters are not allowed here";
    EXPECT_EQ(got, c.exitCode) << "flock failing with " << c.err;
  }
}

}  // namespace
