// The main menu: drawn anew after every key; only ExitProgram leaves it.
#include "frame/main_menu.h"

#include "contest/entry_screen.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/cover_data_menu.h"
#include "frame/main_menu_help.h"
#include "frame/setup_menu.h"
#include "frame/startup.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/menu_screen.h"
#include "kit/popup.h"
#include "kit/printout.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "logedit/browse_log.h"
#include "logedit/entry_edit.h"
#include "post/post_menu.h"

namespace frame {

using data::Settings;
using data::KeepSettings;
namespace {

using kit::WriteAt;

void DrawMainMenu(bool logFilePresent) {
  static const kit::MenuTexts texts = kit::MenuTextsOf(
      "║               QUARNO CONTEST               ║",
      {"║ F1: S T A R T  -  Contestmodus       │  F6 : HILFE-Fenster                 ║",
       "║ F2: Rufzeichen  :                    │  F7 : Deckblatt Daten               ║",
       "║ F3: Logdatei    :                    │  F8 : LOG ändern, suchen, sortieren ║",
       "║ F4:                                  │  F9 : Contest Nachbearbeitung       ║",
       "║ F5: SETUP - Einstellungen            │  ALT-X : E N D E                    ║"});
  kit::DrawMenuScreen(texts);
  kit::SetColors(2);
  WriteAt(22, 12, Settings.OwnCall);
  WriteAt(22, 14, data::Log.LogFileName);
  kit::SetColors(logFilePresent ? 1 : 0);
  WriteAt(44, 14, "F8 : LOG ändern, suchen, sortieren"_cp);
  WriteAt(44, 16, "F9 : Contest Nachbearbeitung");
  if (Settings.OwnDistrict.empty()) {
    kit::SetColors(0);
    WriteAt(4, 10, "F1: S T A R T  -  Contestmodus");
  }
  kit::SetColors(1);
  kit::GotoXY(44, 18);
}

void MissingDistrictMessage() {
  kit::OpenPopup({5, 12, 75, 15});
  WriteAt(2, 1, "Eigener Bezirkskenner unbedingt vorher eingeben!");
  WriteAt(2, 2, "=> F5: Setup-Einstellungen => F4: Eigener Bezirk");
  WriteAt(2, 4, "Eine Taste!");
  kit::ReadAnswerToLastKey();
  kit::ClosePopup(1);
}

}  // namespace

contest::ContestAction RunContestScreen() {
  const contest::ContestAction ended = contest::ContestScreen();
  if (ended == contest::ContestAction::Browse) logedit::BrowseLog();
  if (ended == contest::ContestAction::QuickEdit) logedit::QuickEdit();
  return ended;
}

namespace {

void ContestMode() {
  for (;;) {
    const contest::ContestAction ended = RunContestScreen();
    // Left for the browser or an entry's correction, not inside a QSO:
    // the online PDF shows what was printed so far.
    kit::printout::UpdateOnlinePdf(data::Log.LogFileName, Settings.OwnCall);
    kit::Ui.LastKey = ' ';
    // Only a leave comes back to the menu; the screen opens again after
    // the browser, the quick edit and a restart.
    if (ended == contest::ContestAction::Leave) break;
  }
  // Back in the menu, not inside a QSO: the stay's online rows and notices
  // become the online PDF.
  kit::printout::FinishOnlineJob(data::Log.LogFileName, Settings.OwnCall);
}

void ChangeOwnCall() {
  kit::SetColors(3);
  Settings.OwnCall = kit::Cut(kit::EditField(22, 12, 13, Settings.OwnCall).Text, 13);
  KeepSettings();
  kit::SetColors(2);
  WriteAt(22, 12, Settings.OwnCall);
  data::Log.LogFileName = MakeLogFileName();
  CloseLogFile();
  OpenLogFile();
}

void ChangeLogFileName() {
  kit::SetColors(3);
  CloseLogFile();
  const std::string name = kit::Cut(kit::EditField(22, 14, 12, data::Log.LogFileName).Text, 12);
  // A log under the name of one of the program's own files would write
  // QSOs into it, or be overwritten by it: refused like a file that may
  // not be written, and the old log is taken up again.
  if (IsReservedFileName(name)) {
    kit::SetIoResult(kit::ioerr::kAccessDenied);
    kit::DiskErrorDialog(name);
  } else {
    data::Log.LogFileName = name;
  }
  kit::SetColors(2);
  WriteAt(22, 14, data::Log.LogFileName);
  OpenLogFile();
}

}  // namespace

void MainMenu() {
  using namespace kit::key;
  for (;;) {
    bool logFilePresent = kit::FileExists(data::Log.LogFileName);
    DrawMainMenu(logFilePresent);
    bool extended = kit::ReadKeyToLastKey();
    if (extended) {
      switch (kit::Ui.LastKey) {
        case kF1:
          if (Settings.OwnDistrict.empty()) MissingDistrictMessage();
          else ContestMode();
          break;
        case kF2: ChangeOwnCall(); break;
        case kF3: ChangeLogFileName(); break;
        case kF5: SetupMenu(); break;
        case kF6: ShowMainMenuHelp(); break;
        case kF7:
          CoverDataMenu();
          kit::Ui.LastKey = ' ';
          break;
        case kF8:
          if (logFilePresent) {
            logedit::BrowseLog();
            kit::printout::FinishOnlineJob(data::Log.LogFileName, Settings.OwnCall);
            kit::Ui.LastKey = ' ';
          }
          break;
        case kF9:
          if (logFilePresent) {
            post::PostProcessingMenu();
            kit::Ui.LastKey = ' ';
          }
          break;
        default: break;
      }
    }
    // Alt-X ends the program; so do the minus key and Ctrl-Enter, whose
    // codes are the same numbers.
    if (kit::Ui.LastKey == kAltX || kit::Ui.LastKey == kCtrlEnter) {
      kit::SetColors(1);
      ExitProgram();
    }
  }
}

}  // namespace frame
