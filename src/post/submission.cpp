// The submission screen: the check window lists what the sponsor will read
// in the Cabrillo header and what the operator should look at first; the
// problems are warnings only, since the operator may know better (a QSO
// outside the band was logged with a typing slip in the frequency, say).
// Both files are streamed to temporary files and put in place only when
// complete, as the export does.
#include "post/submission.h"

#include <algorithm>
#include <vector>

#include "contest/entry_screen.h"
#include "data/qso_record.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "post/adif3.h"
#include "post/cabrillo.h"
#include "post/export.h"

namespace post {
namespace {

using kit::WriteAt;

// The check window: the rows of the list and where they stand inside it.
constexpr int kListTop = 3;
constexpr int kListRows = 18;
constexpr size_t kListWidth = 76;

// A line wider than the window goes on below it, broken at a blank, so that
// a count and a QSO number of many digits are read whole instead of cut.
void AddWrapped(std::vector<std::string>& lines, std::string line) {
  const std::string indent = "   ";
  while (line.size() > kListWidth) {
    size_t at = line.rfind(' ', kListWidth);
    if (at == std::string::npos || at <= indent.size()) at = kListWidth;
    lines.push_back(line.substr(0, at));
    line = indent + line.substr(line[at] == ' ' ? at + 1 : at);
  }
  lines.push_back(std::move(line));
}

std::vector<std::string> CheckLines(const Submission& sub, const std::string& cabrilloName) {
  std::vector<std::string> lines;
  if (sub.problems.empty()) {
    lines.push_back("Keine Probleme gefunden.");
  } else {
    lines.push_back("Bitte prüfen (die Dateien werden trotzdem geschrieben):"_cp);
    for (const std::string& p : sub.problems) AddWrapped(lines, " " + p);
  }
  lines.push_back("");
  lines.push_back("Kopf von " + cabrilloName + ":");
  for (const std::string& h : sub.header) AddWrapped(lines, " " + h);
  lines.push_back(" ... " + std::to_string(sub.order.size()) + (sub.order.size() == 1 ? " QSO-Zeile" : " QSO-Zeilen") +
                  " in zeitlicher Reihenfolge");
  lines.push_back(" END-OF-LOG:");
  return lines;
}

void DrawCheckWindow(const std::vector<std::string>& lines, size_t top) {
  kit::ClearWindow();
  WriteAt(22, 1, "CABRILLO-LOG ERSTELLEN - PRÜFUNG"_cp);
  for (int row = 0; row < kListRows && top + size_t(row) < lines.size(); ++row)
    WriteAt(1, kListTop + row, kit::Cut(lines[top + size_t(row)], kListWidth));
  std::string more = top > 0 ? "\x18" : " ";
  more += top + kListRows < lines.size() ? "\x19" : " ";
  WriteAt(75, 2, more);
  WriteAt(2, 23, "ENTER: Dateien schreiben    ESC: Zurück    "_cp + "\x18 \x19 Bild\x18 Bild\x19: " + "blättern"_cp);
}

// Shows the window until Enter (true) or Esc (false).
bool ConfirmInCheckWindow(const std::vector<std::string>& lines) {
  using namespace kit::key;
  const size_t maxTop = lines.size() > kListRows ? lines.size() - kListRows : 0;
  size_t top = 0;
  // An Enter on its way before the window stood must not write the files
  // unseen; the keys that scroll it later are taken as they come.
  bool first = true;
  for (;;) {
    DrawCheckWindow(lines, top);
    const bool extended = first ? kit::ReadAnswerToLastKey() : kit::ReadKeyToLastKey();
    first = false;
    const uint8_t k = kit::Ui.LastKey;
    if (!extended) {
      if (k == kEnter) return true;
      if (k == kEsc) return false;
      continue;
    }
    switch (k) {
      case kUp: top = top > 0 ? top - 1 : 0; break;
      case kDown: top = std::min(top + 1, maxTop); break;
      case kPgUp: top = top > size_t(kListRows) ? top - kListRows : 0; break;
      case kPgDn: top = std::min(top + kListRows, maxTop); break;
      case kHome: top = 0; break;
      case kEnd: top = maxTop; break;
      default: break;
    }
  }
}

void CloseWindow() {
  kit::Ui.LastKey = ' ';
  kit::ClosePopup(2);
}

}  // namespace

std::string CabrilloFileName(const std::string& logFileName) { return ExportFileName(logFileName, ".CBR"); }

std::string Adif3FileName(const std::string& logFileName) {
  return logFileName.substr(0, logFileName.find('.')) + "_ADIF3.adi";
}

std::string WriteSubmission(const Submission& sub, const kit::DateTime& created) {
  const std::string& logName = data::Log.LogFileName;
  const std::string cabrilloName = CabrilloFileName(logName), adifName = Adif3FileName(logName);
  // Neither file may replace the open log.
  for (const std::string* name : {&cabrilloName, &adifName})
    if (kit::SameFileAs(data::Log.LogFile, *name)) {
      kit::SetIoResult(kit::ioerr::kAccessDenied);
      return *name;
    }
  kit::ReplacingWriter cabrillo, adif;
  if (!kit::BeginReplacing(cabrillo, cabrilloName)) return cabrilloName;
  // When the second file cannot even be started, the first stays old too.
  if (!kit::BeginReplacing(adif, adifName)) {
    kit::AbortReplacing(cabrillo);
    return adifName;
  }
  // Laid out in place and handed over in pieces of many QSOs: one append
  // per line would cost more than the lines themselves.
  std::string head;
  AppendCabrilloHeader(head, sub);
  kit::AppendReplacing(cabrillo, head);
  kit::AppendReplacing(adif, Adif3Header(logName, created));
  const std::string adifEnd = Adif3RecordEnd(sub);
  const size_t cabrilloBound = CabrilloQsoLineBound(sub), adifBound = Adif3RecordBound(adifEnd);
  // Each piece is handed over once it holds a quarter megabyte: written as it
  // stands rather than copied on, in few large writes.
  const size_t kPiece = 4 * kit::kReplaceChunk;
  const size_t room = kPiece + TextCursor::kSlack;
  std::string cabrilloPiece(room + cabrilloBound, '\0'), adifPiece(room + adifBound, '\0');
  char* c = cabrilloPiece.data();
  char* a = adifPiece.data();
  auto handOver = [](kit::ReplacingWriter& w, std::string& piece, char*& end) {
    kit::AppendReplacing(w, {piece.data(), size_t(end - piece.data())});
    end = piece.data();
  };
  RecordsInOrder records(sub, data::Log.LogFile);
  for (size_t i = 0; i < sub.order.size(); ++i) {
    const QsoFields q = QsoFieldsOf(records.At(i), Submission::TimeOf(sub.order[i]), sub.ownDistrict);
    c = PutCabrilloQsoLine(c, sub, q);
    a = PutAdif3Record(a, q, adifEnd);
    if (size_t(c - cabrilloPiece.data()) >= kPiece) handOver(cabrillo, cabrilloPiece, c);
    if (size_t(a - adifPiece.data()) >= kPiece) handOver(adif, adifPiece, a);
  }
  handOver(cabrillo, cabrilloPiece, c);
  handOver(adif, adifPiece, a);
  kit::AppendReplacing(cabrillo, CabrilloEnd());
  if (!kit::CommitReplacing(cabrillo)) {
    kit::AbortReplacing(adif);
    return cabrilloName;
  }
  return kit::CommitReplacing(adif) ? std::string() : adifName;
}

void CreateSubmission() {
  const Submission sub = PrepareSubmission();
  const std::string& logName = data::Log.LogFileName;
  const std::string cabrilloName = CabrilloFileName(logName), adifName = Adif3FileName(logName);

  kit::OpenPopup({3, 2, 78, 24});
  if (!ConfirmInCheckWindow(CheckLines(sub, cabrilloName))) {
    CloseWindow();
    return;
  }
  kit::RestoreScreen(false);

  // Saved under the check window, which it lies in.
  kit::OpenPopup({12, 10, 70, 14});
  if (const std::string failed = WriteSubmission(sub, contest::UtcNow()); !failed.empty()) {
    kit::RestoreScreen(false);
    kit::SetWindow(1, 1, kit::kScreenCols, kit::kScreenRows);
    kit::DiskErrorDialog(failed);
    kit::Ui.LastKey = ' ';
    kit::SetColors(2);
    return;
  }
  WriteAt(2, 1, "                 Cabrillo-Log erstellt!");
  WriteAt(2, 2, "        Filename im Cabrillo-Format: " + cabrilloName);
  WriteAt(2, 3, "        Filename im ADIF-3-Format  : " + adifName);
  WriteAt(2, 5, "                     Eine Taste!");
  kit::ReadAnswerToLastKey();
  CloseWindow();
}

}  // namespace post
