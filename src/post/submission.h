// The electronic submission (post-processing menu F7): a Cabrillo log for
// the contest sponsor and a clean ADIF 3 file for other logging software.
#pragma once
#include <string>

#include "kit/console.h"
#include "post/submission_check.h"

namespace post {

// Shows the check window (the Cabrillo header and every problem found);
// Enter writes "<log base>.CBR" and "<log base>_ADIF3.adi" and names them
// in a result window, Esc leaves without writing. The score must have been
// recounted before. Leaves a blank in Ui.LastKey.
void CreateSubmission();

// The two file names of a log file name.
std::string CabrilloFileName(const std::string& logFileName);
std::string Adif3FileName(const std::string& logFileName);

// Writes both files of a prepared submission, each complete or not at all,
// the Cabrillo file first. Empty when both are in place, otherwise the
// name of the file that failed, with IoResult set.
std::string WriteSubmission(const Submission& sub, const kit::DateTime& created);

}  // namespace post
