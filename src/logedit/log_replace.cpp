// Reopening, reading and replacing the log as a whole.
//
// A rewrite never touches the log itself: the new content goes to
// quarno.tmp, is flushed to the device and then renamed over the log in one
// step, so the directory holds either the old or the new log at every
// moment, each complete.
#include "logedit/log_replace.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "data/qso_record.h"
#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/shared.h"

namespace logedit {

using data::kQsoRecordSize;
using data::Log;

void ReopenLogOrStop() {
  data::OpenLog(data::LogOpen::Existing, "Öffnen von "_cp);
}

std::vector<uint8_t> ReadLogBytes(uint32_t count) {
  std::vector<uint8_t> bytes(size_t(count) * kQsoRecordSize);
  if (count > 0) kit::ReadRecords(Log.LogFile, 0, count, bytes.data(), "Lesen aus " + Log.LogFileName);
  return bytes;
}

bool ReplaceLog(const std::vector<uint8_t>& records) {
  return ReplaceLogWith(uint32_t(records.size() / kQsoRecordSize), [&](uint32_t first, uint32_t n, uint8_t* out) {
    std::memcpy(out, records.data() + size_t(first) * kQsoRecordSize, size_t(n) * kQsoRecordSize);
  });
}

namespace {

// Fills blocks of the new log, each while the one before is written: the
// next fill runs on a thread of its own, started by Start and waited for
// by Take. Where no thread can be had the fill runs in Take.
class BlockFiller {
 public:
  explicit BlockFiller(const FillRecords& fill) : fill_(fill) {}
  ~BlockFiller() {
    if (thread_.joinable()) thread_.join();
  }
  void Start(uint32_t first, uint32_t n, uint8_t* out) {
    first_ = first;
    n_ = n;
    out_ = out;
    try {
      thread_ = std::thread([this] {
        try {
          fill_(first_, n_, out_);
        } catch (...) {
          failure_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      out_ = nullptr;  // filled in Take
      pendingOut_ = out;
    }
  }
  void Take() {
    if (thread_.joinable()) thread_.join();
    if (pendingOut_) {
      uint8_t* out = pendingOut_;
      pendingOut_ = nullptr;
      fill_(first_, n_, out);
    }
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  const FillRecords& fill_;
  std::thread thread_;
  uint32_t first_ = 0, n_ = 0;
  uint8_t* out_ = nullptr;
  uint8_t* pendingOut_ = nullptr;
  std::exception_ptr failure_;
};

}  // namespace

bool ReplaceLogWith(uint32_t count, const FillRecords& fill, const std::function<void()>& filled,
                    const std::function<void(int hold)>& letGo) {
  const std::string place = std::string("Schreiben in ") + kTempLogName;
  // A log that is a symlink stays one: the file it leads to is replaced,
  // through a temporary file beside that file, with its permissions.
  const std::string target = kit::ResolveLinks(Log.LogFileName);
  const std::string tempName = kit::DirectoryPart(target) + kTempLogName;
  kit::RecordFile temp;
  // Locked while written: a starting copy leaves it alone, and two copies
  // never write one temporary file at once.
  temp.exclusive = true;
  // A failing write ends the program by an exception; the file and its
  // lock must not outlive this function then.
  struct CloseOnLeave {
    kit::RecordFile& f;
    ~CloseOnLeave() {
      if (!kit::IsOpen(f)) return;
      kit::CloseRecordFile(f);
      kit::TakeIoResult();
    }
  } closeOnLeave{temp};
  kit::CreateRecordFile(temp, tempName, kQsoRecordSize);
  kit::DiskErrorDialog(kTempLogShownName);
  if (!kit::IsOpen(temp)) return false;
  kit::TakeModeOf(temp, target);

  // Written in blocks of a megabyte: large writes. From a few megabytes
  // on there are two buffers, the next one filled on a thread of its own
  // while the other is written; below, starting the thread costs about what
  // it saves, and one buffer is filled and written in turn. Each block
  // written the device is set to work on it, so that it writes while the
  // next blocks are filled instead of all at the sync (measured on a log
  // of 2.3 MB: written and synced in 1.2-1.6 ms instead of 2.0).
  constexpr uint32_t kBlockRecords = (1 << 20) / kQsoRecordSize;
  constexpr uint32_t kWriteOutRecords = kBlockRecords;
  constexpr uint32_t kFillBesideFrom = 8 * kBlockRecords;
  const bool beside = count >= kFillBesideFrom;
  const size_t blockBytes = size_t(std::min(count, kBlockRecords)) * kQsoRecordSize + 1;
  std::unique_ptr<uint8_t[]> blocks[2] = {std::unique_ptr<uint8_t[]>(new uint8_t[blockBytes]),
                                          std::unique_ptr<uint8_t[]>(beside ? new uint8_t[blockBytes] : nullptr)};
  uint32_t writtenOut = 0;
  int current = 0;
  if (count > 0) fill(0, std::min(kBlockRecords, count), blocks[0].get());
  {
    BlockFiller next(fill);
    for (uint32_t first = 0; first < count;) {
      const uint32_t n = std::min(kBlockRecords, count - first);
      const uint32_t after = first + n;
      const uint32_t nextN = std::min(kBlockRecords, count - after);
      if (beside && after < count) next.Start(after, nextN, blocks[1 - current].get());
      kit::WriteRecords(temp, first, n, blocks[current].get(), place);
      if (after - writtenOut >= kWriteOutRecords) {
        kit::StartWritingOut(temp, writtenOut, after - writtenOut);
        writtenOut = after;
      }
      if (after < count) {
        if (beside) {
          next.Take();
          current = 1 - current;
        } else {
          fill(after, nextN, blocks[current].get());
        }
      }
      first = after;
    }
  }
  if (filled) filled();
  // The new log must be on the device before its name can replace the old.
  kit::SyncRecordFile(temp, place);
  kit::CloseRecordFile(temp);
  kit::DiskErrorDialog(kTempLogShownName);

  // The old log is taken apart (its blocks freed) when its last handle
  // goes: a hold on it moves that off the way of the rename, to a thread.
  struct LetGoOnLeave {
    int hold;
    const std::function<void(int)>& letGo;
    ~LetGoOnLeave() {
      if (letGo) letGo(hold);
      else kit::LetGoOfFile(hold);
    }
  } oldLog{kit::HoldFile(Log.LogFile), letGo};
  kit::CloseRecordFile(Log.LogFile);
  kit::DiskErrorDialog(Log.LogFileName);
  kit::RenameFile(tempName, target);
  if (int code = kit::TakeIoResult())
    kit::RuntimeError(code, std::string("Umbenennen von ") + kTempLogName);
  kit::SyncDirectoryOf(target);

  data::OpenLog(data::LogOpen::Existing);
  return true;
}

}  // namespace logedit
