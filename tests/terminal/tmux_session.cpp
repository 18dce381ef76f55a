// The tmux harness of the real-terminal tests.
#include "terminal/tmux_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace term_test {
namespace {

// Single-quotes a text for the shell.
std::string Quote(const std::string& s) {
  // A quote cannot be escaped inside single quotes, so the text is closed, an escaped quote added
  // and the text opened again: a'b becomes 'a'\''b'.
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// The pane's script: quarno, then what the shell finds afterwards. The
// exit code and the line settings are printed together in one write, so
// that a test which sees "EXIT=" sees the "TTY=" line as well.
const char* kRunScript =
    "#!/bin/sh\n"
    "\"$QUARNO\"\n"
    "code=$?\n"
    "flags=$(stty -a | tr -s ' ;' '\\n\\n' | "
    "grep -x -E -e '-?(icanon|echo|isig|icrnl|opost|ixon)' | tr '\\n' ' ')\n"
    "printf 'EXIT=%s\\nTTY=%s\\n' \"$code\" \"$flags\"\n"
    "exec sleep 3600\n";

// Applies one SGR sequence ("1;32;44") to the current colours.
void ApplySgr(const std::string& params, PaneCell& cur, bool& bold) {
  // cur and bold are changed in place and keep what the sequence does not mention. "1;32;44" sets
  // bold, foreground 2 and background 1, since ANSI blue 4 is PC colour 1.
  std::vector<int> p;
  std::stringstream ss(params);
  std::string item;
  while (std::getline(ss, item, ';')) p.push_back(item.empty() ? 0 : std::stoi(item));
  // A sequence without parameters (ESC [ m) means the same as 0, a full reset.
  if (p.empty()) p.push_back(0);
  // tmux writes colours 0-15 as ANSI codes; the palette order differs from
  // the PC's (red and blue, yellow and cyan swapped).
  static const int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) { cur.fg = cur.bg = -1; cur.blink = false; bold = false; }
    else if (v == 1) bold = true;
    else if (v == 22) bold = false;
    else if (v == 5) cur.blink = true;
    else if (v == 25) cur.blink = false;
    else if (v >= 30 && v <= 37) cur.fg = kAnsiToPc[v - 30];
    else if (v == 39) cur.fg = -1;
    else if (v >= 40 && v <= 47) cur.bg = kAnsiToPc[v - 40];
    else if (v == 49) cur.bg = -1;
    else if (v >= 90 && v <= 97) cur.fg = 8 + kAnsiToPc[v - 90];
    else if (v >= 100 && v <= 107) cur.bg = 8 + kAnsiToPc[v - 100];
    else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      // Palette form 38;5;n or 48;5;n: n = 12 becomes 8 + kAnsiToPc[4] = 9, while numbers from 16
      // up stay as they are.
      int n = p[i + 2];
      int pc = n < 8 ? kAnsiToPc[n] : n < 16 ? 8 + kAnsiToPc[n - 8] : n;
      (v == 38 ? cur.fg : cur.bg) = pc;
      // Steps over the 5 and the colour number; otherwise the 5 would be read as blink.
      i += 2;
    }
  }
}

}  // namespace

// The added redirection applies only to the last command of a list, so a caller with several
// commands redirects the earlier ones itself. An empty result can also mean that popen failed.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Waits for the command to end. Its status is dropped, so a test that needs it lets the command
  // echo $?.
  pclose(p);
  return out;
}

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string YearDigits() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[8];
  // tm_year counts from 1900, and the year is padded to two digits: 2007 gives "07".
  std::snprintf(buf, sizeof buf, "%02d", (tm.tm_year + 1900) % 100);
  return buf;
}

// Prepares a directory and a socket name but runs nothing yet, so a test can still put files in
// place, or replace run.sh, before Start.
TmuxSession::TmuxSession() {
  static std::atomic<int> counter{0};
  std::string tmpl = (fs::temp_directory_path() / "quarno-term-XXXXXX").string();
  // mkdtemp writes the final name into its argument, hence a writable copy with a closing zero.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data())) dir_ = buf.data();
  // The process id separates test programs running side by side, the counter the sessions within
  // one of them.
  socket_ = "quarno-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  fs::copy_file(fs::path(QUARNO_SOURCE_DIR) / "data" / "BEZIRKE.DAT", fs::path(dir_) / "BEZIRKE.DAT");
  PutFile("run.sh", kRunScript);
}

