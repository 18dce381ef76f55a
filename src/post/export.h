// The ADIF and text export of the log (post-processing menu F9).
#pragma once
#include <string>

namespace post {

// Writes the whole log as an ADIF file and as a plain text list beside the
// log file (".ADI" and ".TXT"). Each file appears under its name only once
// it is complete. Leaves a blank in Ui.LastKey.
void ExportLog();

// The export file name: LogFileName up to its first "." plus extension,
// cut to 13 characters.
std::string ExportFileName(const std::string& logFileName, const std::string& extension);

}  // namespace post
