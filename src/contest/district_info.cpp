// The district check of every received identifier, and the district
// information window (F9) that lists districts by initial letter or state.
#include <algorithm>
#include <string>
#include <string_view>

#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/stats.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace contest {

namespace {

// The identifiers compared the way the whole table is searched after every
// QSO: most differ in their first character, which is looked at first.
bool SameCode(const std::string& code, const std::string& d) {
  return code.size() == d.size() && (d.empty() || code[0] == d[0]) && code == d;
}

}  // namespace

DistrictCheck CheckDistrict(const std::string& d) {
  const bool on80 = Entry.CurBand == "80m", on40 = Entry.CurBand == "40m";
  int32_t mults = 0;
  const DistrictEntry* match = nullptr;
  for (DistrictEntry& e : DistrictTable.Entries) {
    if (SameCode(e.Code, d)) {
      if (on80) e.Worked80 = true;
      if (on40) e.Worked40 = true;
      match = &e;
    }
    mults += (e.Worked40 ? 1 : 0) + (e.Worked80 ? 1 : 0);
  }
  Stats.DistrictMultCount = mults;
  DistrictCheck check;
  // The last entry of the identifier decides, as it is the last one met.
  if (match) {
    check.Found = true;
    check.State = int16_t(StateNumber(*match));
    check.Match = *match;
  }
  return check;
}

void ShowDistrictCheck(const std::string& d, const DistrictCheck& check) {
  if (check.Found) {
    const DistrictEntry& e = check.Match;
    kit::WriteAt(68, 21, kit::Cut(e.Code + " (" + e.StateText + ") =   ", 20));
    // The name over its 20 columns, laid out on the stack: a name that
    // fills them is longer than a string holds without the heap.
    char name[20];
    const size_t shown = std::min<size_t>(e.Name.size(), sizeof name);
    std::copy_n(e.Name.begin(), shown, name);
    std::fill(name + shown, name + sizeof name, ' ');
    kit::WriteAt(59, 22, std::string_view(name, sizeof name));
  } else {
    kit::WriteAt(68, 21, "Ungültiger"_cp);
    kit::WriteAt(59, 22, "Bezirkskenner");
    kit::Beep(510, 500);
  }
  const auto& entries = DistrictTable.Entries;
  int grid = std::min<int>(int(entries.size()), kGridDistricts);
  for (int k = 1; k <= grid; ++k) {
    const DistrictEntry& e = entries[size_t(k - 1)];
    if (!SameCode(e.Code, d)) continue;
    if (e.Worked80 && e.Worked40) kit::SetTextColor(14);
    else if (e.Worked80) kit::SetTextColor(11);
    else if (e.Worked40) kit::SetTextColor(12);
    kit::WriteAt(GridCol(k), GridRow(k), e.Code);
    kit::SetTextColor(10);
  }
}

namespace {

struct ListPlace {
  int column = 1;  // 1: left list, 30: right list
  int line = 1;    // 1..14
};

void ListDistrict(const DistrictEntry& e, ListPlace& at) {
  kit::WriteAt(at.column + 10, at.line + 4, e.Code + " " + e.StateText + " " + e.Name);
  if (++at.line > 14) {
    at.line = 1;
    at.column = 30;
  }
}

}  // namespace

void ShowDistrictInfo() {
  kit::OpenPopup({3, 3, 78, 23});
  kit::ClearWindow();
  for (;;) {
    ListPlace at;
    kit::WriteAt(15, 1, "Bitte Geben Sie den Anfangsbuchstaben des Bezirks");
    kit::WriteAt(15, 2, "oder eine Zahl für's Bundesland ein! "_cp);
    kit::WriteAt(5, 21, "ESC - Zurück! "_cp);
    unsigned char k = kit::UpCase(kit::ReadKey());
    kit::ClearWindow();
    const std::string typed(1, char(k));
    for (const DistrictEntry& e : DistrictTable.Entries) {
      if (e.StateText == typed) ListDistrict(e, at);
      if (!e.Name.empty() && e.Name[0] == typed[0]) ListDistrict(e, at);
    }
    if (k == 0) {
      kit::ReadKey();  // the scan code of an extended key ends the window too
      break;
    }
    if (k == kit::key::kEsc || k == kit::key::kEnter) break;
  }
  kit::ClosePopup(1);
}

}  // namespace contest
