// Record and text files on POSIX descriptors, with DOS error numbers.
#include "kit/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <system_error>
#include <thread>

namespace kit {
namespace {

int gIoResult = 0;
FaultHook gFault;

// An injected fault for this operation, as an errno value, or 0.
int Fault(std::string_view op, const std::string& name) {
  return gFault ? gFault(op, name) : 0;
}

// The system ends a name at its first NUL byte, so such a name (from a
// damaged settings file) would reach a different file: it names none.
int NameFault(const std::string& name, bool creating) {
  if (name.find('\0') == std::string::npos) return 0;
  return creating ? EINVAL : ENOENT;
}

// What an operation on a name fails with before it starts: an injected
// fault, or a name that names no file.
int FaultOrBadName(std::string_view op, const std::string& name, bool creating) {
  int e = Fault(op, name);
  return e ? e : NameFault(name, creating);
}

}  // namespace

// The one table from system errors to the program's numbers. Two
// refinements follow it: a missing name is told apart from a missing
// directory (OpenErrorNumber), and an I/O error while writing is a write
// fault (WriteErrorNumber).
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

// A device that fails while writing reports a write fault, not a read fault.
static int WriteErrorNumber(int err) {
  return err == EIO ? ioerr::kWriteFault : DosErrorFromErrno(err);
}

// A file without any write permission bit is read-only, the way the DOS
// read-only attribute made it: not even the superuser may write it here.
static bool ReadOnlyFile(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// A name that cannot be found is "file not found" (2) when its directory
// exists and "path not found" (3) when it does not, as DOS tells them
// apart; a create that finds no file has only the path to miss.
static int OpenErrorNumber(int err, const std::string& name, bool creating) {
  if (err != ENOENT) return DosErrorFromErrno(err);
  if (creating) return ioerr::kPathNotFound;
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ioerr::kFileNotFound;
  std::string dir = slash == 0 ? "/" : name.substr(0, slash);
  struct stat st {};
  if (::stat(dir.c_str(), &st) < 0 || !S_ISDIR(st.st_mode)) return ioerr::kPathNotFound;
  return ioerr::kFileNotFound;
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
  bool creating = (flags & O_CREAT) != 0;
  if (int e = FaultOrBadName(op, name, creating)) {
    gIoResult = OpenErrorNumber(e, name, creating);
    return;
  }
  if (creating && ReadOnlyFile(name)) {  // checked first: a create would empty it
    gIoResult = ioerr::kAccessDenied;
    return;
  }
  // A locked file is emptied only once the lock is ours.
  const bool truncate = (flags & O_TRUNC) != 0;
  if (f.exclusive) flags &= ~O_TRUNC;
  int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    gIoResult = OpenErrorNumber(errno, name, creating);
    return;
  }
  // A plain open changes nothing, so the read-only test can take the
  // status of the opened file instead of a status call on the name first.
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  if (!known) st = {};
  if (known ? !S_ISREG(st.st_mode) || (!creating && (st.st_mode & 0222) == 0) : !creating && ReadOnlyFile(name)) {
    ::close(fd);
    gIoResult = ioerr::kAccessDenied;
    return;
  }
  if (f.exclusive) {
    // Only a lock held elsewhere refuses; a file system without locks
    // must not keep the operator from his log.
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      gIoResult = ioerr::kLocked;
      return;
    }
    if (truncate && ::ftruncate(fd, 0) < 0) {
      int e = errno;
      ::close(fd);
      gIoResult = DosErrorFromErrno(e);
      return;
    }
  }
  f.fd = fd;
  f.device = uint64_t(st.st_dev);
  f.inode = uint64_t(st.st_ino);
  f.mode = uint32_t(st.st_mode);
  f.owner = uint32_t(st.st_uid);
  f.group = uint32_t(st.st_gid);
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

namespace {
int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileStamp StampOf(const struct stat& st) {
  return {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), Nanoseconds(st.st_mtim),
          Nanoseconds(st.st_ctim)};
}
}  // namespace

