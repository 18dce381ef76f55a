// Fuzz target: BEZIRKE.DAT through LoadDistrictTable, then the table's
// texts on the screen. Every readable file is a table: no run-time error,
// no dialog, at most 140 entries, each field within its width and free of
// line ends. The district check and the information window then run on the
// loaded table with an identifier and a key taken from the input; the
// window must leave the screen as it found it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/stats.h"
#include "data/qso_record.h"
#include "fuzz_support.h"
#include "kit/console.h"
#include "kit/headless.h"

namespace {

bool HasLineEnd(const std::string& s) {
  return s.find_first_of(std::string("\r\n\x1a", 3)) != std::string::npos;
}

bool SameScreen(const kit::CellBuffer& a, const kit::CellBuffer& b) {
  return std::equal(a.begin(), a.end(), b.begin(),
                    [](const kit::Cell& x, const kit::Cell& y) { return x.ch == y.ch && x.attr == y.attr; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FreshProgram();
  fuzz::PutFile("BEZIRKE.DAT", data, size);

  fuzz::Outcome o = fuzz::Run(contest::LoadDistrictTable);
  fuzz::Require(o.how == fuzz::Ended::Returned, "a readable BEZIRKE.DAT did not load");

  const auto& entries = contest::DistrictTable.Entries;
  fuzz::Require(entries.size() <= size_t(contest::kDistrictCapacity), "more than 140 districts");
  fuzz::Require(size == 0 || data[0] == 26 || !entries.empty(), "a file with a first line gave no entry");
  for (const auto& e : entries) {
    fuzz::Require(e.Code.size() <= 2, "identifier longer than 2");
    fuzz::Require(e.StateText.size() <= 1, "state text longer than 1");
    fuzz::Require(e.Name.size() <= 20, "name longer than 20");
    fuzz::Require(!HasLineEnd(e.Code) && !HasLineEnd(e.StateText) && !HasLineEnd(e.Name),
                  "a line end inside a field");
    fuzz::Require(!e.Worked40 && !e.Worked80 && e.New40 && e.New80, "worked marks not reset");
    int state = contest::StateNumber(e);
    fuzz::Require(state >= 0 && state <= 9, "state number out of 0..9");
  }

  // The identifier to check: the first two bytes of the input, as typed.
  std::string typed(reinterpret_cast<const char*>(data), std::min<size_t>(size, 2));
  typed.resize(2, ' ');
  contest::Entry.CurBand = (size % 3 == 0) ? "80m" : (size % 3 == 1) ? "40m" : "30m";
  bool found = false;
  o = fuzz::Run([&] { found = contest::CheckDistrict(typed).Found; });
  fuzz::Require(o.how == fuzz::Ended::Returned, "CheckDistrict did not return");
  bool listed = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.Code == typed; });
  fuzz::Require(found == listed, "CheckDistrict disagrees with the table");
  fuzz::Require(contest::Stats.DistrictMultCount >= 0 &&
                    contest::Stats.DistrictMultCount <= 2 * int(entries.size()),
                "district multipliers out of range");

  // The information window with the last byte of the input as the key.
  kit::CellBuffer before = kit::VideoMemory();
  kit::headless::TypeKey(size ? data[size - 1] : 'A');
  kit::headless::TypeKey(kit::key::kEsc);
  o = fuzz::Run(contest::ShowDistrictInfo);
  fuzz::Require(o.how == fuzz::Ended::Returned, "ShowDistrictInfo did not return on Esc");
  fuzz::Require(SameScreen(before, kit::VideoMemory()), "ShowDistrictInfo did not restore the screen");
  return 0;
}
