// quarno: the program's entry. Starts the terminal, runs the program, and
// gives the terminal back on every way out.
#include <cstdio>

#include "frame/startup.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/printer.h"
#include "kit/terminal.h"

int main() {
  kit::ConfigurePrinterFromEnvironment();
  kit::terminal::Start();
  try {
    frame::RunProgram();
  } catch (const kit::ProgramExit& e) {
    kit::terminal::Stop();
    std::printf("\n%s\n", kit::Cp437ToUtf8(e.farewell).c_str());
    return e.code;
  } catch (const kit::RuntimeErrorExit& e) {
    kit::terminal::Stop();
    std::printf("Runtime error %d at %s.\n", e.code, kit::Cp437ToUtf8(e.place).c_str());
    return e.code;
  }
  kit::terminal::Stop();
  return 0;
}
