// Starting and ending the rigctld that the program runs itself: fork and
// exec with an argument list (never a shell), loopback only, ended by its
// process id.
#pragma once
#include <string>
#include <vector>

namespace kit::rig {

// The operator's arguments split at blanks; quotes are not interpreted.
std::vector<std::string> SplitArguments(const std::string& text);
// A TCP port on 127.0.0.1 that nobody listens on now; 0 when none found.
int FreeLoopbackPort();
// Starts `program` with args + "-T 127.0.0.1 -t PORT", its standard files
// on /dev/null. Returns the process id, or 0 with `error` set when it could
// not be started. The child ends itself should this program die.
int StartDaemon(const std::string& program, const std::vector<std::string>& args, int port,
                std::string& error);
// False once the process has ended (it is then reaped).
bool DaemonRunning(int pid);
// Ends the process: SIGTERM (and SIGCONT, should it be stopped), then
// SIGKILL after a short grace, and reaps it.
void EndDaemon(int pid);

}  // namespace kit::rig
