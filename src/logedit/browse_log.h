// The log browser (main menu F8, contest screen F3): 15 entries of the log
// beside a panel of its keys; search by call sign, edit, delete and sort.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace logedit {

// What the browser keeps from one run to the next.
struct BrowserState {
  std::vector<int32_t> MatchList;  // QSO numbers of every hit of the last search, ascending
  std::string SearchText;          // call sign searched for last (max 13)
  int NumberDigits = 0;            // digits of the largest QSO number of this run: the number column's room
};
extern BrowserState Browser;

void BrowseLog();

// The empty table frame of the browser, rows 2-20 from column 2 (also drawn
// by EditEntry when it returns).
void DrawBrowserFrame();
// The 15 table rows blank again, frame lines kept (after a deletion).
void DrawEmptyBrowserRows();

}  // namespace logedit
