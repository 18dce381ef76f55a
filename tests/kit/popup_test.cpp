// The pop-up every message and dialog opens: framed, blank in colour pair 3
// over what was there, and that screen back cell for cell once it closes.
#include "support/test_support.h"

#include <string>

#include "kit/console.h"
#include "kit/popup.h"
#include "kit/screen.h"

using namespace testing_support;
namespace hl = kit::headless;

namespace {

class PopupTest : public ProgramTest {};

TEST_F(PopupTest, OpensFramedAndBlankAndClosesToTheScreenUnderIt) {
  kit::SetColors(1);
  for (int row = 8; row <= 14; ++row) kit::WriteAt(1, row, std::string(80, char('a' + row)));
  std::string before[25];
  uint8_t beforeAttr[25];
  for (int row = 1; row <= 25; ++row) {
    before[row - 1] = hl::RowText(row);
    beforeAttr[row - 1] = hl::AttrAt(40, row);
  }

  kit::OpenPopup({10, 10, 30, 12});
  EXPECT_EQ(hl::Utf8At(9, 9, 1), "╔");
  EXPECT_EQ(hl::Utf8At(31, 13, 1), "╝");
  EXPECT_EQ(hl::Utf8At(9, 11, 1), "║");
  EXPECT_EQ(hl::TextAt(10, 11, 21), std::string(21, ' '));
  EXPECT_EQ(hl::AttrAt(10, 11), 0x70);  // colour pair 3: black on light grey
  EXPECT_EQ(hl::TextAt(8, 11, 1), std::string(1, char('a' + 11)));  // nothing beside the frame
  EXPECT_EQ(kit::WhereX(), 1);
  EXPECT_EQ(kit::WhereY(), 1);
  kit::WriteAt(2, 2, "inside");

  kit::ClosePopup(2);
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(hl::RowText(row), before[row - 1]);
    EXPECT_EQ(hl::AttrAt(40, row), beforeAttr[row - 1]);
  }
  const kit::Window w = kit::CurrentWindow();
  EXPECT_EQ(w.left, 1);
  EXPECT_EQ(w.top, 1);
  EXPECT_EQ(w.right, 80);
  EXPECT_EQ(w.bottom, 25);
  kit::SetColors(2);
  const uint8_t pair2 = kit::TextAttr();
  kit::SetColors(1);
  kit::OpenPopup({2, 2, 5, 3});
  kit::ClosePopup(2);
  EXPECT_EQ(kit::TextAttr(), pair2);
}

}  // namespace
