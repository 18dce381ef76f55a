// Record and text files on POSIX descriptors, with DOS error numbers.
#include "kit/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {
namespace {

int gIoResult = 0;
FaultHook gFault;

// An injected fault for this operation, as an errno value, or 0.
int Fault(std::string_view op, const std::string& name) {
  return gFault ? gFault(op, name) : 0;
}

}  // namespace

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0: return ioerr::kOk;
    case ENOENT: return ioerr::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ioerr::kPathNotFound;
    case EMFILE:
    case ENFILE: return ioerr::kTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return ioerr::kAccessDenied;
    case EBADF: return ioerr::kInvalidHandle;
    case ENOMEM: return ioerr::kNoMemory;
    case EROFS: return ioerr::kWriteProtected;
    case ENXIO:
    case ENODEV:
    case EBUSY: return ioerr::kNotReady;
    case ESPIPE: return ioerr::kSeekError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ioerr::kDiskWrite;
    case EIO: return ioerr::kReadFault;
    case EEXIST: return ioerr::kFileExists;
    case EINVAL: return ioerr::kCannotCreate;
    default: return ioerr::kWriteFault;
  }
}

int TakeIoResult() {
  int r = gIoResult;
  gIoResult = 0;
  return r;
}
void SetIoResult(int code) { gIoResult = code; }

void RuntimeError(int code, std::string_view place) {
  throw RuntimeErrorExit{code, std::string(place)};
}

static void OpenWithFlags(RecordFile& f, const std::string& name, int recordSize, int flags,
                          std::string_view op) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  f.name = name;
  f.recordSize = recordSize;
  if (int e = Fault(op, name)) {
    gIoResult = DosErrorFromErrno(e);
    return;
  }
  int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    gIoResult = DosErrorFromErrno(errno);
    return;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    gIoResult = ioerr::kAccessDenied;
    return;
  }
  f.fd = fd;
  gIoResult = 0;
}

void OpenRecordFile(RecordFile& f, const std::string& name, int recordSize) {
  OpenWithFlags(f, name, recordSize, O_RDWR, "open");
}

void CreateRecordFile(RecordFile& f, const std::string& name, int recordSize) {
  OpenWithFlags(f, name, recordSize, O_RDWR | O_CREAT | O_TRUNC, "create");
}

void CloseRecordFile(RecordFile& f) {
  if (f.fd < 0) {
    gIoResult = ioerr::kNotOpen;
    return;
  }
  int e = Fault("close", f.name);
  int r = ::close(f.fd);
  f.fd = -1;
  gIoResult = e ? DosErrorFromErrno(e) : (r < 0 ? DosErrorFromErrno(errno) : 0);
}

bool IsOpen(const RecordFile& f) { return f.fd >= 0; }

uint32_t RecordCount(RecordFile& f, std::string_view place) {
  if (f.fd < 0) RuntimeError(ioerr::kNotOpen, place);
  struct stat st {};
  if (fstat(f.fd, &st) < 0) RuntimeError(DosErrorFromErrno(errno), place);
  return uint32_t(st.st_size / f.recordSize);
}

void ReadRecords(RecordFile& f, uint32_t pos, uint32_t count, uint8_t* out, std::string_view place) {
  if (f.fd < 0) RuntimeError(ioerr::kNotOpen, place);
  if (int e = Fault("read", f.name)) RuntimeError(DosErrorFromErrno(e), place);
  size_t want = size_t(count) * f.recordSize;
  off_t off = off_t(pos) * f.recordSize;
  size_t done = 0;
  while (done < want) {
    ssize_t n = ::pread(f.fd, out + done, want - done, off + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RuntimeError(DosErrorFromErrno(errno), place);
    if (n == 0) RuntimeError(ioerr::kDiskRead, place);
    done += size_t(n);
  }
}

void WriteRecords(RecordFile& f, uint32_t pos, uint32_t count, const uint8_t* data, std::string_view place) {
  if (f.fd < 0) RuntimeError(ioerr::kNotOpen, place);
  if (int e = Fault("write", f.name)) RuntimeError(DosErrorFromErrno(e), place);
  size_t want = size_t(count) * f.recordSize;
  off_t off = off_t(pos) * f.recordSize;
  size_t done = 0;
  while (done < want) {
    ssize_t n = ::pwrite(f.fd, data + done, want - done, off + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RuntimeError(DosErrorFromErrno(errno), place);
    if (n == 0) RuntimeError(ioerr::kDiskWrite, place);
    done += size_t(n);
  }
}

void SyncRecordFile(RecordFile& f, std::string_view place) {
  if (f.fd < 0) RuntimeError(ioerr::kNotOpen, place);
  if (int e = Fault("sync", f.name)) RuntimeError(DosErrorFromErrno(e), place);
  while (::fdatasync(f.fd) < 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) break;  // a device without sync
    RuntimeError(DosErrorFromErrno(errno), place);
  }
}

void EraseFile(const std::string& name) {
  if (int e = Fault("erase", name)) {
    gIoResult = DosErrorFromErrno(e);
    return;
  }
  gIoResult = ::unlink(name.c_str()) < 0 ? DosErrorFromErrno(errno) : 0;
}

void RenameFile(const std::string& from, const std::string& to) {
  if (int e = Fault("rename", from)) {
    gIoResult = DosErrorFromErrno(e);
    return;
  }
  gIoResult = ::rename(from.c_str(), to.c_str()) < 0 ? DosErrorFromErrno(errno) : 0;
}

bool ReadWholeFile(const std::string& name, std::string& out) {
  out.clear();
  if (int e = Fault("readfile", name)) {
    gIoResult = DosErrorFromErrno(e);
    return false;
  }
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    gIoResult = DosErrorFromErrno(errno);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      gIoResult = DosErrorFromErrno(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  gIoResult = 0;
  return true;
}

bool WriteFileReplacing(const std::string& name, std::string_view bytes) {
  std::string tmp = name + ".new";
  if (int e = Fault("writefile", name)) {
    gIoResult = DosErrorFromErrno(e);
    return false;
  }
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    gIoResult = DosErrorFromErrno(errno);
    return false;
  }
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  if (!err && ::fdatasync(fd) < 0 && errno != EINVAL) err = errno;
  if (::close(fd) < 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), name.c_str()) < 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    gIoResult = DosErrorFromErrno(err);
    return false;
  }
  // The rename itself is durable only once the directory is on the disk.
  int dfd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  gIoResult = 0;
  return true;
}

bool CanOpenReadWrite(const std::string& name) {
  if (name.empty()) return false;
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok;
}

void SetFaultHook(FaultHook hook) { gFault = std::move(hook); }

}  // namespace kit
