// Start-up and the regular end of the program, and the log file as a whole.
#pragma once
#include <string>

namespace frame {

// Every program-wide value back to its start value (start-up step 2; tests
// call it before each run).
void ResetProgramState();

// The whole program: start-up, then the main menu. Leaves only by throwing
// kit::ProgramExit (regular end) or kit::RuntimeErrorExit.
void RunProgram();

// LogFileName from OwnCall and the year of the PC clock.
std::string MakeLogFileName();

// True when the name leads to a file the program keeps for something else
// (settings, district table, station information, printer, the temporary
// log, a split log, an export or submission file of the open log or of the
// named one) or to something that is not a file: a log under it would
// destroy that file.
bool IsReservedFileName(const std::string& name);

// Removes the temporary files that a sort, delete, export or save killed
// midway left behind: the program's own names only, and none that another
// copy is writing.
void RemoveLeftovers();
void OpenLogFile();
void CloseLogFile();
[[noreturn]] void ExitProgram();

}  // namespace frame
