// Fuzz target: QUARNOC.DAT through LoadSettings. Any file must load or end
// with the run-time error 106 of a bad number line; what loaded keeps every
// text within its maximum and comes back unchanged through SaveSettings and
// a second LoadSettings.
#include <cstddef>
#include <cstdint>

#include "data/settings.h"
#include "fuzz_support.h"

namespace {

using data::SettingsValues;

void RequireWithin(const std::string& v, size_t max, const char* what) {
  fuzz::Require(v.size() <= max, what);
}

void RequireSame(const SettingsValues& a, const SettingsValues& b) {
  fuzz::Require(a.OwnCall == b.OwnCall, "OwnCall changed by save and load");
  fuzz::Require(a.OpName == b.OpName, "OpName changed by save and load");
  fuzz::Require(a.ClubOperator == b.ClubOperator, "ClubOperator changed by save and load");
  fuzz::Require(a.OpStreet == b.OpStreet, "OpStreet changed by save and load");
  fuzz::Require(a.OpTown == b.OpTown, "OpTown changed by save and load");
  fuzz::Require(a.Radio == b.Radio, "Radio changed by save and load");
  fuzz::Require(a.Antenna == b.Antenna, "Antenna changed by save and load");
  fuzz::Require(a.Power == b.Power, "Power changed by save and load");
  for (int i = 0; i < 3; ++i) fuzz::Require(a.InfoLines[i] == b.InfoLines[i], "InfoLines changed by save and load");
  fuzz::Require(a.OwnDistrict == b.OwnDistrict, "OwnDistrict changed by save and load");
  fuzz::Require(a.ScoringClass == b.ScoringClass, "ScoringClass changed by save and load");
  fuzz::Require(a.UtcOffset == b.UtcOffset, "UtcOffset changed by save and load");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FreshProgram();
  fuzz::PutFile("QUARNOC.DAT", data, size);

  fuzz::Outcome o = fuzz::Run(data::LoadSettings);
  if (o.how == fuzz::Ended::RuntimeError) {
    // The file exists and can be read: only a line 13 or 14 that is no
    // number may stop the program.
    fuzz::Require(o.code == 106, "run-time error other than 106 for a readable settings file");
    return 0;
  }
  fuzz::Require(o.how == fuzz::Ended::Returned, "LoadSettings waited for a key on a readable file");

  const SettingsValues& s = data::Settings;
  RequireWithin(s.OwnCall, 13, "OwnCall longer than 13");
  RequireWithin(s.OpName, 30, "OpName longer than 30");
  RequireWithin(s.ClubOperator, 30, "ClubOperator longer than 30");
  RequireWithin(s.OpStreet, 30, "OpStreet longer than 30");
  RequireWithin(s.OpTown, 30, "OpTown longer than 30");
  RequireWithin(s.Radio, 30, "Radio longer than 30");
  RequireWithin(s.Antenna, 30, "Antenna longer than 30");
  RequireWithin(s.Power, 30, "Power longer than 30");
  for (const auto& line : s.InfoLines) RequireWithin(line, 67, "an info line longer than 67");
  RequireWithin(s.OwnDistrict, 2, "OwnDistrict longer than 2");

  SettingsValues loaded = s;
  o = fuzz::Run(data::SaveSettings);
  fuzz::Require(o.how == fuzz::Ended::Returned, "SaveSettings failed after a good load");
  data::Settings = SettingsValues{};
  o = fuzz::Run(data::LoadSettings);
  fuzz::Require(o.how == fuzz::Ended::Returned, "the file written by SaveSettings does not load");
  RequireSame(loaded, data::Settings);
  return 0;
}
