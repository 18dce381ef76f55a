// The setup menu: the run options, scoring class, own district and UTC
// difference, and the way to the callinfo tools and the district overview.
// Every change takes effect at once; the menu keeps nothing of its own.
#include "frame/setup_menu.h"

#include "callinfo/callinfo_editor.h"
#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "data/settings.h"
#include "frame/setup_help.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/menu_screen.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "post/scoring_class.h"

namespace frame {

using data::Settings;
using data::Options;
using data::KeepSettings;
namespace {

using kit::WriteAt;

const char* OnOff(bool on) { return on ? "EIN" : "AUS"; }

void DrawSetupMenu() {
  static const kit::MenuTexts texts = kit::MenuTextsOf(
      "║       QUARNO CONTEST - EINSTELLUNGEN       ║",
      {"║ F1: Eingabe OE     :                 │  F6 : Hilfe - Fenster               ║",
       "║ F2: Onlinedrucken  :                 │  F7 : Altes LOG einlesen            ║",
       "║ F3: Wertungsklasse :                 │  F8 : Infodaten editieren           ║",
       "║ F4: Eigener Bezirk :                 │  F9 : Bezirkskenner Übersicht       ║",
       "║ F5: Abweichung UTC - PC Zeit :       │  F10: E N D E                       ║"});
  kit::DrawMenuScreen(texts);
  kit::SetColors(2);
  WriteAt(25, 10, OnOff(Options.AutoPrefixOE));
  WriteAt(25, 12, OnOff(Options.OnlinePrint));
  WriteAt(25, 14, post::ClassText(Settings.ScoringClass));
  WriteAt(25, 16, Settings.OwnDistrict);
  WriteAt(35, 18, contest::UtcFromSystemClock() ? "System" : std::to_string(Settings.UtcOffset));
  // Pair 2 stays selected while the key is handled: the callinfo editor and
  // the disk error dialog of the import draw in it.
  kit::GotoXY(44, 18);
}

// 1, 2, 3, 1, ...; a value from a damaged file comes back to 1.
void StepScoringClass() {
  int next = Settings.ScoringClass + 1;
  Settings.ScoringClass = (next < 1 || next > 3) ? 1 : next;
}

// -2, -1, 0, -2, ...; a value from a damaged file comes back to -2.
void StepUtcOffset() {
  int next = Settings.UtcOffset + 1;
  Settings.UtcOffset = (next < -2 || next > 0) ? -2 : next;
  kit::SetColors(2);
  WriteAt(35, 18, "  ");
}

// With the system's UTC the offset has no effect, so F5 says where the time
// comes from and how to go back to the offset instead of changing it.
void SystemClockMessage() {
  kit::OpenPopup({5, 11, 75, 16});
  WriteAt(2, 1, "Die UTC-Zeit kommt von der Systemuhr, die Abweichung gilt nicht."_cp);
  WriteAt(2, 2, "Für PC-Zeit + Abweichung in quarno.conf \"utc = offset\" eintragen"_cp);
  WriteAt(2, 3, "und das Programm neu starten (siehe quarno --help, man quarno)."_cp);
  WriteAt(2, 5, "Eine Taste!");
  kit::ReadAnswerToLastKey();
  kit::Ui.LastKey = ' ';  // an Esc that closes the message does not end the menu
  kit::ClosePopup(1);
}

// The identifier is typed anew each time and not checked against the
// district table.
void EnterOwnDistrict() {
  kit::SetColors(3);
  const kit::FieldResult f = kit::EditField(25, 16, 2, "");
  Settings.OwnDistrict = kit::Cut(f.Text, 2);
  kit::Ui.LastKey = f.Key;  // an Esc in the field ends the menu
  kit::SetColors(2);
}

}  // namespace

void SetupMenu() {
  using namespace kit::key;
  do {
    DrawSetupMenu();
    if (!kit::ReadKeyToLastKey()) continue;  // Esc ends the menu, other characters redraw it
    switch (kit::Ui.LastKey) {
      case kF1: Options.AutoPrefixOE = !Options.AutoPrefixOE; break;
      case kF2: Options.OnlinePrint = !Options.OnlinePrint; break;
      case kF3: StepScoringClass(); break;
      case kF4: EnterOwnDistrict(); break;
      case kF5:
        if (contest::UtcFromSystemClock()) SystemClockMessage();
        else StepUtcOffset();
        break;
      case kF6: ShowSetupHelp(); break;
      case kF7: callinfo::ImportCallInfo(); break;
      case kF8: callinfo::EditCallInfo(); break;
      case kF9:
        contest::ShowDistrictInfo();
        kit::Ui.LastKey = ' ';  // the key that closed the list does not end the menu
        break;
      case kF10: kit::Ui.LastKey = kEsc; break;
      default: break;
    }
    KeepSettings();
  } while (kit::Ui.LastKey != kit::key::kEsc);
}

}  // namespace frame
