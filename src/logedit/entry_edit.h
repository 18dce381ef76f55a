// Editing and deleting log entries, and the quick edit of the last seven
// QSOs from the contest screen.
#pragma once
#include <cstdint>

namespace logedit {
void QuickEdit();
}
