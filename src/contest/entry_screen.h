// The contest entry screen and the run values it shares with the main menu.
#pragma once
#include <cstdint>
#include <string>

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
  uint8_t ContestReentry = ' ';     // Esc: the main menu opens the screen again
  bool ContestRestart = false;      // restart request of Alt-W
  bool InCallField = false;         // the call field is being edited
};
extern EntryState Entry;

void ContestScreen();

}  // namespace contest
