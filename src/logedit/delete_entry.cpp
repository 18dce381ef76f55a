// Deleting an entry: the log without it is written to quarno.tmp, put on
// the device and renamed over the log in one step, so that a crash or a
// failing rename never leaves the contest without its log.
#include "logedit/delete_entry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/qso_record.h"
#include "data/settings.h"
#include "logedit/browse_log.h"
#include "logedit/edit_notices.h"
#include "logedit/log_replace.h"

namespace logedit {

using data::kQsoRecordSize;

int DeleteEntry(int n) {
  using data::kQsoRecordSize;
  uint32_t count = data::LogRecordCount();
  std::vector<uint8_t> bytes = ReadLogBytes(count);
  if (n >= 1 && uint32_t(n) <= count) {
    auto at = bytes.begin() + std::ptrdiff_t(size_t(n - 1) * kQsoRecordSize);
    bytes.erase(at, at + kQsoRecordSize);
  }
  if (!ReplaceLog(bytes)) return int(count);  // quarno.tmp not created: log as it was
  int newCount = int(data::LogRecordCount());
  if (data::Options.OnlinePrint) PrintDeleteNotice(n);
  DrawEmptyBrowserRows();
  return newCount;
}

}  // namespace logedit
