// The PDF and CUPS end of a print job, with its notes and pop-ups in the
// style of the printer dialog.
#include "kit/printout.h"

#include "kit/config.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/cups_print.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/memory.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace kit::printout {
namespace {

// Above this size a job takes long enough to be seen; it shows a note.
constexpr size_t kNoteAbove = 64 * 1024;

const char* Suffix(Kind kind) {
  switch (kind) {
    case Kind::kLog: return "-Log.pdf";
    case Kind::kChecklist: return "-Checkliste.pdf";
    case Kind::kCoverSheet: return "-Deckblatt.pdf";
    case Kind::kOnline: return "-Online.pdf";
  }
  return ".pdf";
}

const char* TitleOf(Kind kind) {
  switch (kind) {
    case Kind::kLog: return "Logausdruck";
    case Kind::kChecklist: return "Bezirkskenner-Checkliste";
    case Kind::kCoverSheet: return "Deckblatt";
    case Kind::kOnline: return "Online-Druck";
  }
  return "";
}

std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The pop-up of the printer dialog: three rows at the foot of the screen.
// The caller's window, colours and cursor come back afterwards.
class PopUp {
 public:
  PopUp() : win_(CurrentWindow()), attr_(TextAttr()), x_(WhereX()), y_(WhereY()) { OpenPopup({5, 18, 74, 20}); }
  ~PopUp() {
    RestoreScreen(false);
    SetWindow(win_.left, win_.top, win_.right, win_.bottom);
    SetTextAttr(attr_);
    GotoXY(x_, y_);
  }
  void Line(int row, const std::string& cp437) { WriteAt(2, row, cp437.substr(0, 66)); }
  void WaitForKey() {
    WriteAt(2, 3, "Eine Taste!");
    GotoXY(2, 3);
    ReadKeyToLastKey();
  }
  void Show() { ShowScreen(); }

 private:
  Window win_;
  uint8_t attr_;
  int x_, y_;
};

// The key that closes the pop-up is not the caller's key.
void Report(const std::string& firstCp437, const std::string& secondCp437) {
  uint8_t lastKey = Ui.LastKey;
  {
    PopUp p;
    p.Line(1, firstCp437);
    p.Line(2, secondCp437);
    p.WaitForKey();
  }
  Ui.LastKey = lastKey;
}

// The disk error dialog names the PDF; it clears the whole window, so the
// screen is saved around it.
void DiskError(const std::string& pdfName) {
  Window win = CurrentWindow();
  uint8_t attr = TextAttr();
  int x = WhereX(), y = WhereY();
  SaveScreen();
  SetWindow(1, 1, 80, 25);
  bool reported = Ui.ErrorReported;
  uint8_t lastKey = Ui.LastKey;
  DiskErrorDialog(pdfName);
  Ui.ErrorReported = reported;
  Ui.LastKey = lastKey;
  RestoreScreen(false);
  SetWindow(win.left, win.top, win.right, win.bottom);
  SetTextAttr(attr);
  GotoXY(x, y);
}

void PrintThroughCups(const std::string& queue, const std::string& pdfName, const std::string& title) {
  cups::Outcome o;
  {
    PopUp note;
    note.Line(1, "PDF an CUPS (" + Utf8ToCp437(queue) + "): " + pdfName + " ...");
    note.Show();
    o = cups::Submit(queue, pdfName, title);
  }
  if (o.ok)
    Report("Gedruckt über CUPS: "_cp + pdfName, "Auftrag " + Utf8ToCp437(o.jobId.empty() ? o.message : o.jobId));
  else
    Report("CUPS-Fehler, " + pdfName + " liegt bereit:", Utf8ToCp437(o.message));
}

pdf::Document DocumentOf(Kind kind, const std::string& ownCall, const std::vector<pdf::ExtraPage>& extraPages) {
  pdf::Document doc;
  std::string call = Trimmed(ownCall);
  doc.titleUtf8 = Cp437ToUtf8(std::string(TitleOf(kind)) + (call.empty() ? "" : " " + call));
  doc.extraPages = extraPages;
  return doc;
}

}  // namespace

std::string PdfName(Kind kind, const std::string& logFileName) {
  std::string base = logFileName.substr(0, logFileName.find('.'));
  if (base.empty()) base = "quarno";
  return base + Suffix(kind);
}

