// Title box and key box of the menus.
#include "kit/menu_screen.h"

#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/screen.h"
#include "kit/version.h"

namespace kit {

namespace {

// The frame of every menu screen in code page 437, made once: the menus
// are drawn anew after every key.
struct MenuFrame {
  std::string TitleTop = "╔════════════════════════════════════════════╗"_cp;
  // Nothing pads this row, so its right edge meets the box only while VersionText keeps the length
  // the spaces here allow for.
  std::string Version = "║      V "_cp + VersionText + " von Xaver Quendl - QQ0XQX      ║"_cp;
  std::string TitleBottom = "╚════════════════════════════════════════════╝"_cp;
  std::string KeysTop = "╔════════════════════════════════════════════════════════════════════════════╗"_cp;
  std::string Blank = "║                                      │                                     ║"_cp;
  std::string KeysBottom = "╚════════════════════════════════════════════════════════════════════════════╝"_cp;
};

}  // namespace

MenuTexts MenuTextsOf(const char* titleRow, const std::array<const char*, 5>& keyRows) {
  MenuTexts texts;
  texts.TitleRow = kit::Utf8ToCp437(titleRow);
  // Keeps the order: keyRows[0] becomes the top key row, keyRows[4] the bottom one.
  for (size_t i = 0; i < keyRows.size(); ++i) texts.KeyRows[i] = kit::Utf8ToCp437(keyRows[i]);
  return texts;
}

void DrawMenuScreen(const MenuTexts& texts) {
  using kit::WriteAt;
  // A function-local static: the first call converts the frame, later redraws reuse it.
  static const MenuFrame frame;
  kit::SetColors(1);
  kit::ClearWindow();
  // The column comes first, then the row.
  WriteAt(18, 2, frame.TitleTop);
  WriteAt(18, 3, texts.TitleRow);
  WriteAt(18, 4, frame.Version);
  WriteAt(18, 5, frame.TitleBottom);
  WriteAt(2, 8, frame.KeysTop);
  for (int row : {9, 11, 13, 15, 17, 19}) WriteAt(2, row, frame.Blank);
  // i from 0 to 4 gives rows 10 to 18, the even ones between the blank rows above; with rows 8 and
  // 20 the box has no gap.
  for (int i = 0; i < 5; ++i) WriteAt(2, 10 + 2 * i, texts.KeyRows[size_t(i)]);
  WriteAt(2, 20, frame.KeysBottom);
}

}  // namespace kit
