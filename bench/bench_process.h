// The child process of the peak-memory figure.
#pragma once
#include <string>

namespace bench {

// Peak memory of a child that only started up, for comparison (MiB; -1
// while not measured).
extern double PeakStartupOnlyMiB;

// The child's whole run: start-up on the log of the given size in root's
// directory, then (with `heavy`) the heaviest operations one after the other.
int RunPeakChild(const std::string& root, bool heavy, int logSize, int step = -1);

// The number in KiB a measuring child wrote to `fd` before it ended, in
// MiB; -1 when the child failed or wrote a negative number. Closes fd and
// reaps the child.
double ChildKiBAsMiB(int fd, int pid);

}  // namespace bench
