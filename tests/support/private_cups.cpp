// The private cupsd: its two configuration files, a copying backend, the
// cups-exec helper the scheduler starts its children through, and a wait
// for the scheduler to answer.
#include "support/private_cups.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/pdf_tools.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

// Binding to port 0 lets the kernel choose a free port, and getsockname tells which. The socket is
// closed again so that cupsd can bind the port, hence it is free only at this moment. 0 means that
// none was found.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// The stream is a temporary that closes at the end of its statement, so the text is written out
// before the permissions change.
void Write(const fs::path& p, const std::string& text, fs::perms perms) {
  std::ofstream(p) << text;
  fs::permissions(p, perms);
}

// The private ServerBin holds only what Start puts there, so the installed helper is linked into
// it.
const char* const kCupsExec = "/usr/lib/cups/daemon/cups-exec";

}  // namespace

PrivateCups::~PrivateCups() { Stop(); }

// The folders and the backend come first, then the scheduler, and last the queue, which lpadmin
// can add only to a scheduler that answers. Each failure after the folder exists ends in Stop,
// which removes it. why must not be null, and after a retry it can hold text even though the
// result is true.
bool PrivateCups::Start(const std::string& queue, std::string* why) {
  if (access("/usr/sbin/cupsd", X_OK) != 0 || access(kCupsExec, X_OK) != 0) {
    *why = "cupsd (Debian package cups) not installed";
    return false;
  }
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/quarno-cups-XXXXXX";
  if (!mkdtemp(tmpl)) {
    *why = "no temporary directory";
    return false;
  }
  dir_ = tmpl;
  queue_ = queue;
  fs::path d = dir_;
  for (const char* sub : {"bin/backend", "bin/daemon", "spool", "cache", "state", "log", "tmp", "out"})
    fs::create_directories(d / sub);
  // The scheduler drops to user lp as root: it must reach its folders.
  for (auto& e : fs::recursive_directory_iterator(d))
    if (e.is_directory()) fs::permissions(e.path(), fs::perms(0755));
  // mkdtemp makes the folder with mode 0700, and the iterator above visits only what lies inside
  // it, so the top folder needs its own change.
  fs::permissions(d, fs::perms(0755));
  // This has to follow the loop, which would set the folder back to 0755. Each user may write
  // here, and the sticky bit keeps them from deleting each other's files.
  fs::permissions(d / "tmp", fs::perms(01777));
  fs::create_symlink(kCupsExec, d / "bin/daemon/cups-exec");
  // Without arguments a backend lists its devices; with them it prints job
  // $1 from file $6 or standard input. Mode 0700 runs it as its owner.
  Write(d / "bin/backend/qcopy",
        "#!/bin/sh\n"
        "[ $# -eq 0 ] && { echo 'direct qcopy \"Unknown\" \"copy\"'; exit 0; }\n"
        "out=${DEVICE_URI#qcopy:}\n"
        "if [ $# -ge 6 ]; then cat \"$6\" > \"$out/.job-$1\"; else cat > \"$out/.job-$1\"; fi\n"
        "mv \"$out/.job-$1\" \"$out/job-$1.pdf\"\n",
        fs::perms(0700));
  // A port found free may be taken by another program before cupsd binds
  // it: then the scheduler ends at once, and a new port is tried.
  bool answering = false;
  // Each round picks a new port and writes both configuration files again. Stop(false) keeps the
  // folder, since the next round needs its backend and subfolders.
  for (int attempt = 0; attempt < 3 && !answering; ++attempt) {
    answering = StartScheduler(why);
    if (!answering) Stop(false);
  }
  if (!answering) {
    Stop();
    return false;
  }
  int st = -1;
  // The device address carries the output folder: the backend takes "qcopy:" off DEVICE_URI and
  // writes to what is left. The raw model hands the job over without filtering.
  RunTool({"lpadmin", "-h", server_, "-p", queue, "-E", "-v", "qcopy:" + dir_ + "/out", "-m", "raw"}, &st);
  // The reason is put together before Stop, because the log it quotes lies in the folder that Stop
  // removes.
  if (st != 0) {
    *why = "lpadmin could not add the queue: " + LastLogLine();
    Stop();
    return false;
  }
  return true;
}

