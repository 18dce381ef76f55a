// The layout every menu shares: the title box at column 18, rows 2-5, and
// the key box at column 2, rows 8-20, drawn in colour pair 1 on a cleared
// screen.
#pragma once
#include <array>
#include <string>

namespace kit {

// The rows a menu puts into the boxes, in code page 437: made once by each
// menu, which is drawn anew after every key.
struct MenuTexts {
  std::string TitleRow;                // row 3 of the title box, frame characters included
  std::array<std::string, 5> KeyRows;  // rows 10, 12, 14, 16 and 18 of the key box
};
// The texts from their UTF-8 source literals.
MenuTexts MenuTextsOf(const char* titleRow, const std::array<const char*, 5>& keyRows);
void DrawMenuScreen(const MenuTexts& texts);

}  // namespace kit
