// The values that survive from one run to the next in "QUARNOC.DAT", and
// the run options that start at their defaults every time.
#pragma once
#include <string>

namespace data {

struct SettingsValues {
  std::string OwnCall = "NOCALL";  // own call sign, max 13
  std::string OpName;              // first name and surname, max 30
  std::string ClubOperator;        // operator when a club call is used, max 30
  std::string OpStreet;            // street, max 30
  std::string OpTown;              // postcode and town, max 30
  std::string Radio;               // transceiver type, max 30
  std::string Antenna;             // antenna(s), max 30
  std::string Power;               // output power as typed, max 30
  std::string InfoLines[3];        // free lines for the cover sheet, max 67 each
  std::string OwnDistrict;         // own district identifier, max 2
  int ScoringClass = 1;            // 1 SSB, 2 CW, 3 MIX
  int UtcOffset = -2;              // hours added to the PC clock to get UTC
};
extern SettingsValues Settings;

struct RunOptions {
  bool AutoPrefixOE = true;  // the call field opens with "OE"
  bool OnlinePrint = false;  // every QSO is printed as it is logged
};
extern RunOptions Options;

constexpr const char* kSettingsFileName = "QUARNOC.DAT";

// Reads QUARNOC.DAT over the defaults, if it exists.
void LoadSettings();
// Writes QUARNOC.DAT (at every regular end); a failure is reported and
// may end the program.
void SaveSettings();
// The same file, written where no dialog may wait for a key (the program is
// being ended from outside). False when it could not be written; the old
// file then stays as it was.
bool WriteSettingsFile();
// Writes QUARNOC.DAT at once when a value in it has changed since it was
// read or last written, without a word on failure: the menus call it after
// each change, so that an end without SaveSettings keeps what was set.
void KeepSettings();
// Takes the values in memory as those on the disk (after a reset).
void MarkSettingsStored();

}  // namespace data
