// The printed log (post-processing menu F5) and the confirmation window
// that closes every printout.
#pragma once

namespace post {

// Prints the whole log in pages of 50 rows with the BEZ and BLD
// first-occurrence marks and "DUPE" rows. Leaves a blank in Ui.LastKey.
void PrintLog();

// "Die Daten wurden zum Drucken in Auftrag gegeben!" and a key to close.
void ShowPrintConfirmation();

}  // namespace post
