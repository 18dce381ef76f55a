// The import of the open log into "callinfo.dat": every station the file
// does not know yet is appended once, with the district and year of its
// first QSO in log order. Stations already there are left as they are.
//
// The file is searched by CallKey for every log entry. Instead of reading
// the file from its start each time, the keys of all its records (those
// this import appends included) are kept in a hash set: a key is in the
// set exactly when the record-by-record search would find it, so the file
// gets the same records, in the same order, byte for byte.
#include <string>
#include <unordered_set>
#include <vector>

#include "callinfo/callinfo_editor.h"
#include "callinfo/callinfo_file.h"
#include "contest/qso_record.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace callinfo {
namespace {

constexpr const char* kContext = "Callinfo.dat";  // the name DiskErrorDialog shows
constexpr const char* kReadPlace = "Lesen aus Callinfo.dat";
constexpr const char* kWritePlace = "Schreiben in Callinfo.dat";

// The keys of every record already in the file.
std::unordered_set<std::string> ReadKnownKeys(kit::RecordFile& file, uint32_t count) {
  std::vector<uint8_t> bytes(size_t(count) * kCallInfoRecordSize);
  if (count > 0) kit::ReadRecords(file, 0, count, bytes.data(), kReadPlace);
  std::unordered_set<std::string> keys;
  keys.reserve(size_t(count) * 2 + 16);
  CallInfoRecord rec;
  for (uint32_t i = 0; i < count; ++i) {
    DecodeCallInfo(&bytes[size_t(i) * kCallInfoRecordSize], rec);
    keys.insert(CallKey(rec.Call.Str()));
  }
  return keys;
}

// A record as this program creates it: every byte zero but the texts.
CallInfoRecord NewRecordFor(const contest::QsoRecord& qso) {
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
  kit::Ui.Scratch = kContext;
  if (kit::FileExists(kCallInfoFileName))
    kit::OpenRecordFile(file, kCallInfoFileName, kCallInfoRecordSize);
  else
    kit::CreateRecordFile(file, kCallInfoFileName, kCallInfoRecordSize);
  kit::DiskErrorDialog();
  if (kit::Ui.ErrorReported) return;

  const uint32_t known = kit::RecordCount(file, kReadPlace);
  std::unordered_set<std::string> keys = ReadKnownKeys(file, known);
  std::vector<uint8_t> added;  // the new records, in the order they are appended
  auto& log = contest::Log;
  const uint32_t n = contest::LogRecordCount();
  contest::ScanLog(log.LogFile, n, [&](uint32_t, const contest::QsoRecord& qso) {
    log.CurrentRecord = qso;
    if (!keys.insert(CallKey(qso.Call.Str())).second) return;
    size_t at = added.size();
    added.resize(at + kCallInfoRecordSize);
    EncodeCallInfo(NewRecordFor(qso), &added[at]);
  });
  const uint32_t newCount = uint32_t(added.size() / kCallInfoRecordSize);
  if (newCount > 0) kit::WriteRecords(file, known, newCount, added.data(), kWritePlace);

  kit::Ui.Scratch = kContext;
  kit::CloseRecordFile(file);
  kit::DiskErrorDialog();
}

}  // namespace callinfo
