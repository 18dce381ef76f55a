// The import of the open log into "callinfo.dat": every station the file
// does not know yet is appended once, with the district and year of its
// first QSO in log order. Stations already there are left as they are.
//
// The file is searched by CallKey for every log entry. Instead of reading
// the file from its start each time, the keys of all its records (those
// this import appends included) are kept in a hash set: a key is in the
// set exactly when the record-by-record search would find it, so the file
// gets the same records, in the same order, byte for byte. A key has at
// most 12 bytes, so the set holds each as two numbers in one flat table
// rather than as a string in a node of its own.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "callinfo/callinfo_editor.h"
#include "callinfo/callinfo_file.h"
#include "data/qso_record.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace callinfo {
namespace {

constexpr const char* kContext = "Callinfo.dat";  // the name DiskErrorDialog shows
constexpr const char* kReadPlace = "Lesen aus Callinfo.dat";
constexpr const char* kWritePlace = "Schreiben in Callinfo.dat";

// Station keys (CallKey, at most 12 bytes) in an open-addressing table.
class KeySet {
 public:
  explicit KeySet(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
  }
  // Adds key; false when it was there already.
  bool Insert(std::string_view key) {
    const Slot k = Pack(key);
    if (2 * (used_ + 1) > slots_.size()) Grow();
    return Place(k);
  }

 private:
  struct Slot {
    uint64_t High = 0;        // bytes 1-8
    uint64_t Low = kEmpty;    // bytes 9-12 and the length; kEmpty marks a free slot
    bool operator==(const Slot&) const = default;
  };
  static constexpr uint64_t kEmpty = ~uint64_t(0);  // no key has a length of 2^32 - 1

  static Slot Pack(std::string_view key) {
    Slot k{0, uint64_t(key.size())};
    for (size_t i = 0; i < key.size() && i < 12; ++i) {
      const uint64_t byte = uint8_t(key[i]);
      if (i < 8) k.High |= byte << (8 * i);
      else k.Low |= byte << (8 * (i - 8) + 32);
    }
    return k;
  }
  size_t Home(const Slot& k) const {
    uint64_t h = k.High * 0x9E3779B97F4A7C15ull ^ (k.Low + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    return size_t(h) & (slots_.size() - 1);
  }
  bool Place(const Slot& k) {
    for (size_t i = Home(k);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].Low == kEmpty) {
        slots_[i] = k;
        ++used_;
        return true;
      }
      if (slots_[i] == k) return false;
    }
  }
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{});
    old.swap(slots_);
    used_ = 0;
    for (const Slot& k : old)
      if (k.Low != kEmpty) Place(k);
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// The keys of every record already in the file.
KeySet ReadKnownKeys(kit::RecordFile& file, uint32_t count, uint32_t logCount) {
  std::vector<uint8_t> bytes(size_t(count) * kCallInfoRecordSize);
  if (count > 0) kit::ReadRecords(file, 0, count, bytes.data(), kReadPlace);
  KeySet keys(size_t(count) + std::min<uint32_t>(logCount, 4096));
  CallInfoRecord rec;
  for (uint32_t i = 0; i < count; ++i) {
    DecodeCallInfo(&bytes[size_t(i) * kCallInfoRecordSize], rec);
    keys.Insert(CallKey(rec.Call.Str()));
  }
  return keys;
}

// A record as this program creates it: every byte zero but the texts.
CallInfoRecord NewRecordFor(const data::QsoRecord& qso) {
  CallInfoRecord rec;
  std::string call = qso.Call.Str();
  if (call.size() < 13) call.resize(13, ' ');
  rec.Call.Set(call);
  rec.District.Set(qso.District.Str());
  rec.Year.Set(qso.Year.Str());
  return rec;
}

}  // namespace

void ImportCallInfo() {
  kit::RecordFile file;
  if (kit::FileExists(kCallInfoFileName))
    kit::OpenRecordFile(file, kCallInfoFileName, kCallInfoRecordSize);
  else
    kit::CreateRecordFile(file, kCallInfoFileName, kCallInfoRecordSize);
  kit::DiskErrorDialog(kContext);
  if (kit::Ui.ErrorReported) return;

  const uint32_t known = kit::RecordCount(file, kReadPlace);
  auto& log = data::Log;
  const uint32_t n = data::LogRecordCount();
  KeySet keys = ReadKnownKeys(file, known, n);
  std::vector<uint8_t> added;  // the new records, in the order they are appended
  data::ScanLog(log.LogFile, n, [&](uint32_t, const data::QsoRecord& qso) {
    log.CurrentRecord = qso;
    if (!keys.Insert(CallKey(qso.Call.Str()))) return;
    size_t at = added.size();
    added.resize(at + kCallInfoRecordSize);
    EncodeCallInfo(NewRecordFor(qso), &added[at]);
  });
  const uint32_t newCount = uint32_t(added.size() / kCallInfoRecordSize);
  if (newCount > 0) kit::WriteRecords(file, known, newCount, added.data(), kWritePlace);

  kit::CloseRecordFile(file);
  kit::DiskErrorDialog(kContext);
}

}  // namespace callinfo
