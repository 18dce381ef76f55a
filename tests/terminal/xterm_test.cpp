// quarno in a real xterm on a virtual X display: Alt-X typed on the X
// keyboard ends the program, in a default xterm as well as in one that the
// user set to send Esc already, and the xterm's own setting is back
// afterwards. Skipped where Xvfb, xterm or xdotool cannot start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string OnPath(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"})
    if (fs::exists(std::string(dir) + "/" + name)) return std::string(dir) + "/" + name;
  return "";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Starts argv with exactly `env`; stdout and stderr go to `log`.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
            int keepFd = -1) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so a test that fails leaves nothing of it behind
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keepFd) close(fd);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Waits up to `ms` for the process to end; its exit code, or -1.
int WaitFor(pid_t pid, int ms) {
  for (int waited = 0; waited <= ms; waited += 20) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  if (WaitFor(pid, 3000) == -1) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

// The script xterm runs: ask xterm for its "meta sends escape" mode
// (DECRQM, answered as ESC [ ? 1036 ; VALUE $ y), run quarno, ask again.
const char* kScript =
    "#!/bin/sh\n"
    "ask() { stty raw -echo; printf '\\033[?1036$p'; timeout --foreground 3 dd bs=1 count=11 2>/dev/null > \"$1\"; stty sane; }\n"
    "ask before\n"
    ": > started\n"
    "\"$QUARNO\"\n"
    "code=$?\n"
    "ask after\n"
    "echo $code > exit\n";

class XtermTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = OnPath("Xvfb");
    xterm_ = OnPath("xterm");
    xdotool_ = OnPath("xdotool");
    if (xvfb_.empty() || xterm_.empty() || xdotool_.empty())
      GTEST_SKIP() << "Xvfb, xterm or xdotool is not installed (tools/install-deps installs them)";
    char tmpl[] = "/tmp/quarno-xterm-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ + "/home");
    fs::copy_file(std::string(QUARNO_SOURCE_DIR) + "/data/BEZIRKE.DAT", dir_ + "/BEZIRKE.DAT");
    std::ofstream(dir_ + "/run.sh") << kScript;
    // Xvfb picks a free display itself and writes its number to the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfbPid_ = Spawn({xvfb_, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                      "tcp", "-noreset"},
                     {"PATH=/usr/bin:/bin"}, dir_ + "/xvfb.log", fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) == 1) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      Stop(xvfbPid_);
      GTEST_SKIP() << "Xvfb cannot start: " << Slurp(dir_ + "/xvfb.log");
    }
    display_ = ":" + number;
  }
  void TearDown() override {
    Stop(xtermPid_);
    Stop(xvfbPid_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::vector<std::string> Env() const {
    // A fresh home and no resource files: the xterm as it comes.
    return {"PATH=/usr/bin:/bin", "DISPLAY=" + display_, "HOME=" + dir_ + "/home", "LC_ALL=C.UTF-8",
            "QUARNO=" QUARNO_BINARY};
  }
  bool WaitForFile(const std::string& name, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (fs::exists(dir_ + "/" + name)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  int Xdotool(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv = {"/usr/bin/timeout", "10", xdotool_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string log = dir_ + "/xdotool.out";
    fs::remove(log);
    pid_t pid = Spawn(argv, Env(), log);
    int code = WaitFor(pid, 15000);
    if (out) *out = Slurp(log);
    return code;
  }

  std::string xvfb_, xterm_, xdotool_, dir_, display_;
  pid_t xvfbPid_ = -1, xtermPid_ = -1;
};

TEST_F(XtermTest, AltXEndsTheProgramAndTheXtermKeepsItsOwnSetting) {
  struct Case {
    const char* name;
    std::vector<std::string> resources;  // -xrm options of the xterm
    const char* mode;                    // the DECRQM answer before and after: 1 set, 2 reset
  };
  const Case cases[] = {
      {"a default xterm", {}, "\033[?1036;2$y"},
      {"an xterm set to send Esc already", {"-xrm", "XTerm*metaSendsEscape: true"}, "\033[?1036;1$y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"before", "after", "started", "exit"}) fs::remove(dir_ + "/" + f);
    std::vector<std::string> argv = {xterm_, "-geometry", "80x25+0+0", "-title", "quarno-test"};
    argv.insert(argv.end(), c.resources.begin(), c.resources.end());
    argv.insert(argv.end(), {"-e", "/bin/sh", "-c", "cd " + dir_ + " && exec /bin/sh run.sh"});
    xtermPid_ = Spawn(argv, Env(), dir_ + "/xterm.log");
    ASSERT_TRUE(WaitForFile("started", 15000)) << "xterm did not start: " << Slurp(dir_ + "/xterm.log");
    EXPECT_EQ(Slurp(dir_ + "/before"), c.mode);
    std::string window;
    ASSERT_EQ(Xdotool({"search", "--sync", "--name", "quarno-test"}, &window), 0) << window;
    window = window.substr(0, window.find('\n'));
    // The program turns the mode on once it has the terminal; until then an
    // Alt-X arrives as a letter with the high bit, which the main menu
    // ignores. So the key is typed again until the program ends.
    bool ended = false;
    for (int attempt = 0; attempt < 20 && !ended; ++attempt) {
      Xdotool({"windowfocus", "--sync", window});
      Xdotool({"key", "alt+x"});
      ended = WaitForFile("exit", 500);
    }
    ASSERT_TRUE(ended) << "Alt-X did not end the program";
    EXPECT_EQ(WaitFor(xtermPid_, 5000), 0);
    xtermPid_ = -1;
    EXPECT_EQ(Slurp(dir_ + "/exit"), "0\n");
    EXPECT_EQ(Slurp(dir_ + "/after"), c.mode);
  }
}

}  // namespace
