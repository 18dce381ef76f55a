// The editor of "callinfo.dat" and its import from the log (setup menu).
#pragma once

namespace callinfo {
void EditCallInfo();
void ImportCallInfo();
}
