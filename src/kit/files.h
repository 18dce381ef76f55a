// File services of the program: files of fixed-size records and whole text
// files in the current directory, each operation leaving a DOS error number
// in IoResult, and the run-time error stop for failures nobody handles.
//
// Record writes go straight to the file (no user-space buffer), so a second
// handle on the same file sees every write at once.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The program's file error numbers: DOS error numbers (2 file not found,
// 3 path not found, 4 too many open files, 5 access denied, 6 invalid
// handle, 8 out of memory, 19 write protected, 21 not ready, 25 seek error,
// 29 write fault, 30 read fault, 33 locked by another program, 80 file exists, 82 cannot create) and the
// run-time numbers 100 short read, 101 short write / disk full, 103 file
// not open, 106 invalid number.
namespace ioerr {
constexpr int kOk = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNoMemory = 8;
constexpr int kWriteProtected = 19;
constexpr int kNotReady = 21;
constexpr int kSeekError = 25;
constexpr int kWriteFault = 29;
constexpr int kReadFault = 30;
constexpr int kLocked = 33;
constexpr int kFileExists = 80;
constexpr int kCannotCreate = 82;
constexpr int kDiskRead = 100;
constexpr int kDiskWrite = 101;
constexpr int kNotOpen = 103;
constexpr int kInvalidNumber = 106;
}  // namespace ioerr

// The one place where system errors become the program's numbers.
int DosErrorFromErrno(int err);

// Result of the last open, create, close, erase or rename; taken (and
// cleared) by TakeIoResult, which DiskErrorDialog calls.
int TakeIoResult();
void SetIoResult(int code);

// The run-time error stop: the program ends with
// "Runtime error <code> at <place>." and exit code <code>. Thrown as an
// exception so that the terminal is restored on the way out and tests can
// catch it.
struct RuntimeErrorExit {
  int code;
  std::string place;
};
[[noreturn]] void RuntimeError(int code, std::string_view place);

// The regular end of the program (ExitProgram), also thrown, for the same
// reasons.
struct ProgramExit {
  int code;
  std::string farewell;  // code page 437 line shown above the shell prompt
};

// A file of fixed-size records, opened for reading and writing.
struct RecordFile {
  int fd = -1;              // -1 while not open
  int recordSize = 0;       // bytes per record
  std::string name;         // name the file was opened under
  // Held locked while open (flock, gone with the process), so that a
  // second copy of the program cannot open the same file through another
  // path: its open fails with kLocked.
  bool exclusive = false;
  // What the open file was when it was opened: a name that still leads to
  // it, with the same owner and mode, would open it again.
  uint64_t device = 0, inode = 0;
  uint32_t mode = 0, owner = 0, group = 0;
};

