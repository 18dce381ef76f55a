// The program's command line: the options --help, --version, --config FILE
// and --print-config, and the reading of the configuration that a start
// runs with. Everything here happens before the program takes the terminal
// or touches a file of the working directory.
#pragma once
#include <cstdio>

namespace frame {

// What main() does after the command line has been read.
struct StartRequest {
  bool run = false;  // start the program; the configuration is in effect
  int exitCode = 0;  // otherwise end at once with this code
};

// Reads the options and, where the program is to start or the configuration
// to be shown, the configuration file. Help, version and the configuration
// go to `out`; a bad option or a bad configuration is told on `err` and
// gives exit code 2.
StartRequest ReadCommandLine(int argc, char* argv[], std::FILE* out, std::FILE* err);

}  // namespace frame
