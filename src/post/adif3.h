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

// One QSO's fields and <EOR>, with the line end.
std::string Adif3Record(const Submission& sub, const SubmissionQso& q);

// The frequency in MHz as an ADIF number: 3650000 Hz gives "3.65".
std::string MhzText(uint64_t hz);

}  // namespace post
