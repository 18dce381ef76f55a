// Cover-sheet data menu: not built yet.
#include "frame/cover_data_menu.h"
namespace frame {
void CoverDataMenu() {}
}