uint32_t RecordCount(RecordFile& f, std::string_view place, FileStamp& stamp) {
  if (f.fd < 0) RuntimeError(ioerr::kNotOpen, place);
  struct stat st {};
  if (fstat(f.fd, &st) < 0) RuntimeError(DosErrorFromErrno(errno), place);
  stamp = StampOf(st);
  return uint32_t(st.st_size / f.recordSize);
}

uint32_t RecordCount(RecordFile& f, std::string_view place) {
  FileStamp stamp;
  return RecordCount(f, place, stamp);
}

bool StillOpenUnder(const RecordFile& f, const std::string& name, FileStamp& stamp) {
  stamp = FileStamp{};
  if (f.fd < 0 || f.inode == 0 || name != f.name || FaultOrBadName("stat", name, false)) return false;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  stamp = StampOf(st);
  // A file without write permission bits is refused by the open, whoever asks.
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0 && uint64_t(st.st_dev) == f.device &&
         uint64_t(st.st_ino) == f.inode && uint32_t(st.st_mode) == f.mode && uint32_t(st.st_uid) == f.owner &&
         uint32_t(st.st_gid) == f.group;
}

namespace {
// `want` bytes from `off` on, whole: 0, or the run-time error number of
// the failure (a file that ends before them is a read error).
int ReadWhole(int fd, uint8_t* out, size_t want, off_t off) {
  for (size_t done = 0; done < want;) {
    ssize_t n = ::pread(fd, out + done, want - done, off + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosErrorFromErrno(errno);
    if (n == 0) return ioerr::kDiskRead;
    done += size_t(n);
  }
  return 0;
}
}  // namespace

void ReadRecords(RecordFile& f, uint32_t pos, uint32_t count, uint8_t* out, std::string_view place) {
  if (f.fd < 0) RuntimeError(ioerr::kNotOpen, place);
  if (int e = Fault("read", f.name)) RuntimeError(DosErrorFromErrno(e), place);
  if (int e = ReadWhole(f.fd, out, size_t(count) * f.recordSize, off_t(pos) * f.recordSize)) RuntimeError(e, place);
}

void WriteRecords(RecordFile& f, uint32_t pos, uint32_t count, const uint8_t* data, std::string_view place) {
  if (f.fd < 0) RuntimeError(ioerr::kNotOpen, place);
  if (int e = Fault("write", f.name)) RuntimeError(WriteErrorNumber(e), place);
  size_t want = size_t(count) * f.recordSize;
  off_t off = off_t(pos) * f.recordSize;
  size_t done = 0;
  while (done < want) {
    ssize_t n = ::pwrite(f.fd, data + done, want - done, off + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RuntimeError(WriteErrorNumber(errno), place);
    if (n == 0) RuntimeError(ioerr::kDiskWrite, place);
    done += size_t(n);
  }
}

namespace {
double gSyncSeconds = 0;
}  // namespace

double SyncSecondsSoFar() { return gSyncSeconds; }

void SyncRecordFile(RecordFile& f, std::string_view place) {
  if (f.fd < 0) RuntimeError(ioerr::kNotOpen, place);
  if (int e = Fault("sync", f.name)) RuntimeError(WriteErrorNumber(e), place);
  const auto start = std::chrono::steady_clock::now();
  int result;
  while ((result = ::fdatasync(f.fd)) < 0 && errno == EINTR) {
  }
  const int err = errno;
  gSyncSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result < 0 && err != EINVAL && err != EROFS) RuntimeError(WriteErrorNumber(err), place);  // EINVAL, EROFS: a device without sync
}

namespace {
// Views are made on the program's thread and may be let go of on a helper.
std::atomic<unsigned> gLiveViews{0};
std::atomic<unsigned> gMostViews{0};

void CountView() {
  const unsigned live = gLiveViews.fetch_add(1) + 1;
  unsigned most = gMostViews.load();
  while (live > most && !gMostViews.compare_exchange_weak(most, live)) {
  }
}
}  // namespace

unsigned MostRecordViewsAtOnce() { return gMostViews.load(); }
void ResetMostRecordViewsAtOnce() { gMostViews.store(gLiveViews.load()); }

RecordView::RecordView(RecordFile& f, uint32_t first, uint32_t count, std::string_view place) {
  const size_t size = size_t(std::max(f.recordSize, 0));
  const size_t bytes = size_t(count) * size;
  if (bytes == 0) return;
  if (f.fd < 0) RuntimeError(ioerr::kNotOpen, place);
  if (int e = Fault("read", f.name)) RuntimeError(DosErrorFromErrno(e), place);
  struct stat st {};
  if (fstat(f.fd, &st) < 0) RuntimeError(DosErrorFromErrno(errno), place);
  const size_t from = size_t(first) * size;
  if (uint64_t(st.st_size) < from + bytes) RuntimeError(ioerr::kDiskRead, place);
  // A mapping starts on a page: the records start that far into it.
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  const size_t into = from % page;
  void* p = ::mmap(nullptr, into + bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, f.fd, off_t(from - into));
  if (p != MAP_FAILED) {
    pages_ = static_cast<uint8_t*>(p);
    mapped_ = into + bytes;
    data_ = pages_ + into;
    CountView();
    return;
  }
  // A file system that cannot map the file: the records are read into
  // pages of the view's own.
  p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  pages_ = data_ = static_cast<uint8_t*>(p);
  mapped_ = bytes;
  if (int code = ReadWhole(f.fd, data_, bytes, off_t(from))) {
    ::munmap(pages_, mapped_);
    pages_ = data_ = nullptr;
    RuntimeError(code, place);
  }
  CountView();
}

RecordView::~RecordView() {
  if (!pages_) return;
  ::munmap(pages_, mapped_);
  gLiveViews.fetch_sub(1);
}

int HoldFile(const RecordFile& f) {
  if (f.fd < 0) return -1;
  // A handle of its own on the same file, not a copy of f's: a copy would
  // share f's lock and keep the file locked after f is closed.
  const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
  return ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
}

void LetGoOfFile(int hold) {
  if (hold < 0) return;
  try {
    // Nothing waits for it: the thread owns the handle alone, and a program
    // that ends first has the system close it.
    std::thread([hold] { ::close(hold); }).detach();
  } catch (const std::system_error&) {
    ::close(hold);
  }
}

void StartWritingOut(RecordFile& f, uint32_t pos, uint32_t count) {
  if (f.fd < 0 || count == 0) return;
  ::sync_file_range(f.fd, off_t(pos) * f.recordSize, off_t(count) * f.recordSize, SYNC_FILE_RANGE_WRITE);
}

void ReserveRecords(RecordFile& f, uint32_t pos, uint32_t count) {
  if (f.fd < 0 || count == 0) return;
  ::fallocate(f.fd, FALLOC_FL_KEEP_SIZE, off_t(pos) * f.recordSize, off_t(count) * f.recordSize);
}

void EraseFile(const std::string& name) {
  if (int e = FaultOrBadName("erase", name, false)) {
    gIoResult = OpenErrorNumber(e, name, false);
    return;
  }
  gIoResult = ::unlink(name.c_str()) < 0 ? OpenErrorNumber(errno, name, false) : 0;
}

void RenameFile(const std::string& from, const std::string& to) {
  int e = FaultOrBadName("rename", from, false);
  if (!e) e = NameFault(to, true);
  if (e) {
    gIoResult = OpenErrorNumber(e, from, false);
    return;
  }
  gIoResult = ::rename(from.c_str(), to.c_str()) < 0 ? OpenErrorNumber(errno, from, false) : 0;
}

void SyncDirectory() { SyncDirectoryOf("."); }

std::string DirectoryPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void SyncDirectoryOf(const std::string& path) {
  std::string dir = DirectoryPart(path);
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

std::string ResolveLinks(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {  // the system's own limit on a chain
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return path;
    std::string link(buf, size_t(n));
    path = link[0] == '/' ? link : DirectoryPart(path) + link;
  }
  return path;
}

// A replacement takes over the permission bits of the file it replaces,
// so that a log kept private stays private.
static void TakeModeOnFd(int fd, const std::string& model) {
  struct stat st {};
  if (fd >= 0 && ::stat(model.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
}

void TakeModeOf(RecordFile& f, const std::string& model) { TakeModeOnFd(f.fd, model); }

std::string ReplacementName(const std::string& name) { return ResolveLinks(name) + ".new"; }

bool RemoveLeftover(const std::string& name) {
  if (name.empty() || NameFault(name, false)) return false;
  struct stat named {};
  if (::lstat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held {};
  // A file being written holds its lock: it is no leftover. The name must
  // still be the file the lock was taken on.
  bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino && ::unlink(name.c_str()) == 0;
  ::close(fd);
  return ok;
}

bool ReadFileInPieces(const std::string& name, const std::function<bool(std::string_view)>& take) {
  if (int e = FaultOrBadName("readfile", name, false)) {
    gIoResult = OpenErrorNumber(e, name, false);
    return false;
  }
  // Non-blocking, so that a pipe under the name cannot hold the program.
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    gIoResult = OpenErrorNumber(errno, name, false);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    gIoResult = ioerr::kAccessDenied;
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
    if (n == 0 || !take(std::string_view(buf, size_t(n)))) break;
  }
  ::close(fd);
  gIoResult = 0;
  return true;
}

bool ReadWholeFile(const std::string& name, std::string& out) {
  out.clear();
  return ReadFileInPieces(name, [&out](std::string_view piece) {
    out.append(piece);
    return true;
  });
}

namespace {

// Writes all of data to fd: 0, or the errno it failed with.
int WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += size_t(n);
  }
  return 0;
}

// Ends a replacing write at a failed step: the temporary file goes.
void FailReplacing(ReplacingWriter& w, ReplaceStep step, int code) {
  if (w.fd >= 0) {
    ::close(w.fd);
    w.fd = -1;
    ::unlink(w.tmp.c_str());
  }
  w.pending.clear();
  w.failed = step;
  w.error = code;
}

bool WriteChunk(ReplacingWriter& w, std::string_view bytes) {
  int e = Fault("writefilebytes", w.name);
  if (!e) e = WriteAll(w.fd, bytes.data(), bytes.size());
  if (!e) return true;
  FailReplacing(w, ReplaceStep::kWrite, WriteErrorNumber(e));
  return false;
}

}  // namespace

ReplacingWriter::~ReplacingWriter() { AbortReplacing(*this); }

bool BeginReplacing(ReplacingWriter& w, const std::string& name) {
  AbortReplacing(w);
  w.name = name;
  w.tmp.clear();
  w.failed = ReplaceStep::kNone;
  w.error = 0;
  auto fail = [&](int code) {
    FailReplacing(w, ReplaceStep::kCreate, code);
    gIoResult = code;
    return false;
  };
  if (int e = FaultOrBadName("writefile", name, true)) return fail(OpenErrorNumber(e, name, true));
  // Creating a file over one that may not be written fails, as it did on
  // DOS; the rename at the end would otherwise replace it regardless.
  if (ReadOnlyFile(name)) return fail(DosErrorFromErrno(EACCES));
  int old = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (old >= 0) {
    struct stat st {};
    bool regular = fstat(old, &st) == 0 && S_ISREG(st.st_mode);
    ::close(old);
    if (!regular) return fail(DosErrorFromErrno(EACCES));
  } else if (errno != ENOENT) {
    return fail(DosErrorFromErrno(errno));
  }
  // A symlink (to a stick, say) stays one: the file it leads to is
  // replaced, by a temporary file in that file's directory.
  w.target = ResolveLinks(name);
  const std::string tmp = ReplacementName(name);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(OpenErrorNumber(errno, tmp, true));
  // Locked while it is written, so that the clean-up at a start never takes
  // it for a leftover; emptied only once the lock is ours.
  if (::flock(fd, LOCK_EX | LOCK_NB) < 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return fail(ioerr::kLocked);
  }
  if (::ftruncate(fd, 0) < 0) {
    int e = errno;
    ::close(fd);
    return fail(DosErrorFromErrno(e));
  }
  TakeModeOnFd(fd, w.target);
  w.tmp = tmp;
  w.fd = fd;
  return true;
}

bool AppendReplacing(ReplacingWriter& w, std::string_view bytes) {
  if (w.fd < 0) return false;
  // A piece of a chunk or more goes out as it is, without a copy.
  if (w.pending.empty() && bytes.size() >= kReplaceChunk) return WriteChunk(w, bytes);
  if (w.pending.capacity() < kReplaceChunk) w.pending.reserve(kReplaceChunk + 4096);
  w.pending.append(bytes);
  if (w.pending.size() < kReplaceChunk) return true;
  bool ok = WriteChunk(w, w.pending);
  w.pending.clear();
  return ok;
}

bool CommitReplacing(ReplacingWriter& w, ReplaceStep* failedStep) {
  auto result = [&](bool ok) {
    if (failedStep) *failedStep = w.failed;
    gIoResult = ok ? 0 : w.error;
    w.pending.clear();
    w.pending.shrink_to_fit();
    return ok;
  };
  if (w.fd < 0) {
    if (w.failed == ReplaceStep::kNone) FailReplacing(w, ReplaceStep::kCreate, ioerr::kNotOpen);
    return result(false);
  }
  // The rest, also when empty: the write step is tried once at least.
  if (!WriteChunk(w, w.pending)) return result(false);
  int err = Fault("replacefile", w.name);
  if (!err && ::fdatasync(w.fd) < 0 && errno != EINVAL) err = errno;
  if (::close(w.fd) < 0 && !err) err = errno;
  w.fd = -1;
  if (!err && ::rename(w.tmp.c_str(), w.target.c_str()) < 0) err = errno;
  if (err) {
    ::unlink(w.tmp.c_str());
    w.failed = ReplaceStep::kClose;
    w.error = WriteErrorNumber(err);
    return result(false);
  }
  // The rename itself is durable only once the directory is on the disk.
  SyncDirectoryOf(w.target);
  return result(true);
}

void AbortReplacing(ReplacingWriter& w) {
  if (w.fd >= 0) {
    ::close(w.fd);
    w.fd = -1;
    ::unlink(w.tmp.c_str());
  }
  w.pending.clear();
  w.pending.shrink_to_fit();
}

bool WriteFileReplacing(const std::string& name, std::string_view bytes, ReplaceStep* failedStep) {
  ReplacingWriter w;
  if (!BeginReplacing(w, name)) {
    if (failedStep) *failedStep = w.failed;
    return false;
  }
  AppendReplacing(w, bytes);
  return CommitReplacing(w, failedStep);
}

bool CanOpenForReading(const std::string& name) {
  if (name.empty() || NameFault(name, false)) return false;
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok;
}

bool CanOpenReadWrite(const std::string& name) {
  if (name.empty() || NameFault(name, false) || ReadOnlyFile(name)) return false;
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok;
}

bool SameFileAs(const RecordFile& f, const std::string& name) {
  if (f.fd < 0 || name.empty() || NameFault(name, false)) return false;
  struct stat held {}, named {};
  if (fstat(f.fd, &held) != 0 || ::stat(name.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool SameFileNames(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty() || NameFault(a, false) || NameFault(b, false)) return false;
  // Spelt alike but for case: one file on a file system that ignores
  // case, and it may not exist yet to be compared on the disk.
  if (strcasecmp(a.c_str(), b.c_str()) == 0) return true;
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsNonRegularFile(const std::string& name) {
  if (name.empty() || NameFault(name, false)) return false;
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

void SetFaultHook(FaultHook hook) { gFault = std::move(hook); }

bool FaultHookSet() { return bool(gFault); }

}  // namespace kit
