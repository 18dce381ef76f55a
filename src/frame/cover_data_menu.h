// Cover-sheet data menu (main menu F7).
#pragma once

namespace frame {
void CoverDataMenu();
}
