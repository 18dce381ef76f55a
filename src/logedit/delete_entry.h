// Deleting one entry of the log (browser F4).
#pragma once

namespace logedit {

// Removes entry n (1-based) from the log, opens the log again and returns
// its new number of entries. Later entries move down one number.
int DeleteEntry(int n);

}  // namespace logedit
