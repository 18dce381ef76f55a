// The entry screen with a transceiver attached: row 1 shows the rig's
// frequency and mode (or why they are not taken), band, mode and frequency
// of new QSOs follow the rig, and F1/F2 tune the rig instead of the
// program's values. Without a rig nothing here does anything.
#pragma once
#include <cstdint>
#include <string>

namespace contest {

// The screen was drawn anew: the rig line is written again at the next wait.
void RigScreenStart();
// Run while an entry field waits for a key: polling on, and what the rig
// reported since the last call shown and applied to the run values.
void FollowRig();
// The field has its key: no polls until it waits again, so no other screen
// is polled behind and a QSO being logged keeps the values shown.
void PauseRig();
// F1 (band) or F2 (mode) with a rig that answers: the rig is tuned and the
// screen follows what it then reports. False: handle the key as without rig.
bool TuneRig(uint8_t scan);

// "80m", "40m", "30m" for a frequency inside a contest band, else empty.
std::string ContestBandOf(int64_t hz);
// "SSB" or "CW " for a hamlib mode name the contest knows, else empty.
std::string ContestModeOf(const std::string& rigMode);
// The frequency as MHz text for Freq: kHz always, Hz where not zero
// ("7.0125", "3.600", "10.123456").
std::string FreqTextOf(int64_t hz);

}  // namespace contest
