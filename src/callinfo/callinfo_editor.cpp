// Callinfo editor and import: not built yet.
#include "callinfo/callinfo_editor.h"
namespace callinfo {
void EditCallInfo() {}
void ImportCallInfo() {}
}
