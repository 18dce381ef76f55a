// Deleting an entry: the log without it is written to quarno.tmp, put on
// the device and renamed over the log in one step, so that a crash or a
// failing rename never leaves the contest without its log.
#include "logedit/delete_entry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "contest/qso_record.h"
#include "frame/settings.h"
#include "logedit/browse_log.h"
#include "logedit/edit_notices.h"
#include "logedit/log_replace.h"

namespace logedit {

int DeleteEntry(int n) {
  using contest::kQsoRecordSize;
  uint32_t count = contest::LogRecordCount();
  std::vector<uint8_t> bytes = ReadLogBytes(count);
  if (n >= 1 && uint32_t(n) <= count) {
    auto at = bytes.begin() + std::ptrdiff_t(size_t(n - 1) * kQsoRecordSize);
    bytes.erase(at, at + kQsoRecordSize);
  }
  if (!ReplaceLog(bytes)) return int(count);  // quarno.tmp not created: log as it was
  int newCount = int(contest::LogRecordCount());
  if (frame::Options.OnlinePrint) PrintDeleteNotice(n);
  DrawEmptyBrowserRows();
  return newCount;
}

}  // namespace logedit
