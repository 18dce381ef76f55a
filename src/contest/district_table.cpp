// Loading BEZIRKE.DAT into the district table.
#include "contest/district_table.h"

#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/shared.h"

namespace contest {

DistrictTableState DistrictTable;

int StateNumber(const DistrictEntry& e) {
  if (e.StateText.size() == 1 && e.StateText[0] >= '0' && e.StateText[0] <= '9') return e.StateText[0] - '0';
  return 0;
}

namespace {
std::string Field(const std::string& line, size_t from, size_t len) {
  return from < line.size() ? line.substr(from, len) : std::string();
}
}  // namespace

void LoadDistrictTable() {
  std::string data;
  bool ok = kit::ReadWholeFile("BEZIRKE.DAT", data);
  kit::DiskErrorDialog("BEZIRKE.DAT");
  // Without the table nothing can be checked; the first read of the file
  // that did not open ends the program.
  if (!ok) kit::RuntimeError(kit::ioerr::kNotOpen, "Lesen von BEZIRKE.DAT");
  auto& entries = DistrictTable.Entries;
  entries.clear();
  size_t pos = 0;
  // Lines past the table's capacity are dropped.
  while (pos < data.size() && data[pos] != 26 && entries.size() < size_t(kDistrictCapacity)) {
    size_t end = pos;
    while (end < data.size() && data[end] != '\r' && data[end] != '\n' && data[end] != 26) ++end;
    std::string line = data.substr(pos, std::min<size_t>(end - pos, 255));
    pos = end;
    if (pos < data.size() && data[pos] == '\r') ++pos;
    if (pos < data.size() && data[pos] == '\n') ++pos;
    DistrictEntry e;
    e.Code = Field(line, 0, 2);
    e.StateText = Field(line, 3, 1);
    e.Name = Field(line, 5, 20);
    entries.push_back(e);
  }
}

}  // namespace contest