// The server goes first, so that the pane's terminal is gone before its directory is removed. The
// error_code form keeps a failed removal from throwing out of the destructor.
TmuxSession::~TmuxSession() {
  Tmux("kill-server");
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string TmuxSession::Tmux(const std::string& args) {
  // Each session talks to a server of its own through -L, which is why all of them can use the
  // session name q. -f /dev/null keeps the user's tmux settings out.
  return Shell("tmux -u -f /dev/null -L " + socket_ + " " + args);
}

void TmuxSession::Start(int cols, int rows, const std::string& term, const std::string& setup) {
  std::string env = "QUARNO=" + Quote(QUARNO_BINARY) + " LANG=C.UTF-8 LC_ALL=C.UTF-8";
  if (!term.empty()) env += " TERM=" + Quote(term);
  // setup runs in the program's directory, and because of the && a failing setup means that run.sh
  // is not started.
  std::string command = "cd " + Quote(dir_) + " && " + (setup.empty() ? "" : setup + " && ") + "env " + env +
                        " sh ./run.sh";
  // The command already contains quoted parts; quoting it once more hands it to tmux as a single
  // argument.
  Tmux("new-session -d -s q -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
       Quote(command));
}

std::string TmuxSession::Screen() { return Tmux("capture-pane -p -t q"); }

std::vector<std::string> TmuxSession::Rows() {
  // The empty entry at index 0 makes the rows count from 1, as Cursor does.
  std::vector<std::string> rows{""};
  std::stringstream ss(Screen());
  std::string line;
  while (std::getline(ss, line)) rows.push_back(line);
  return rows;
}

std::string TmuxSession::Row(int row) {
  auto rows = Rows();
  return row > 0 && row < int(rows.size()) ? rows[size_t(row)] : "";
}

// Unlike Rows, the grid counts from 0 in both directions.
std::vector<std::vector<PaneCell>> TmuxSession::Cells() {
  std::vector<std::vector<PaneCell>> grid;
  // -e keeps the colour sequences and -N the trailing spaces, so coloured blanks at the end of a
  // line become cells too.
  std::stringstream ss(Tmux("capture-pane -p -e -N -t q"));
  std::string line;
  // Colours and bold live outside the line loop because a setting made in one line still holds in
  // the next.
  PaneCell cur;
  bool bold = false;
  while (std::getline(ss, line)) {
    std::vector<PaneCell> row;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
        // The first letter from this set ends the sequence. Only those ending in m matter here;
        // the others are skipped without making a cell.
        size_t end = line.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') ApplySgr(line.substr(i + 2, end - i - 2), cur, bold);
        i = end + 1;
        continue;
      }
      // The lead byte gives the length of the UTF-8 character, so "═" with its three bytes fills
      // one cell.
      size_t len = 1;
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c >= 0xF0) len = 4;
      else if (c >= 0xE0) len = 3;
      else if (c >= 0xC0) len = 2;
      // A copy, so that the brightening for bold stays out of cur: foreground 6 becomes 14 in this
      // cell only.
      PaneCell cell = cur;
      cell.ch = line.substr(i, len);
      // Bold stands for the bright colours where the terminal has only 8.
      if (bold && cell.fg >= 0 && cell.fg < 8) cell.fg += 8;
      row.push_back(cell);
      i += len;
    }
    grid.push_back(row);
  }
  return grid;
}

bool TmuxSession::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Checked before the deadline, so the condition is tried at least once even with a time-out of
    // 0.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool TmuxSession::WaitForText(const std::string& utf8, int timeoutMs) {
  return WaitUntil([&] { return Screen().find(utf8) != std::string::npos; }, timeoutMs);
}

std::pair<int, int> TmuxSession::Cursor() {
  int x = -1, y = -1;
  std::sscanf(Tmux("display -p -t q '#{cursor_x} #{cursor_y}'").c_str(), "%d %d", &x, &y);
  // tmux counts from 0, the tests from 1. If nothing could be read the result is {0, 0}, which
  // matches no real position.
  return {x + 1, y + 1};
}

bool TmuxSession::WaitForCursor(int col, int row, int timeoutMs) {
  // The cursor may only pass through the place while the screen is being drawn, so the program
  // must have settled as well. The slower check runs only when the position fits.
  return WaitUntil([&] { return Cursor() == std::make_pair(col, row) && Settled(); }, timeoutMs);
}

