// Title box and key box of the menus.
#include "kit/menu_screen.h"

#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/screen.h"
#include "kit/version.h"

namespace kit {

void DrawMenuScreen(const char* titleRow, const std::array<const char*, 5>& keyRows) {
  using kit::WriteAt;
  kit::SetColors(1);
  kit::ClearWindow();
  WriteAt(18, 2, "╔════════════════════════════════════════════╗"_cp);
  WriteAt(18, 3, kit::Utf8ToCp437(titleRow));
  WriteAt(18, 4, "║      V "_cp + VersionText + " von Xaver Quendl - QQ0XQX      ║"_cp);
  WriteAt(18, 5, "╚════════════════════════════════════════════╝"_cp);
  WriteAt(2, 8, "╔════════════════════════════════════════════════════════════════════════════╗"_cp);
  const std::string blank = "║                                      │                                     ║"_cp;
  for (int row : {9, 11, 13, 15, 17, 19}) WriteAt(2, row, blank);
  for (int i = 0; i < 5; ++i) WriteAt(2, 10 + 2 * i, kit::Utf8ToCp437(keyRows[size_t(i)]));
  WriteAt(2, 20, "╚════════════════════════════════════════════════════════════════════════════╝"_cp);
}

}  // namespace kit
