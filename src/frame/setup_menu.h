// Setup menu (main menu F5).
#pragma once

namespace frame {
void SetupMenu();
}
