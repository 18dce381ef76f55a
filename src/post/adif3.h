// A standards-clean ADIF 3.1.4 file of the log for other logging software:
// a header with version, program and creation time, then one line per QSO
// with ADIF's own field names, values in ASCII.
#pragma once
#include <string>

#include "kit/console.h"
#include "post/submission_check.h"

namespace post {

// The header up to and including <EOH> and its line end; `created` is the
// UTC time of the export.
std::string Adif3Header(const std::string& logFileName, const kit::DateTime& created);

// The fields every QSO of a submission ends with (contest, station,
// operator, power), <EOR> and the line end.
std::string Adif3RecordEnd(const Submission& sub);

// The most bytes PutAdif3Record lays out for a QSO with this end.
size_t Adif3RecordBound(std::string_view end);

// Lays out one QSO's fields, then `end` (Adif3RecordEnd of its
// submission), at `out` and returns where they end.
char* PutAdif3Record(char* out, const QsoFields& q, std::string_view end);

}  // namespace post
