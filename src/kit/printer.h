// The printer on the first parallel port, rebuilt as a file or device that
// receives exactly the bytes a printer would (code page 437, CR LF, form
// feeds). By default the file "LPT1.PRN" in the current directory, appended
// to; the configuration's "printer" (or QUARNO_PRINTER) may name another
// file or device.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

// Where printed bytes go: the configuration's "printer" at start.
void SetPrinterPath(const std::string& path);
const std::string& PrinterPath();
void ConfigurePrinter();

// Status byte of the port as the printer service reports it after sending
// one character: ready is 16 (selected, no time-out, no I/O error, paper).
// A target that cannot be opened or written gives a status that fits the
// cause: 48 missing device or directory, or a pipe whose reader has gone,
// 56 disk or device full, 24 no write permission, 17 (time-out) a printer
// that takes nothing for two seconds, 72 any other failure. Never blocks.
uint8_t PrinterSendChar(uint8_t ch);
// PrinterSendChar, and when the printer took the character (status 16),
// PrinterWrite(then, place) after it: the same bytes, the same status and
// the same failures as the two calls one after the other.
uint8_t PrinterSendCharThen(uint8_t ch, std::string_view then, std::string_view place);

// Prints bytes; a failure ends the program with the run-time error
// 150 + critical-error code (159 out of paper, 152 not ready, also a
// time-out or a gone reader, 160 write fault).
void PrinterWrite(std::string_view bytes, std::string_view place);
void PrinterWriteLine(std::string_view line, std::string_view place);  // + CR LF

// Lets go of the device (at the end of the program and in tests).
void ClosePrinter();

}  // namespace kit