namespace {

// Whether a process sleeps in poll(), where the program waits for keys and
// delays (asleep anywhere else, e.g. on a full terminal, it has more to
// write), and how often it has gone to sleep so far.
std::pair<bool, long> SleepState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The process name stands in parentheses and may itself contain some, so the last one is looked
  // for; the state letter follows after a space.
  size_t close = line.rfind(')');
  bool asleep = close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  // If no number can be read from the syscall file, the state letter alone decides.
  if (asleep && syscall >> number) {
    bool inPoll = false;
#ifdef SYS_poll
    inPoll = inPoll || number == SYS_poll;
#endif
#ifdef SYS_ppoll
    inPoll = inPoll || number == SYS_ppoll;
#endif
    asleep = inPoll;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long sleeps = -1;
  for (std::string l; std::getline(status, l);)
    if (l.rfind("voluntary_ctxt_switches:", 0) == 0) sleeps = std::stol(l.substr(24));
  return {asleep, sleeps};
}

}  // namespace

// Settled means asleep in poll, two equal looks at the pane 10 ms apart, and no waking in between.
// Without a running program only the two looks count.
bool TmuxSession::Settled() {
  int pid = ProgramPid();
  auto before = pid ? SleepState(pid) : std::pair<bool, long>{true, 0};
  if (!before.first) return false;
  auto look = [&] { return Tmux("capture-pane -p -e -N -t q") + Tmux("display -p -t q '#{cursor_x} #{cursor_y}'"); };
  std::string first = look();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string second = look();
  if (first != second) return false;
  // The sleep count catches a program that woke and fell asleep again between the looks, even when
  // the screen came out the same.
  return !pid || SleepState(pid) == before;
}

// Number of bytes waiting unread in the pane's terminal, or -1 if it cannot be opened or asked.
int TmuxSession::InputQueued() {
  std::string tty = Tmux("display -p -t q '#{pane_tty}'");
  while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
  // O_NOCTTY keeps the pane's terminal from becoming the controlling terminal of the test.
  int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  int n = -1;
  if (ioctl(fd, FIONREAD, &n) != 0) n = -1;
  close(fd);
  return n;
}

// Not quoted, so that several key names can be given at once, and "Enter" is the key. Text sends
// the same word as five letters because of -l.
void TmuxSession::Keys(const std::string& tmuxKeys) { Tmux("send-keys -t q " + tmuxKeys); }
void TmuxSession::Text(const std::string& utf8) { Tmux("send-keys -t q -l " + Quote(utf8)); }

void TmuxSession::Resize(int cols, int rows) {
  Tmux("resize-window -t q -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

int TmuxSession::ProgramPid() {
  // The pane's own process is the shell; quarno is looked for by name among its direct children. 0
  // means that it is not running there.
  int shellPid = std::atoi(Tmux("display -p -t q '#{pane_pid}'").c_str());
  if (shellPid <= 0) return 0;
  std::ifstream children("/proc/" + std::to_string(shellPid) + "/task/" + std::to_string(shellPid) +
                         "/children");
  int pid = 0;
  while (children >> pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    comm >> name;
    if (name == "quarno") return pid;
  }
  return 0;
}

std::string TmuxSession::File(const std::string& name) const {
  // A missing file reads as empty; HasFile tells the two apart.
  std::ifstream in(fs::path(dir_) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void TmuxSession::PutFile(const std::string& name, const std::string& bytes) const {
  // Replaces any earlier content. The stream closes on return, so a program started afterwards
  // finds the whole file.
  std::ofstream out(fs::path(dir_) / name, std::ios::binary);
  out << bytes;
}

bool TmuxSession::HasFile(const std::string& name) const { return fs::exists(fs::path(dir_) / name); }

void ExpectTerminalRestored(const std::string& screen) {
  size_t tty = screen.find("TTY=");
  ASSERT_NE(tty, std::string::npos) << screen;
  // Takes the rest of the TTY= line, where stty marks a setting that is off with a minus, as in
  // -icanon.
  std::stringstream flags(screen.substr(tty + 4, screen.find('\n', tty) - tty - 4));
  std::string flag;
  int seen = 0;
  while (flags >> flag) {
    EXPECT_NE(flag[0], '-') << "terminal left with " << flag;
    ++seen;
  }
  // The script's grep lets six settings through; fewer would mean that the line was cut or stty
  // failed.
  EXPECT_EQ(seen, 6) << screen;
  EXPECT_EQ(screen.find("QUARNO CONTEST"), std::string::npos) << screen;
}

}  // namespace term_test
