// The log browser (main menu F8, contest screen F3).
#pragma once

namespace logedit {
void BrowseLog();
}