namespace {

// Renders a job's PDF, showing a note for a long job and a pop-up for a
// failure; true when the file is in place.
bool RenderJobFrom(Kind kind, const pdf::StreamSource& source, size_t size, const std::string& logFileName,
                   const std::string& ownCall, const std::vector<pdf::ExtraPage>& extraPages) {
  const std::string name = PdfName(kind, logFileName);
  pdf::Result r;
  if (size > kNoteAbove) {
    PopUp note;
    note.Line(1, "PDF wird erstellt: " + name + " ...");
    note.Show();
    r = pdf::RenderPdfFrom(source, name, DocumentOf(kind, ownCall, extraPages));
  } else {
    r = pdf::RenderPdfFrom(source, name, DocumentOf(kind, ownCall, extraPages));
  }
  // The PDF's pages, fonts and streams were freed as it was finished, some
  // megabytes for a long log: back to the system rather than kept for the
  // rest of the session. A job without a PDF frees only its own buffers,
  // which the next printout takes again without faulting them in anew.
  ReleaseFreedMemory();
  switch (r.status) {
    case pdf::Status::kWritten: return true;
    case pdf::Status::kCannotCreate:
    case pdf::Status::kWriteFailed: DiskError(name); return false;
    default: Report("PDF " + name + " nicht erstellt:", Utf8ToCp437(r.message)); return false;
  }
}

bool RenderJob(Kind kind, std::string_view bytes, const std::string& logFileName, const std::string& ownCall,
               const std::vector<pdf::ExtraPage>& extraPages) {
  return RenderJobFrom(
      kind, [bytes](const std::function<void(std::string_view)>& take) { take(bytes); }, bytes.size(), logFileName,
      ownCall, extraPages);
}

// The finished PDF to the configured CUPS queue, if there is one.
void PrintIfQueued(Kind kind, const std::string& logFileName, const std::string& ownCall) {
  const std::string& queue = config::Get("print-queue");
  if (!queue.empty()) PrintThroughCups(queue, PdfName(kind, logFileName), DocumentOf(kind, ownCall, {}).titleUtf8);
}

// The online job: its bytes so far, and how much of them the PDF shows.
struct OnlineJob {
  std::string bytes;
  size_t rendered = 0;     // bytes in the PDF written last
  bool renderedOk = false; // that PDF is in place
};
OnlineJob gOnline;

}  // namespace

void FinishJob(Kind kind, std::string_view bytes, const std::string& logFileName, const std::string& ownCall,
               const std::vector<pdf::ExtraPage>& extraPages) {
  if (config::Get("pdf") == "off") return;
  if (RenderJob(kind, bytes, logFileName, ownCall, extraPages)) PrintIfQueued(kind, logFileName, ownCall);
}

void FinishJobFrom(Kind kind, const pdf::StreamSource& source, size_t size, const std::string& logFileName,
                   const std::string& ownCall, const std::vector<pdf::ExtraPage>& extraPages) {
  if (config::Get("pdf") == "off") return;
  if (RenderJobFrom(kind, source, size, logFileName, ownCall, extraPages)) PrintIfQueued(kind, logFileName, ownCall);
}

void AddOnlineBytes(std::string_view bytes) { gOnline.bytes += bytes; }
bool OnlineJobPending() { return !gOnline.bytes.empty(); }
void DropOnlineJob() { gOnline = OnlineJob{}; }

void UpdateOnlinePdf(const std::string& logFileName, const std::string& ownCall) {
  if (gOnline.bytes.size() == gOnline.rendered || config::Get("pdf") == "off") return;
  gOnline.renderedOk = RenderJob(Kind::kOnline, gOnline.bytes, logFileName, ownCall, {});
  gOnline.rendered = gOnline.bytes.size();
}

void FinishOnlineJob(const std::string& logFileName, const std::string& ownCall) {
  if (gOnline.bytes.empty()) return;
  UpdateOnlinePdf(logFileName, ownCall);
  const bool print = gOnline.renderedOk && config::Get("pdf") != "off";
  gOnline = OnlineJob{};
  if (print) PrintIfQueued(Kind::kOnline, logFileName, ownCall);
}

}  // namespace kit::printout
