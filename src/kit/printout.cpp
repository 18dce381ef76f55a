// The PDF and CUPS end of a print job, with its notes and pop-ups in the
// style of the printer dialog.
#include "kit/printout.h"

#include "kit/config.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/cups_print.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace kit::printout {
namespace {

// Above this size a job takes long enough to be seen; it shows a note.
constexpr size_t kNoteAbove = 64 * 1024;

std::string gOnline;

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
  PopUp() : win_(CurrentWindow()), attr_(TextAttr()), x_(WhereX()), y_(WhereY()) {
    SaveScreen();
    SetWindow(5, 18, 74, 20);
    SetColors(3, false);
    ClearWindow();
    DrawFrame(2);
  }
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
  std::string kept = Ui.Scratch;
  Ui.Scratch = pdfName;
  bool reported = Ui.ErrorReported;
  uint8_t lastKey = Ui.LastKey;
  DiskErrorDialog();
  Ui.ErrorReported = reported;
  Ui.LastKey = lastKey;
  Ui.Scratch = kept;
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

}  // namespace

std::string PdfName(Kind kind, const std::string& logFileName) {
  std::string base = logFileName.substr(0, logFileName.find('.'));
  if (base.empty()) base = "quarno";
  return base + Suffix(kind);
}

void FinishJob(Kind kind, std::string_view bytes, const std::string& logFileName, const std::string& ownCall,
               const std::vector<pdf::ExtraPage>& extraPages) {
  if (config::Get("pdf") == "off") return;
  const std::string name = PdfName(kind, logFileName);
  pdf::Document doc;
  std::string call = Trimmed(ownCall);
  doc.titleUtf8 = Cp437ToUtf8(std::string(TitleOf(kind)) + (call.empty() ? "" : " " + call));
  doc.extraPages = extraPages;
  pdf::Result r;
  if (bytes.size() > kNoteAbove) {
    PopUp note;
    note.Line(1, "PDF wird erstellt: " + name + " ...");
    note.Show();
    r = pdf::RenderPdf(bytes, name, doc);
  } else {
    r = pdf::RenderPdf(bytes, name, doc);
  }
  switch (r.status) {
    case pdf::Status::kWritten: break;
    case pdf::Status::kCannotCreate:
    case pdf::Status::kWriteFailed: DiskError(name); return;
    default: Report("PDF " + name + " nicht erstellt:", Utf8ToCp437(r.message)); return;
  }
  const std::string& queue = config::Get("print-queue");
  if (!queue.empty()) PrintThroughCups(queue, name, doc.titleUtf8);
}

void AddOnlineBytes(std::string_view bytes) { gOnline += bytes; }
bool OnlineJobPending() { return !gOnline.empty(); }
void DropOnlineJob() { gOnline.clear(); }

void FinishOnlineJob(const std::string& logFileName, const std::string& ownCall) {
  if (gOnline.empty()) return;
  std::string bytes;
  bytes.swap(gOnline);
  FinishJob(Kind::kOnline, bytes, logFileName, ownCall);
}

}  // namespace kit::printout
