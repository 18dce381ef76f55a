// The post-processing menu (main menu F9): drawn anew after every key; F10,
// Esc, or an action that returns with Esc in LastKey leaves it.
#include "post/post_menu.h"

#include "contest/stats.h"
#include "data/settings.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/menu_screen.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "post/checklist.h"
#include "post/class_eval.h"
#include "post/cover_sheet.h"
#include "post/duplicate_eval.h"
#include "post/export.h"
#include "post/log_printout.h"
#include "post/post_help.h"
#include "post/submission.h"

namespace post {
namespace {

using kit::WriteAt;

void DrawPostMenu() {
  static const kit::MenuTexts texts = kit::MenuTextsOf(
      "║      QUARNO CONTEST - NACHBEARBEITUNG      ║",
      {"║ F1: Doppelverbindungen auswerten     │  F6 : Hilfe-Fenster                 ║",
       "║ F2: Klassenauswertung                │  F7 : Cabrillo-Log erstellen        ║",
       "║ F3: Deckblatt Drucken                │  F8 :                               ║",
       "║ F4: Checkliste Drucken               │  F9 : LOG-Exportieren               ║",
       "║ F5: LOG-Drucken                      │  F10: E N D E                       ║"});
  kit::DrawMenuScreen(texts);
  kit::SetColors(2);
  kit::GotoXY(44, 18);
}

// The cover sheet's recount: the program-wide figures taken from one pass
// over the log, nothing drawn; the submission claims the score the cover
// sheet prints. The figures are those of the records the pass counted, so
// the log's length is not asked for again.
void Recount() {
  const contest::LogTally tally = contest::RecountLog();
  contest::TakeStateMarks(tally);
  contest::Stats.ValidQsoCount = tally.ValidQsoCount();
  contest::ComputeScore(tally.Records);
}

// F3: the statistics are recounted first, so they are current even when
// the printer then turns out not to be ready.
void CoverSheetSequence() {
  Recount();
  PrintCoverSheet();
}

// F7: recounted like the cover sheet, then checked and written.
void SubmissionSequence() {
  Recount();
  CreateSubmission();
}

}  // namespace

void PostProcessingMenu() {
  using namespace kit::key;
  auto& lastKey = kit::Ui.LastKey;
  for (;;) {
    DrawPostMenu();
    if (!kit::ReadKeyToLastKey()) {
      if (lastKey == kEsc) return;
      continue;
    }
    switch (lastKey) {
      case kF1: EvaluateDuplicates(); break;
      case kF2: EvaluateClass(); break;
      case kF3: CoverSheetSequence(); break;
      case kF4: PrintChecklist(); break;
      case kF5: PrintLog(); break;
      case kF6: ShowPostHelp(); break;
      case kF7: SubmissionSequence(); break;
      case kF8: PrintChecklist(); break;  // unlabelled on the screen, same as F4
      case kF9: ExportLog(); break;
      case kF10: lastKey = kEsc; break;
      default: break;
    }
    if (lastKey == kEsc) return;
  }
}

}  // namespace post
