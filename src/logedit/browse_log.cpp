// Log browser: not built yet.
#include "logedit/browse_log.h"
namespace logedit {
void BrowseLog() {}
}
