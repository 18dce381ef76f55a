// Editing log entries: the full-screen edit of one entry (browser F3 or
// Enter), the quick edit of the last seven QSOs on the contest screen
// (Down in its entry fields), and the duplicate mark decided anew after an
// edit.
#pragma once
#include <cstdint>
#include <string>

#include "data/qso_record.h"

namespace logedit {

// Full-screen edit of entry n (1-based). Returns with the browser's empty
// table frame on the screen.
void EditEntry(int n);

// Edits the newest entries in the list rows 18-24 of the contest screen;
// the caller redraws its screen.
void QuickEdit();

// True when another entry of the log than the one at position p has the
// same Call, Band and Mode as rec (exact texts). Reads the log through a
// handle of its own.
bool IsEditDupe(const data::QsoRecord& rec, uint32_t p);

// The band after F2 of the edit screen: 80m, 40m, 30m, then 80m again.
std::string NextBand(const std::string& band);
// The mode after F3 of the edit screen: SSB and "CW " in turn.
std::string NextMode(const std::string& mode);

}  // namespace logedit
