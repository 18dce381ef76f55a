// Entry editing: not built yet.
#include "logedit/entry_edit.h"
namespace logedit {
void QuickEdit() {}
}