// A file's state as one status call shows it: which file, how long, when
// last written or changed. Two equal stamps taken at different moments
// mean that nothing wrote the file in between, but for a write within the
// same tick of the file system's clock as the earlier stamp.
struct FileStamp {
  uint64_t device = 0, inode = 0;
  int64_t size = -1;
  int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// Open, create, close: set IoResult, never stop the program.
void OpenRecordFile(RecordFile& f, const std::string& name, int recordSize);
void CreateRecordFile(RecordFile& f, const std::string& name, int recordSize);
void CloseRecordFile(RecordFile& f);
bool IsOpen(const RecordFile& f);

// Number of whole records; a tail shorter than a record does not count.
// The place names the file in the run-time error if the size cannot be read.
uint32_t RecordCount(RecordFile& f, std::string_view place);
// The same, also giving the stamp the status call showed.
uint32_t RecordCount(RecordFile& f, std::string_view place, FileStamp& stamp);

// True when `name` still leads to the very file f holds open, a regular
// file with the owner and mode it had when it was opened: opening it again
// under that name would give this file once more, and succeed (the lock on
// it is held all along). `stamp` gets what the status call showed. False
// when that cannot be told (the name leads elsewhere or nowhere, the file
// is made read-only, the status call failed).
bool StillOpenUnder(const RecordFile& f, const std::string& name, FileStamp& stamp);

// Read and write: a failure stops the program with the run-time error.
void ReadRecords(RecordFile& f, uint32_t pos, uint32_t count, uint8_t* out, std::string_view place);
void WriteRecords(RecordFile& f, uint32_t pos, uint32_t count, const uint8_t* data, std::string_view place);
// Puts what was written on the storage device (fdatasync).
void SyncRecordFile(RecordFile& f, std::string_view place);
// The time SyncRecordFile has spent waiting in fdatasync since the program
// started (steady clock): what the benchmark figures of an operation's own
// work leave out.
double SyncSecondsSoFar();
// Lets the device start on records [pos, pos + count) already written,
// without waiting for it: a long file written block by block reaches the
// device while the next blocks are made, and its SyncRecordFile then waits
// only for the last ones. Only a hint: a failure shows at the sync.
void StartWritingOut(RecordFile& f, uint32_t pos, uint32_t count);
// Lets the file system set aside the room of records [pos, pos + count)
// about to be written past the file's end, without changing the file's
// size or a byte of it: the writes that follow then find their blocks
// taken already, which makes a write that lengthens a file cheaper. Only
// a hint: a file system that cannot do it, or a full disk, leaves the
// writes to find out for themselves.
void ReserveRecords(RecordFile& f, uint32_t pos, uint32_t count);

// The first `count` records of f as bytes in memory, for an operation that
// goes through them in an order of its own: the system's cached pages of
// the file are mapped where it can (nothing copied, no fresh memory, which
// costs about half a millisecond per megabyte to fault in), else they are
// read whole into memory of the view's own. A read that fails (or a file
// shorter than count records) stops the program with the run-time error
// naming place. While a mapping lives, the records must stay in the file:
// the program holds the log locked, and nothing else cuts it short.
class RecordView {
 public:
  RecordView(RecordFile& f, uint32_t count, std::string_view place) : RecordView(f, 0, count, place) {}
  // The `count` records from position `first` on: a long file gone
  // through in stretches of a few megabytes, so that no more of it than a
  // stretch is ever the program's at once.
  RecordView(RecordFile& f, uint32_t first, uint32_t count, std::string_view place);
  ~RecordView();
  RecordView(const RecordView&) = delete;
  RecordView& operator=(const RecordView&) = delete;
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;   // the first record
  uint8_t* pages_ = nullptr;  // the first page of what is mapped
  size_t mapped_ = 0;         // bytes mapped from pages_ on
};
// How many views of records lived at once at most since the last reset:
// each maps a whole log or a stretch of one, and the memory limits allow
// one at a time.
unsigned MostRecordViewsAtOnce();
void ResetMostRecordViewsAtOnce();

// A hold on the file f has open that outlives f's close: a file whose last
// name a rename replaces is taken apart (its blocks freed, most of a
// millisecond for a few megabytes) only when its last handle goes, so a
// hold taken before the rename moves that work to LetGoOfFile, which does
// it on a thread of its own. The hold does not keep f's lock: once f is
// closed another program may open the file (a rename that failed leaves
// it under its name). -1 where no hold can be had; the rename then takes
// the file apart as it would without one.
int HoldFile(const RecordFile& f);
void LetGoOfFile(int hold);

// Erase and rename: set IoResult.
void EraseFile(const std::string& name);
void RenameFile(const std::string& from, const std::string& to);
// Puts the entries of the current directory on the device, so that a
// rename done before survives a crash of the machine. Failures are ignored:
// the rename itself has happened either way.
void SyncDirectory();

// Text files are read whole and written whole. Writing goes to a temporary
// file that is flushed to the device and then renamed over the old one, so
// the old content stays until the new one is complete. Both set IoResult.
// Only regular files are read: a device or a pipe is refused (access denied).
bool ReadWholeFile(const std::string& name, std::string& out);
// The same reading for files that need not be held whole: the bytes are
// handed to `take` in pieces of up to 64 KiB as they are read; `take`
// returns false when it has what it needs, and the rest is not read.
bool ReadFileInPieces(const std::string& name, const std::function<bool(std::string_view)>& take);

// Which step of a replacing write failed: the callers report a failed
// create and a failed close in the disk dialog, and stop at a failed write.
enum class ReplaceStep {
  kNone,    // the new content is in place
  kCreate,  // the file could not be created (an existing one that may not
            // be written, a missing directory, ...); nothing was written
  kWrite,   // writing the bytes failed (disk full)
  kClose,   // flushing, closing or putting the new file in place failed
};
bool WriteFileReplacing(const std::string& name, std::string_view bytes,
                        ReplaceStep* failedStep = nullptr);

// The same replacing write for output too large to be held whole: it is
// handed over in pieces and goes to the temporary file in chunks of about
// kReplaceChunk bytes. Nothing is under the final name before Commit has
// put the complete file on the device; a failed step, Abort, or a writer
// that goes out of scope unfinished (a run-time error on the way) removes
// the temporary file and leaves the old file as it was. A step that failed
// is remembered, the later steps then do nothing, and Commit reports it.
constexpr size_t kReplaceChunk = 64 * 1024;
struct ReplacingWriter {
  std::string name;                         // the file to be replaced
  std::string target;                       // where its name leads (symlinks followed)
  std::string tmp;                          // the temporary file beside the target
  int fd = -1;                              // tmp while it is open, else -1
  std::string pending;                      // bytes handed over, not yet written (under a chunk)
  ReplaceStep failed = ReplaceStep::kNone;  // the first step that failed
  int error = 0;                            // its error number, for IoResult

