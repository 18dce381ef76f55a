// Class evaluation: does the configured scoring class match the modes in
// the log, and what would each single-mode class score? The log is split
// into "SSB-LOG.LOG" (every SSB QSO) and "CW-LOG.LOG" (every other QSO),
// records copied byte for byte in log order; each split file is then
// counted on a handle of its own while the log stays open.
//
// Each split file is written beside its name and put in place only when it
// is complete on the disk, so a failure never leaves a cut-off split log
// that an operator might send in. The log is read block by block, once for
// each split file, and a split file's corrected States are written back as
// its count passes them, so nothing grows with the log but the files.
#include "post/class_eval.h"

#include <algorithm>
#include <string>
#include <vector>

#include "contest/district_table.h"
#include "contest/stats.h"
#include "data/qso_record.h"
#include "data/record_layout.h"
#include "data/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/record_scan.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "post/scoring_class.h"

namespace post {

using data::kQsoRecordSize;
namespace {

constexpr const char* kSsbLog = kSsbLogName;
constexpr const char* kCwLog = kCwLogName;

// Writes the line at column 2 of row, then a line break.
void Say(int row, const std::string& text) {
  kit::WriteAt(2, row, text);
  kit::WriteLn();
}

// A log opened under a split file's name (to print a split log, say)
// would be replaced by its own part and lose the other mode's QSOs; it is
// refused as a file that may not be written, before anything is written.
bool LogIsSplitFile() {
  for (const char* name : {kCwLog, kSsbLog}) {
    if (!kit::SameFileAs(data::Log.LogFile, name)) continue;
    kit::SetIoResult(kit::ioerr::kAccessDenied);
    kit::DiskErrorDialog(name);
    return true;
  }
  return false;
}

bool IsSsb(const uint8_t* record) { return data::StoredText(record, data::qso_field::kMode) == "SSB"; }

// Writes the records of the log's first n that are (or are not) SSB as
// the split file `name`; false when it was not put in place, reported.
// `records` is set to how many it holds.
bool PlaceSplitFile(const char* name, bool ssb, uint32_t n, long& records) {
  auto& log = data::Log;
  records = 0;
  kit::ReplacingWriter w;
  if (!kit::BeginReplacing(w, name)) {
    kit::DiskErrorDialog(name);
    return false;
  }
  kit::ScanRecordBlocks(log.LogFile, n, "Lesen aus " + log.LogFileName,
                        [&](uint32_t, uint32_t count, const uint8_t* block) {
    // Neighbours of one mode go over in one piece.
    for (uint32_t i = 0; i < count;) {
      const uint8_t* p = block + size_t(i) * kQsoRecordSize;
      if (IsSsb(p) != ssb) {
        ++i;
        continue;
      }
      uint32_t end = i + 1;
      while (end < count && IsSsb(block + size_t(end) * kQsoRecordSize) == ssb) ++end;
      kit::AppendReplacing(w, {reinterpret_cast<const char*>(p), size_t(end - i) * kQsoRecordSize});
      records += end - i;
      i = end;
    }
  });
  const bool ok = kit::CommitReplacing(w);
  kit::DiskErrorDialog(name);
  return ok;
}

// Scores one split file on a handle of its own, counted against the
// district table; the States the table corrects are written back to the
// split file, as in the log itself. A failed open is reported, and the
// record count on the unopened handle then ends the program.
contest::LogTally ScoreSplitFile(const char* name) {
  kit::RecordFile split;
  kit::OpenRecordFile(split, name, kQsoRecordSize);
  kit::DiskErrorDialog(name);
  const std::string place = name;
  const uint32_t count = kit::RecordCount(split, "Länge von "_cp + place);
  const contest::LogTally tally = contest::CountLogWritingFixes(split, count, "Lesen aus " + place,
                                                                "Schreiben in " + place, contest::DistrictTable.Entries);
  kit::CloseRecordFile(split);
  kit::DiskErrorDialog(name);
  return tally;
}

}  // namespace

void EvaluateClass() {
  auto& log = data::Log;
  kit::ClearWindow();
  if (LogIsSplitFile()) {
    kit::Ui.LastKey = ' ';
    return;
  }

  const uint32_t n = data::LogRecordCount();
  if (n > 0) log.CurrentRecord = data::ReadLogRecord(n - 1);
  long ssbCount = 0, cwCount = 0;
  if (!PlaceSplitFile(kCwLog, false, n, cwCount) || !PlaceSplitFile(kSsbLog, true, n, ssbCount)) {
    kit::Ui.LastKey = ' ';
    return;
  }

  // A log without SSB expects CW, an empty log too.
  int expected = ssbCount == 0 ? 2 : cwCount == 0 ? 1 : 3;
  int configured = data::Settings.ScoringClass;
  if (expected == configured) {
    Say(4, "Ihre Wertungsklasse (" + ClassText(configured) + ") ist richtig eingestellt!");
  } else {
    Say(4, "Ihre Wertungsklasse (" + ClassText(configured) + ") ist FALSCH eingestellt.");
    Say(5, "Sie sollte eigentlich auf " + ClassText(expected) + " eingestellt sein!");
    Say(6, "Im Hauptmenü mit F5 (Setup-Einstellungen) berichtigen."_cp);
  }

  if (ssbCount == 0 || cwCount == 0) {
    Say(8, "Diese Option ermittelt die Punkteanzahl für die Einzelklassen CW und SSB"_cp);
    Say(9, "wenn man in der Klasse MIX gearbeitet hat!");
    if (ssbCount == 0) {
      Say(11, "Sie haben allerdings nur CW QSO's gelogt!");
      Say(12, "Es ist daher nicht möglich eine Auswertung für SSB zu erstellen!"_cp);
    }
    if (cwCount == 0) {
      Say(11, "Sie haben allerdings nur SSB QSO's gelogt!");
      Say(12, "Es ist daher nicht möglich eine Auswertung für CW zu erstellen!"_cp);
    }
    Say(22, "Eine Taste!");
    kit::ReadAnswerToLastKey();
    return;
  }

  const contest::LogTally ssbTally = ScoreSplitFile(kSsbLog);
  const contest::LogTally cwTally = ScoreSplitFile(kCwLog);
  // The summary has always come out in the grid's colour once a split
  // file named a district of the grid.
  if (ssbTally.FirstGridHit != 0 || cwTally.FirstGridHit != 0) kit::SetTextColor(10);
  const int64_t ssbScore = ssbTally.Score();
  const int64_t cwScore = cwTally.Score();
  Say(10, "Singelmodeauswertung: ");
  Say(12, "Dies sind ihre SSB-Punkte: " + std::to_string(ssbScore) + "   bei " + std::to_string(ssbCount) +
              " QSO's in SSB");
  Say(13, "Dies sind ihre CW -Punkte: " + std::to_string(cwScore) + "   bei " + std::to_string(cwCount) +
              " QSO's in CW ");
  Say(15, "Ihr LOG wurde jetzt nochmals getrennt in SSB-LOG.LOG und in CW-LOG.LOG");
  Say(16, "angelegt. Wenn Sie sich für eine andere Wertungsklasse entscheiden,"_cp);
  Say(17, "müssen Sie nur noch das ensprechende File umbenennen."_cp);
  Say(22, "Eine Taste!");
  kit::ReadAnswerToLastKey();
}

}  // namespace post
