// Setup menu: not built yet.
#include "frame/setup_menu.h"
namespace frame {
void SetupMenu() {}
}
