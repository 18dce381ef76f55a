// The Cabrillo 3.0 log that contest sponsors take: the header tags, one
// QSO line in fixed columns per contact, END-OF-LOG last. ASCII, CR LF.
#pragma once
#include <string>

#include "post/submission_check.h"

namespace post {

// The most bytes PutCabrilloQsoLine lays out for a QSO of this submission.
size_t CabrilloQsoLineBound(const Submission& sub);

// Lays out "QSO: freq mo yyyy-mm-dd hhmm call rst exch call rst exch" and
// its line end for one QSO at `out` and returns where it ends; the fields
// start in columns 7, 12, 15, 26, 31, 45, 49, 56, 70 and 74 (the sent call
// padded to 13, reports to 3, districts to 6), and the blanks at the end
// of the line are left out.
char* PutCabrilloQsoLine(char* out, const Submission& sub, const QsoFields& q);

// Appends the header lines, each with its line end.
void AppendCabrilloHeader(std::string& out, const Submission& sub);
// The last line, with its line end.
std::string CabrilloEnd();

}  // namespace post