  ReplacingWriter() = default;
  ReplacingWriter(const ReplacingWriter&) = delete;
  ReplacingWriter& operator=(const ReplacingWriter&) = delete;
  ~ReplacingWriter();
};
// Creates the temporary file; false (and IoResult set) when the file may
// not be replaced or the temporary file cannot be created.
bool BeginReplacing(ReplacingWriter& w, const std::string& name);
// Adds bytes; false once a step has failed.
bool AppendReplacing(ReplacingWriter& w, std::string_view bytes);
// Writes the rest, puts the file on the device and renames it into place.
// True when the new content is in place; sets IoResult either way.
bool CommitReplacing(ReplacingWriter& w, ReplaceStep* failedStep = nullptr);
// Gives the write up; the old file stays. IoResult is left alone.
void AbortReplacing(ReplacingWriter& w);

// The path a name finally leads to once its symlinks are followed (the
// name itself when it is none), also when the last target does not exist
// yet: a file replaced under it is replaced where the link points, and the
// link stays.
std::string ResolveLinks(const std::string& name);
// The directory part of a path with its slash ("" for a bare name).
std::string DirectoryPart(const std::string& path);
// The temporary file a replacing write of `name` writes: ".new" added to
// the file the name leads to.
std::string ReplacementName(const std::string& name);
// Removes a file that a killed run left behind: only a regular file (no
// link, no directory), and only while no program holds it locked, as
// every writer of such a file does until it is in place. True if removed.
bool RemoveLeftover(const std::string& name);
// Puts the directory entries of the path's directory on the device.
void SyncDirectoryOf(const std::string& path);
// Gives the open file the permission bits of the file `model`, if that
// exists, so that a file replaced by it keeps them.
void TakeModeOf(RecordFile& f, const std::string& model);

// True when the name is a regular file that can be opened for reading.
bool CanOpenForReading(const std::string& name);
// True when the file exists and can be opened for reading and writing.
bool CanOpenReadWrite(const std::string& name);

// True when name leads to the very file that f has open (the same name, a
// link, or another spelling on a file system that ignores case): writing a
// file under that name would replace the open one.
bool SameFileAs(const RecordFile& f, const std::string& name);

// True when both names lead to one file on the disk (the same name, a hard
// link, a symlink), or are spelt alike but for case.
bool SameFileNames(const std::string& a, const std::string& b);

// True when the name leads to something that exists and is not a regular
// file (a directory, a device, a pipe).
bool IsNonRegularFile(const std::string& name);

// Fault injection for tests: called before every file operation with the
// operation's name ("open", "create", "close", "read", "write", "sync",
// "stat" (the status call of StillOpenUnder),
// "erase", "rename", "readfile", "writefile", and the later steps of a
// replacing write "writefilebytes" and "replacefile") and the file name; a
// non-zero result is an errno value that the operation fails with.
using FaultHook = std::function<int(std::string_view op, const std::string& name)>;
void SetFaultHook(FaultHook hook);
// True while a hook is set: a pass that could read on several threads
// then reads on the calling thread alone, so the hook sees the operations
// one after the other, as it always did.
bool FaultHookSet();

}  // namespace kit
