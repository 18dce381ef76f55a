// What happens to a print job once its bytes are on the printer stream:
// they are rendered into the job's PDF in the working directory, and the
// PDF goes to a CUPS queue when one is configured. The raw stream is not
// touched here; a failure on this way is shown and costs only the PDF or
// the paper copy, never a QSO and never the program.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "kit/pdf_render.h"

namespace kit::printout {

enum class Kind {
  kLog,        // the log printout
  kChecklist,  // the district checklist
  kCoverSheet, // the cover sheet
  kOnline,     // the online rows and the edit and delete notices
};

// "<log base>-Log.pdf" and so on; the base is the log file name before its
// first ".".
std::string PdfName(Kind kind, const std::string& logFileName);

// Renders a finished job (with the configuration's pdf = on) and prints the
// PDF through CUPS (with print-queue set). Large jobs show a note while
// they are rendered. Failures are shown in a pop-up and the screen is put
// back as it was; the window and colours are kept.
void FinishJob(Kind kind, std::string_view bytes, const std::string& logFileName, const std::string& ownCall,
               const std::vector<pdf::ExtraPage>& extraPages = {});
// The same for a job whose bytes are not kept: `source` hands them over
// again (twice) while the PDF is made; `size` is their length.
void FinishJobFrom(Kind kind, const pdf::StreamSource& source, size_t size, const std::string& logFileName,
                   const std::string& ownCall, const std::vector<pdf::ExtraPage>& extraPages = {});

// The online job: bytes that went to the printer during a stay in the
// contest screen or the browser, collected while the operator logs (an
// append, nothing more) and rendered outside the QSO entry.
void AddOnlineBytes(std::string_view bytes);
bool OnlineJobPending();
// Brings the online PDF up to date with the bytes so far (when the
// browser opened from the contest screen is left); the job goes on.
void UpdateOnlinePdf(const std::string& logFileName, const std::string& ownCall);
// Ends the stay's job: the PDF brought up to date and printed through
// CUPS, if configured; the next bytes start a new job.
void FinishOnlineJob(const std::string& logFileName, const std::string& ownCall);
// Forgets the collected bytes (a new program state).
void DropOnlineJob();

}  // namespace kit::printout
