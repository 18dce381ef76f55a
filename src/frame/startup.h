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

void OpenLogFile();
void CloseLogFile();
[[noreturn]] void ExitProgram();

}  // namespace frame
