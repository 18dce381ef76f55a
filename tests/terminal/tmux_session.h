// A detached tmux session that runs build/quarno in a fresh directory, for
// tests that drive the real program through a real terminal: keys go in
// with send-keys, the screen comes out of capture-pane.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace term_test {

// Runs a shell command; returns what it printed (stdout and stderr).
std::string Shell(const std::string& command);
bool HaveTmux();

// One cell of a captured pane, colours as PC colour numbers.
struct PaneCell {
  std::string ch;  // the character, UTF-8
  int fg = -1;     // 0-15, -1 the terminal's default
  int bg = -1;     // 0-7, -1 the terminal's default
  bool blink = false;
};

class TmuxSession {
 public:
  TmuxSession();   // a fresh directory holding BEZIRKE.DAT
  ~TmuxSession();  // kills the tmux server and removes the directory

  // Starts quarno in a pane of that size. The pane runs a small shell
  // script that prints "EXIT=<code>" and the terminal's line settings
  // ("TTY=...") once quarno has ended. term: the TERM inside the pane.
  // setup: shell commands run before the program (e.g. "ulimit -v 20000").
  void Start(int cols = 80, int rows = 25, const std::string& term = "", const std::string& setup = "");

  std::string Screen();                    // the pane as text
  std::vector<std::string> Rows();         // 1-based rows in [1..]; [0] unused
  std::string Row(int row);                // one row, "" past the end
  std::vector<std::vector<PaneCell>> Cells();  // [row-1][col-1], full width
  // Polls the pane until the predicate holds; false on time-out.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
  bool WaitForText(const std::string& utf8, int timeoutMs = 5000);
  // Cursor as (column, row), 1-based.
  std::pair<int, int> Cursor();
  // Waits for the cursor there with the update that put it there complete
  // (see Settled): the terminal library writes an update in many pieces,
  // and a piece may end with the cursor on the very cell it ends on.
  bool WaitForCursor(int col, int row, int timeoutMs = 5000);
  // The program sleeps in poll() (waits for a key or a delay) and stayed
  // asleep while two captures of the pane, a moment apart, came out the
  // same: all it wrote has reached the pane. True when it is not running.
  bool Settled();
  // Bytes typed into the pane that the program has not read yet.
  int InputQueued();

  void Keys(const std::string& tmuxKeys);  // send-keys with tmux key names
  void Text(const std::string& utf8);      // send-keys -l: typed literally
  void Resize(int cols, int rows);

  int ProgramPid();                        // pid of quarno, 0 when not running
  const std::string& Dir() const { return dir_; }
  std::string File(const std::string& name) const;  // bytes of a file in Dir()
  void PutFile(const std::string& name, const std::string& bytes) const;
  bool HasFile(const std::string& name) const;

 private:
  std::string Tmux(const std::string& args);
  std::string dir_;     // working directory of the program
  std::string socket_;  // the tmux server's own socket name
};

// Two digits of the current year, as the log file name carries them.
std::string YearDigits();

// Checks a pane after quarno ended: the line settings that the pane's
// script printed after "TTY=" are all back on, and the program's screen
// has given way to the shell's.
void ExpectTerminalRestored(const std::string& screen);

}  // namespace term_test
