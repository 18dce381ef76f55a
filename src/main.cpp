// quarno: the program's entry. Reads the command line and the configuration,
// refuses a second copy in the same directory,
// starts the terminal, runs the program, and gives the terminal back on
// every way out: the regular end, a run-time error, an ending signal
// (SIGTERM, SIGHUP, SIGINT, SIGQUIT), and an unexpected failure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "data/qso_record.h"
#include "frame/command_line.h"
#include "frame/startup.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/instance_lock.h"
#include "kit/printer.h"
#include "kit/rig_client.h"
#include "kit/terminal.h"

namespace {

// Every QSO is on the disk already once it is logged; this only covers
// writes made since the last sync (an edit in progress) before a shutdown
// takes the machine down.
void SyncLogFile() {
  if (data::Log.LogFile.fd >= 0) fdatasync(data::Log.LogFile.fd);
}

// An exception that escapes where none may (a noexcept function) must not
// leave the terminal in raw mode.
[[noreturn]] void OnTerminate() {
  kit::rig::Stop();
  kit::terminal::Stop();
  std::fputs("quarno: internal error, program stopped.\n", stderr);
  std::abort();
}

}  // namespace

int main(int argc, char* argv[]) {
  std::set_terminate(OnTerminate);
  // Options and the configuration come first: --help works anywhere, and a
  // bad configuration ends the start before the lock, the terminal or any
  // file of the directory is touched.
  const frame::StartRequest start = frame::ReadCommandLine(argc, argv, stdout, stderr);
  if (!start.run) return start.exitCode;
  // Two copies appending to one log would interleave their records; the
  // second one goes before it has opened anything or touched the terminal.
  if (!kit::TakeDirectoryLock()) {
    std::fprintf(stderr, "%s\n",
                 kit::Cp437ToUtf8("quarno läuft in diesem Verzeichnis schon; ein zweites Programm "
                                  "würde dieselbe Logdatei beschreiben."_cp)
                     .c_str());
    return 1;
  }
  kit::ConfigurePrinter();
  // The rigctld this program starts ends with it on every way out.
  struct RigSession {
    RigSession() { kit::rig::StartFromConfig(); }
    ~RigSession() { kit::rig::Stop(); }
  } rig;
  try {
    kit::terminal::Start();
    frame::RunProgram();
  } catch (const kit::ProgramExit& e) {
    // Where the last screen stays visible it already holds the farewell.
    if (!kit::terminal::StopShowingLastScreen())
      std::printf("\n%s\n", kit::Cp437ToUtf8(e.farewell).c_str());
    return e.code;
  } catch (const kit::RuntimeErrorExit& e) {
    kit::terminal::Stop();
    std::printf("Runtime error %d at %s.\n", e.code, kit::Cp437ToUtf8(e.place).c_str());
    return e.code;
  } catch (const kit::terminal::Terminated& e) {
    kit::terminal::Stop();
    SyncLogFile();
    return 128 + e.signal;
  } catch (const std::exception& e) {
    kit::terminal::Stop();
    SyncLogFile();
    std::fprintf(stderr, "quarno: %s\n", e.what());
    return 1;
  } catch (...) {
    kit::terminal::Stop();
    SyncLogFile();
    std::fputs("quarno: internal error, program stopped.\n", stderr);
    return 1;
  }
  kit::terminal::Stop();
  return 0;
}
