// The layout every menu shares: the title box at column 18, rows 2-5, and
// the key box at column 2, rows 8-20, drawn in colour pair 1 on a cleared
// screen.
#pragma once
#include <array>
#include <string>

namespace kit {

// titleRow: row 3 of the title box, frame characters included (UTF-8).
// keyRows: rows 10, 12, 14, 16 and 18 of the key box (UTF-8).
void DrawMenuScreen(const char* titleRow, const std::array<const char*, 5>& keyRows);

// The same rows in code page 437, for a menu that makes them once: it is
// drawn anew after every key.
struct MenuTexts {
  std::string TitleRow;
  std::array<std::string, 5> KeyRows;
};
MenuTexts MenuTextsOf(const char* titleRow, const std::array<const char*, 5>& keyRows);
void DrawMenuScreen(const MenuTexts& texts);

}  // namespace kit
