// Duplicate evaluation: every QSO that repeats an earlier record of the log
// with the same call, band and mode (the stored texts, exactly) is marked
// Dupe, every other mark is cleared, and the number of matching pairs
// (earlier record, later record) is shown.
//
// The result is that of comparing each record with every earlier one, but
// found with one read of the log and a table of how often each key has
// been seen so far, so a full log of 32 767 QSOs takes no longer than
// reading it once. Only records whose mark changes are written back.
#include "post/duplicate_eval.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/qso_record.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace post {

using data::kQsoRecordSize;
namespace {

// The texts that make two QSOs the same, each with its length in front so
// that no two different triples give the same key.
std::string DupeKey(const data::QsoRecord& r) {
  std::string key;
  for (const std::string& part : {r.Call.Str(), r.Band.Str(), r.Mode.Str()}) {
    key += char(part.size());
    key += part;
  }
  return key;
}

// Writes the records [first, last) of bytes back at their own positions.
void WriteRun(kit::RecordFile& f, const std::vector<uint8_t>& bytes, uint32_t first, uint32_t last,
              const std::string& place) {
  if (last > first)
    kit::WriteRecords(f, first, last - first, bytes.data() + size_t(first) * kQsoRecordSize, place);
}

}  // namespace

void EvaluateDuplicates() {
  using kit::WriteAt;
  auto& log = data::Log;
  kit::OpenPopup({20, 12, 65, 13});
  WriteAt(2, 1, " Mögliche Doppelverbindungen werden"_cp);
  WriteAt(2, 2, " ausgewertet...");
  kit::Delay(400);

  // A handle of our own on the log; a failed open is reported, and the
  // record count on the unopened handle then ends the program.
  kit::RecordFile second;
  kit::OpenRecordFile(second, log.LogFileName, kQsoRecordSize);
  kit::DiskErrorDialog(log.LogFileName);
  const std::string place = "Doppelauswertung " + log.LogFileName;
  uint32_t n = kit::RecordCount(second, place);

  std::vector<uint8_t> bytes(size_t(n) * kQsoRecordSize);
  if (n > 0) kit::ReadRecords(second, 0, n, bytes.data(), place);

  // seen[key]: records with this key at lower positions. Each of them is
  // one matching pair with the record under test.
  std::unordered_map<std::string, uint32_t> seen;
  seen.reserve(n);
  std::vector<bool> changed(n, false);
  uint64_t pairs = 0;
  data::QsoRecord rec;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* p = bytes.data() + size_t(i) * kQsoRecordSize;
    data::DecodeQso(p, rec);
    uint32_t& earlier = seen[DupeKey(rec)];
    pairs += earlier;
    uint8_t mark = earlier > 0 ? 1 : 0;
    ++earlier;
    if (p[data::qso_field::kDupe] != mark) {
      p[data::qso_field::kDupe] = mark;
      changed[i] = true;
    }
  }
  for (uint32_t i = 0; i < n;) {
    if (!changed[i]) {
      ++i;
      continue;
    }
    uint32_t end = i;
    while (end < n && changed[end]) ++end;
    WriteRun(second, bytes, i, end, "Schreiben in " + log.LogFileName);
    i = end;
  }
  if (n > 0) data::DecodeQso(bytes.data() + size_t(n - 1) * kQsoRecordSize, log.CurrentRecord);

  kit::ClearWindow();
  WriteAt(2, 1, "  Alle Daten durchsucht! - " + std::to_string(pairs) + " gefunden!");
  WriteAt(2, 2, "               Eine Taste!");
  kit::ReadAnswerToLastKey();
  kit::Ui.LastKey = ' ';
  kit::ClosePopup(2);

  kit::CloseRecordFile(second);
  kit::DiskErrorDialog(log.LogFileName);
}

}  // namespace post
