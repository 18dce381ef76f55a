// The terminal backend: shows the 80 x 25 cell buffer through ncursesw and
// reads keys from the terminal. The only file of the program that talks to
// the terminal library.
//
// Waiting is done here with poll() on the terminal and on a self-pipe that
// the signal handlers write to, so a wait costs no CPU and a SIGTERM,
// SIGHUP, SIGINT, SIGQUIT or window size change ends it at once. The terminal library only
// reads bytes that poll() has announced, in no-delay mode.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include <ncursesw/curses.h>

#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/keys.h"
#include "kit/terminal.h"
#include "kit/terminal_keys.h"
#include "kit/wait_sources.h"

namespace kit::terminal {
namespace {

// ---------------------------------------------------------------------------
// State

enum class ColorMode { kNone, k8, k16 };

struct TerminalState {
  bool started = false;       // the terminal is ours (between Start and Stop)
  SCREEN* screen = nullptr;   // the terminal library's screen
  ColorMode colors = ColorMode::kNone;  // how the 16 PC colours are shown
  CellBuffer wanted{};        // the buffer as last presented by the program
  CellBuffer shown{};         // what the terminal shows now
  bool shownValid = false;    // false: redraw every cell at the next present
  bool haveWanted = false;    // the program has presented at least once
  int cursorCol = 1;          // cursor of the last present, screen position
  int cursorRow = 1;
  bool smallShown = false;    // the "too small" notice is on the terminal
  KeyDecoder decoder;         // raw input read ahead
  std::deque<int> ready;      // decoded events found by keyReady
  int emptyReads = 0;         // polls that said "readable" but gave nothing
};

TerminalState& T() {
  static TerminalState t;
  return t;
}

// ---------------------------------------------------------------------------
// Signals: the handlers only note the signal and wake the wait.

volatile sig_atomic_t gTermSignal = 0;  // the ending signal received (its number)
volatile sig_atomic_t gResized = 0;     // SIGWINCH received
int gWakePipe[2] = {-1, -1};            // self-pipe: read end, write end

extern "C" void OnSignal(int sig) {
  int saved = errno;
  if (sig == SIGWINCH) gResized = 1;
  else if (gTermSignal == 0) gTermSignal = sig;
  if (gWakePipe[1] >= 0) {
    char b = 1;
    ssize_t n = write(gWakePipe[1], &b, 1);  // full pipe: a wake-up is pending anyway
    (void)n;
  }
  errno = saved;
}

void InstallSignalHandlers() {
  if (gWakePipe[0] < 0) {
    if (pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // file I/O elsewhere must not see EINTR
  // Ctrl-C and Ctrl-\ are keys in raw mode, so these two come only from
  // outside; they end the program the same orderly way as SIGTERM.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH}) sigaction(sig, &sa, nullptr);
  // A printer pipe whose reader has gone must fail like a printer, not
  // kill the program with the terminal still raw.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void DrainWakePipe() {
  char buf[64];
  while (gWakePipe[0] >= 0 && read(gWakePipe[0], buf, sizeof buf) > 0) {
  }
}

// ---------------------------------------------------------------------------
// Colours

// PC colour number (0-7) to the terminal's colour number.
constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// With 8 colours pair 0 stands for light grey on black (the PC's normal
// attribute), so the 64 combinations fit into the 64 pairs such terminals
// offer.
short Pair8(int fg, int bg) { return short(bg * 8 + (7 - fg)); }
short Pair16(int fg, int bg) { return short(1 + bg * 16 + fg); }

void SetUpColors() {
  auto& t = T();
  t.colors = ColorMode::kNone;
  if (!has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 129) {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        init_pair(Pair16(fg, bg), short(kCursesColor[fg & 7] + (fg & 8)), kCursesColor[bg]);
    t.colors = ColorMode::k16;
    return;
  }
  if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (Pair8(fg, bg) != 0) init_pair(Pair8(fg, bg), kCursesColor[fg], kCursesColor[bg]);
    t.colors = ColorMode::k8;
  }
}

// The terminal's look of a PC attribute byte.
void AttrToCurses(uint8_t attr, attr_t& attrs, short& pair) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  attrs = A_NORMAL;
  pair = 0;
  switch (T().colors) {
    case ColorMode::k16: pair = Pair16(fg, bg); break;
    case ColorMode::k8:
      pair = Pair8(fg & 7, bg);
      if (fg & 8) attrs |= A_BOLD;
      break;
    case ColorMode::kNone:
      // As on a monochrome monitor: dark text on a light or coloured
      // background is inverse, bright text bold.
      if (bg == 7 || (bg != 0 && (fg & 7) == 0)) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
      break;
  }
  if (attr & 0x80) attrs |= A_BLINK;
}

// ---------------------------------------------------------------------------
// Drawing

bool TooSmall() { return LINES < kScreenRows || COLS < kScreenCols; }

void PutCell(int col, int row, const Cell& c) {
  attr_t attrs;
  short pair;
  AttrToCurses(c.attr, attrs, pair);
  wchar_t text[2] = {wchar_t(c.ch == 0 ? U' ' : Cp437ToUnicode(c.ch)), 0};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvadd_wch(row - 1, col - 1, &cc);
}

// A line of code page 437 text at the top of the terminal, cut to its width.
void PutNoticeLine(int row, const std::string& cp437) {
  std::wstring w;
  for (unsigned char ch : cp437) w += wchar_t(Cp437ToUnicode(ch));
  if (row < LINES) mvaddnwstr(row, 0, w.c_str(), COLS);
}

void ShowTooSmall() {
  auto& t = T();
  erase();
  PutNoticeLine(0, "Das Fenster ist zu klein ("_cp + std::to_string(COLS) + " x " +
                       std::to_string(LINES) + ").");
  PutNoticeLine(1, "Bitte auf mindestens 80 x 25 Zeichen vergrößern."_cp);
  move(0, 0);
  refresh();
  t.smallShown = true;
  t.shownValid = false;
}

// Brings the terminal up to date with the wanted buffer: only the cells
// that changed, then one refresh.
void Draw() {
  auto& t = T();
  if (!t.started) return;
  if (TooSmall()) {
    if (!t.smallShown) ShowTooSmall();
    return;
  }
  if (!t.shownValid) {
    erase();  // a larger terminal keeps its unused area blank
    t.smallShown = false;
  }
  for (int row = 1; row <= kScreenRows; ++row)
    for (int col = 1; col <= kScreenCols; ++col) {
      size_t i = size_t((row - 1) * kScreenCols + (col - 1));
      const Cell& c = t.wanted[i];
      if (t.shownValid && c.ch == t.shown[i].ch && c.attr == t.shown[i].attr) continue;
      PutCell(col, row, c);
      t.shown[i] = c;
    }
  t.shownValid = true;
  move(t.cursorRow - 1, t.cursorCol - 1);
  refresh();
}

void Present(const CellBuffer& cells, int cursorCol, int cursorRow) {
  auto& t = T();
  t.wanted = cells;
  t.haveWanted = true;
  t.cursorCol = cursorCol;
  t.cursorRow = cursorRow;
  Draw();
}

void HandleResize() {
  auto& t = T();
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resize_term(ws.ws_row, ws.ws_col);
  clearok(curscr, TRUE);  // the terminal may have garbled what it showed
  t.shownValid = false;
  t.smallShown = false;
  if (t.haveWanted) Draw();
  else if (TooSmall()) ShowTooSmall();
}

// ---------------------------------------------------------------------------
// Keys

// The terminal library's key codes as PC scan codes.
int TranslateCursesKey(int k) {
  if (k >= KEY_F(1) && k <= KEY_F(10)) return kExtended | (key::kF1 + (k - KEY_F(1)));
  switch (k) {
    case KEY_UP: return kExtended | key::kUp;
    case KEY_DOWN: return kExtended | key::kDown;
    case KEY_LEFT: return kExtended | key::kLeft;
    case KEY_RIGHT: return kExtended | key::kRight;
    case KEY_PPAGE: case KEY_A3: return kExtended | key::kPgUp;
    case KEY_NPAGE: case KEY_C3: return kExtended | key::kPgDn;
    case KEY_HOME: case KEY_A1: case KEY_FIND: return kExtended | key::kHome;
    case KEY_END: case KEY_C1: case KEY_SELECT: return kExtended | key::kEnd;
    case KEY_IC: return kExtended | key::kIns;
    case KEY_DC: return kExtended | key::kDel;
    case KEY_ENTER: return key::kEnter;
    case KEY_BACKSPACE: return key::kBackspace;
    default: return kIgnoredInput;
  }
}

// Sequences common terminals send for these keys even where their terminfo
// entry names others; bound only when the entry leaves them free.
void DefineCommonKeys() {
  static const struct {
    const char* seq;
    int code;
  } kKeys[] = {
      {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},
      {"\033[D", KEY_LEFT},    {"\033OA", KEY_UP},      {"\033OB", KEY_DOWN},
      {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},    {"\033[H", KEY_HOME},
      {"\033[F", KEY_END},     {"\033OH", KEY_HOME},    {"\033OF", KEY_END},
      {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},    {"\033[7~", KEY_HOME},
      {"\033[8~", KEY_END},    {"\033[2~", KEY_IC},     {"\033[3~", KEY_DC},
      {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},  {"\033OP", KEY_F(1)},
      {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
      {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},
      {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},  {"\033[17~", KEY_F(6)},
      {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},  {"\033[20~", KEY_F(9)},
      {"\033[21~", KEY_F(10)}, {"\033[[A", KEY_F(1)},   {"\033[[B", KEY_F(2)},
      {"\033[[C", KEY_F(3)},   {"\033[[D", KEY_F(4)},   {"\033[[E", KEY_F(5)},
  };
  for (const auto& k : kKeys)
    if (key_defined(k.seq) == 0) define_key(k.seq, k.code);
}

// One raw input from the terminal library; only waits for the rest of a
// character (waitMs > 0), never for a new key.
int ReadRaw(int waitMs) {
  wtimeout(stdscr, waitMs);
  int k = wgetch(stdscr);
  wtimeout(stdscr, 0);
  if (k == ERR) return kNoKey;
  T().emptyReads = 0;
  if (k >= KEY_MIN) return TranslateCursesKey(k);
  return k & 0xFF;
}

// The next key event among the input already there, or kNoKey.
int DecodeAvailable() {
  auto& t = T();
  if (!t.ready.empty()) {
    int ev = t.ready.front();
    t.ready.pop_front();
    return ev;
  }
  for (;;) {
    int ev = DecodeKey(t.decoder, ReadRaw);
    if (ev != kIgnoredInput) return ev;
  }
}

// ---------------------------------------------------------------------------
// Waiting

[[noreturn]] void EndOnSignal() { throw Terminated{int(gTermSignal)}; }

[[noreturn]] void EndOnHangUp() {
  if (gTermSignal == 0) gTermSignal = SIGHUP;
  EndOnSignal();
}

// Acts on what the signal handlers noted.
void CheckSignals() {
  DrainWakePipe();
  if (gTermSignal != 0) EndOnSignal();
  if (gResized) {
    gResized = 0;
    HandleResize();
  }
}

using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

// A wait source reported a change that a waiting field may want to show.
bool gSourcesChanged = false;

// Sleeps until something happens: input (when watchInput), a signal, a
// wait source's descriptor or due time, or the time-out (-1: none). True
// when the terminal has input.
bool WaitForEvent(int timeoutMs, bool watchInput) {
  static PreparedWait sources;
  static std::vector<pollfd> fds;
  timeoutMs = PrepareWait(sources, timeoutMs);
  fds.assign({{gWakePipe[0], POLLIN, 0}, {watchInput ? STDIN_FILENO : -1, POLLIN, 0}});
  fds.insert(fds.end(), sources.fds.begin(), sources.fds.end());
  int n = poll(fds.data(), nfds_t(fds.size()), timeoutMs);
  if (!sources.sources.empty()) gSourcesChanged |= ServeWait(sources, n > 0 ? fds.data() + 2 : nullptr);
  if (n <= 0) return false;  // time-out or EINTR: the caller looks again
  if (!watchInput) return false;
  short in = fds[1].revents;
  // The terminal is gone: there will be no more keys, so end as a hang-up
  // would instead of waking up for ever.
  if ((in & (POLLHUP | POLLERR | POLLNVAL)) && !(in & POLLIN)) EndOnHangUp();
  return (in & POLLIN) != 0;
}

int NextKey(int timeoutMs) {
  auto& t = T();
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  bool announced = false;  // poll said the terminal has input
  for (;;) {
    CheckSignals();
    if (!TooSmall()) {
      int ev = DecodeAvailable();
      if (ev != kNoKey) return ev;
      // Readable again and again without a byte: the input has ended.
      if (announced && ++t.emptyReads > 3) EndOnHangUp();
    }
    int wait = timeoutMs < 0 ? -1 : MsUntil(deadline);
    if (timeoutMs >= 0 && wait == 0) return kNoKey;
    gSourcesChanged = false;
    announced = WaitForEvent(wait, !TooSmall());
    // A waiting field redraws what a source changed, then waits again.
    if (gSourcesChanged && timeoutMs >= 0 && !announced) return kNoKey;
  }
}

bool KeyReady() {
  auto& t = T();
  CheckSignals();
  if (TooSmall()) return false;
  if (!t.ready.empty()) return true;
  int ev = DecodeAvailable();
  if (ev == kNoKey) return false;
  t.ready.push_back(ev);
  return true;
}

int64_t UnixTimeFn() { return int64_t(std::time(nullptr)); }

void DelayFn(int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    CheckSignals();
    int wait = MsUntil(deadline);
    if (wait == 0) return;
    WaitForEvent(wait, false);
  }
}

// The PC speaker becomes the terminal bell; the caller waits the duration.
void SoundFn(int hz) {
  if (hz > 0 && T().started) beep();
}

// A terminal does not tell whether Scroll Lock is on.
bool ScrollLockFn() { return false; }

// The terminal library needs a UTF-8 locale to show the box drawing and
// umlauts; the usual Linux terminals expect UTF-8 anyway.
void ChooseLocale() {
  std::setlocale(LC_ALL, "");
  const char* cs = nl_langinfo(CODESET);
  if (!cs || std::strcmp(cs, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// xterm sends Alt + letter as the letter with its high bit set unless its
// "meta sends escape" mode (1036) is on, and in a UTF-8 locale that arrives
// as an accented character, not as Alt. So the mode is switched on while
// the program runs, after saving the xterm's own setting (XTSAVE), which
// Stop puts back (XTRESTORE). Terminals of other families send Esc for
// Alt anyway, and some would show these sequences as text.
bool FollowsXterm() {
  const char* term = std::getenv("TERM");
  return term && std::strncmp(term, "xterm", 5) == 0;
}

void WriteToTerminal(const char* seq) {
  std::fflush(stdout);
  ssize_t n = ::write(STDOUT_FILENO, seq, std::strlen(seq));  // a terminal gone away cannot be helped
  (void)n;
}

bool gMetaSendsEscapeSet = false;  // Stop owes the terminal its saved mode

// A capability of the terminal's description, or null when it has none.
const char* Capability(const char* name) {
  const char* s = tigetstr(name);
  return s == reinterpret_cast<const char*>(-1) || (s && !*s) ? nullptr : s;
}

[[noreturn]] void RefuseTerm() {
  const char* term = std::getenv("TERM");
  throw std::runtime_error(std::string("cannot use the terminal (TERM=") + (term ? term : "") + ")");
}

}  // namespace

void Start() {
  auto& t = T();
  if (t.started) return;
  // Without a terminal on both sides nobody could see the screen or type
  // a key, and the program would wait for ever; it goes before it has
  // touched a file.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("needs a terminal: standard input and output must be a terminal");
  ChooseLocale();
  InstallSignalHandlers();  // before the library, so it leaves these signals to us
  set_escdelay(25);         // a lone Esc is seen at once
  t.screen = newterm(nullptr, stdout, stdin);
  if (!t.screen) RefuseTerm();
  set_term(t.screen);
  // A terminal that cannot place the cursor (TERM=dumb) would show nothing
  // of the screens while the keys still act.
  if (!Capability("cup")) {
    endwin();
    delscreen(t.screen);
    t.screen = nullptr;
    RefuseTerm();
  }
  t.started = true;
  if (FollowsXterm()) {
    WriteToTerminal("\033[?1036s\033[?1036h");
    gMetaSendsEscapeSet = true;
  }
  set_escdelay(25);
  raw();      // Ctrl-C, Ctrl-S, Ctrl-Z are keys like any other
  nonl();     // Enter is 13, Ctrl-J 10
  noecho();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  wtimeout(stdscr, 0);
  curs_set(1);
  SetUpColors();
  DefineCommonKeys();
  t.shownValid = false;
  t.smallShown = false;
  if (TooSmall()) ShowTooSmall();
  InstallBackend(Backend{Present, NextKey, KeyReady, UnixTimeFn, DelayFn, SoundFn, ScrollLockFn});
}

void Stop() {
  auto& t = T();
  if (!t.started) return;
  t.started = false;
  endwin();
  std::fflush(stdout);
  if (gMetaSendsEscapeSet) {
    WriteToTerminal("\033[?1036r");
    gMetaSendsEscapeSet = false;
  }
}

bool StopShowingLastScreen() {
  auto& t = T();
  if (!t.started) return false;
  // A terminal with an alternate screen gives the shell's screen back by
  // itself; the caller writes its last words below the prompt there.
  const char* cup = Capability("cup");
  if (Capability("smcup") || !cup || TooSmall()) {
    Stop();
    return false;
  }
  // Elsewhere the program's last screen stays where it is, so it is shown
  // as the program left it, and the cursor goes back to where the program
  // put it after the library has left it at the bottom.
  Present(VideoMemory(), WhereX(), WhereY());
  Stop();
  putp(tiparm(cup, WhereY() - 1, WhereX() - 1));  // with the padding it asks for
  std::fflush(stdout);
  return true;
}

bool TerminationRequested() { return gTermSignal != 0; }

}  // namespace kit::terminal