// On a timeout the child is still running when this returns false, so the caller has to call Stop
// before another try.
bool PrivateCups::StartScheduler(std::string* why) {
  fs::path d = dir_;
  server_ = "127.0.0.1:" + std::to_string(FreePort());
  Write(d / "cupsd.conf",
        "Listen " + server_ +
            "\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
            "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
            "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n",
        fs::perms(0644));
  std::string files = "ServerRoot " + dir_ + "\nServerBin " + dir_ + "/bin\nStateDir " + dir_ +
                      "/state\nCacheDir " + dir_ + "/cache\nRequestRoot " + dir_ + "/spool\nTempDir " + dir_ +
                      "/tmp\nErrorLog " + dir_ + "/log/error_log\nAccessLog " + dir_ +
                      "/log/access_log\nPageLog " + dir_ + "/log/page_log\n";
  // Only root can hand its children to another user, so these lines are left out for an ordinary
  // user.
  if (getuid() == 0) files += "User lp\nGroup lp\nSystemGroup root\n";
  Write(d / "cups-files.conf", files, fs::perms(0644));

  pid_ = fork();
  if (pid_ == 0) {
    std::string conf = dir_ + "/cupsd.conf", filesConf = dir_ + "/cups-files.conf";
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    // With -f cupsd stays in the foreground, so pid_ is the scheduler itself and not a parent that
    // ends after forking.
    execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", filesConf.c_str(), (char*)nullptr);
    _exit(127);
  }
  // The scheduler answers once it listens.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int ws;
    // A child that has ended is reaped here. pid_ must be cleared with it, or Stop would signal a
    // number the system may have given to another process.
    if (waitpid(pid_, &ws, WNOHANG) == pid_) {
      pid_ = -1;
      *why = "cupsd ended at its start: " + LastLogLine();
      return false;
    }
    int st = -1;
    RunTool({"lpstat", "-h", server_, "-r"}, &st);
    if (st == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *why = "cupsd did not answer on " + server_ + ": " + LastLogLine();
  return false;
}

// Blank lines are passed over, and a log that is missing or empty gives "(no log)", so the
// messages have an ending either way.
std::string PrivateCups::LastLogLine() const {
  std::ifstream in(dir_ + "/log/error_log");
  std::string line, last = "(no log)";
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

// The scheduler gets 100 waits of 20 ms, about 2 seconds, to end before SIGKILL. Clearing pid_ and
// dir_ makes a second call do nothing, so the destructor may follow an explicit Stop.
void PrivateCups::Stop(bool removeFiles) {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int ws;
    for (int i = 0; i < 100 && waitpid(pid_, &ws, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If the loop has already reaped the child, waitpid gives -1 here and not 0, so no signal goes
    // to a process that is gone.
    if (waitpid(pid_, &ws, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &ws, 0);
    }
    pid_ = -1;
  }
  if (removeFiles && !dir_.empty()) {
    std::error_code ec;
    // With ec a file that cannot be removed is no exception, which matters because the destructor
    // comes through here.
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

// Both commands run even when the first one fails, and the result is true only if both ended with
// 0.
bool PrivateCups::StopQueue() {
  int a = 0, b = 0;
  RunTool({"cupsreject", "-h", server_, queue_}, &a);
  RunTool({"cupsdisable", "-h", server_, queue_}, &b);
  return a == 0 && b == 0;
}

// The folder is read at least once, even with a timeout of 0. The list can be shorter than count
// after the timeout, or longer if more jobs came. It is sorted as text, so job-10.pdf stands
// before job-2.pdf.
std::vector<std::string> PrivateCups::ArrivedJobs(size_t count, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::string> jobs;
  for (;;) {
    jobs.clear();
    std::error_code ec;
    // The backend writes to ".job-N" and renames it when the copy is complete. The hidden name has
    // no .pdf extension, so a file still being written is not listed.
    for (auto& e : fs::directory_iterator(dir_ + "/out", ec))
      if (e.path().extension() == ".pdf") jobs.push_back(e.path().string());
    std::sort(jobs.begin(), jobs.end());
    if (jobs.size() >= count || std::chrono::steady_clock::now() >= deadline) return jobs;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace testing_support
