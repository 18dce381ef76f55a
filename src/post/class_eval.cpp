// Class evaluation: does the configured scoring class match the modes in
// the log, and what would each single-mode class score? The log is split
// into "SSB-LOG.LOG" (every SSB QSO) and "CW-LOG.LOG" (every other QSO),
// records copied byte for byte in log order; each split file is then
// counted on a handle of its own while the log stays open.
//
// Each split file is built in memory and put in place only when it is
// complete on the disk, so a failure never leaves a cut-off split log that
// an operator might send in.
#include "post/class_eval.h"

#include <string>
#include <vector>

#include "contest/district_table.h"
#include "contest/stats.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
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

bool PlaceSplitFile(const char* name, const std::string& bytes) {
  bool ok = kit::WriteFileReplacing(name, bytes);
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
  contest::LogTally tally =
      contest::CountLog(split, count, "Lesen aus " + place, &contest::DistrictTable.Entries);
  contest::WriteStateFixes(split, tally, "Schreiben in " + place);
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

  std::string ssb, cw;
  uint32_t n = data::LogRecordCount();
  std::vector<uint8_t> bytes(size_t(n) * kQsoRecordSize);
  if (n > 0) kit::ReadRecords(log.LogFile, 0, n, bytes.data(), "Lesen aus " + log.LogFileName);
  data::QsoRecord rec;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = bytes.data() + size_t(i) * kQsoRecordSize;
    data::DecodeQso(p, rec);
    (rec.Mode.Str() == "SSB" ? ssb : cw).append(reinterpret_cast<const char*>(p), kQsoRecordSize);
  }
  if (n > 0) log.CurrentRecord = rec;
  if (!PlaceSplitFile(kCwLog, cw) || !PlaceSplitFile(kSsbLog, ssb)) {
    kit::Ui.LastKey = ' ';
    return;
  }
  long ssbCount = long(ssb.size() / kQsoRecordSize);
  long cwCount = long(cw.size() / kQsoRecordSize);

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
  const int32_t ssbScore = ssbTally.Score();
  const int32_t cwScore = cwTally.Score();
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
