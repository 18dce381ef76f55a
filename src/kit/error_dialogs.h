// The two error dialogs: failed file opens, creates, closes and deletions,
// and a printer that is not ready. Neither ends the program.
#pragma once
#include <string>

namespace kit {

// Shows the error of the last open/create/close/erase/rename, if any, with
// context (the file's name, mostly) in front of the text; waits for a key.
void DiskErrorDialog(const std::string& context);

// Tests the printer; when it is not ready shows why and waits for a key.
// Afterwards Ui.ErrorReported tells whether the print job must be dropped.
void PrinterErrorDialog();

// The German texts, by DOS error number and by printer status byte.
std::string DiskErrorText(int code, const std::string& context);
std::string PrinterStatusText(int status);

}  // namespace kit
