// The contest entry screen and the run values it shares with the main menu.
#pragma once
#include <cstdint>
#include <string>

#include "kit/console.h"

namespace contest {

struct EntryState {
  std::string CurBand = "80m";      // band of new QSOs
  std::string CurFreq = "3.5";      // frequency text of new QSOs
  std::string CurMode = "SSB";      // "SSB" or "CW "
  std::string CurRstSent = "59 -";  // sent-report prefix for the next QSO
  std::string CurRstRcvd = "59 -";  // received-report prefix
  std::string ManualTime;           // time typed with F7 for the QSO being entered
  std::string LastTime;             // Time of the last QSO logged in this run
  bool RecountPending = false;      // the screen start recounts from the log
  std::string ClockText;            // the clock text shown last on the panel
};
extern EntryState Entry;

// What a key of an entry field asks of the contest screen: Stay (served
// where it was typed), Leave (Esc, F10), Restart (Alt-W), Browse (F3, the
// log browser), QuickEdit (Down, the last seven QSOs).
enum class ContestAction { Stay, Leave, Restart, Browse, QuickEdit };

// Runs the screen until an entry ends it; returns the action that did. The
// caller carries out Browse and QuickEdit (they belong to the log editor,
// above this screen) and, after them and after Restart, opens the screen
// again; it then recounts from the log.
ContestAction ContestScreen();

// Pieces of the screen that the entry fields redraw while they wait.

// True when QSO times come from the system's UTC (the configuration's
// "utc = system"), false when they are the PC clock plus UtcOffset.
bool UtcFromSystemClock();
// UTC now, date included: the system's UTC, or the PC clock (local time)
// plus UtcOffset hours.
kit::DateTime UtcNow();
// The panel clock; written only when its text changed (or a recount is pending).
void ShowClock();
// The marker of the current band and mode in the band/mode panel.
void DrawBandModeMarker();
// Rows 17 and 19 of the band/mode panel drawn empty, in colour 10.
void RewriteBandModePanel();
// The states counted over the whole log; the call index of the duplicate
// check and the pace figures of the statistics window rebuilt in the same
// pass (the screen start does this).
void RecountStates();
// Serves a function key (scan code) typed in an entry field; returns what
// the screen is to do (Stay: served, the field goes on).
ContestAction HandleContestKey(uint8_t scan);

}  // namespace contest
