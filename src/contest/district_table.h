// The district table from BEZIRKE.DAT: valid district identifiers, their
// names and federal states, and the worked marks per band.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace contest {

constexpr int kDistrictCapacity = 140;  // entries kept from BEZIRKE.DAT
constexpr int kGridDistricts = 112;     // entries with a place in the entry-screen grid

struct DistrictEntry {
  std::string Code;       // identifier, positions 1-2, max 2
  std::string Name;       // name, positions 6-25, max 20
  std::string StateText;  // federal-state character, position 4, max 1
  bool Worked40 = false;  // district multiplier on 40 m
  bool Worked80 = false;  // district multiplier on 80 m
  bool New40 = true;      // log printout: first 40 m QSO not printed yet
  bool New80 = true;      // likewise on 80 m
};

struct DistrictTableState {
  std::vector<DistrictEntry> Entries;  // in file order; entry k is Entries[k-1]
};
extern DistrictTableState DistrictTable;

// The decimal value of StateText, 0 when it is not a digit 1..9.
int StateNumber(const DistrictEntry& e);

// Grid place of entry k (1-based): column 3 + 3*((k-1) div 7), row 2 + (k-1) mod 7.
inline int GridCol(int k) { return 3 + 3 * ((k - 1) / 7); }
inline int GridRow(int k) { return 2 + (k - 1) % 7; }

void LoadDistrictTable();

// What the district check found: whether the district is known, and the
// last entry with that identifier (its federal state decides the QSO's).
struct DistrictCheck {
  bool Found = false;
  int16_t State = 0;
  DistrictEntry Match;
};
// Looks d up on CurBand: sets its worked mark there and recounts
// DistrictMultCount.
DistrictCheck CheckDistrict(const std::string& d);
// The check on the screen: the panel's two info lines (or the refusal and
// its beep) and the grid cells of d recoloured by their worked bands.
void ShowDistrictCheck(const std::string& d, const DistrictCheck& check);
void ShowDistrictInfo();

}  // namespace contest
