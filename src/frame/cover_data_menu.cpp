// The cover-sheet data menu: the personal data the printed cover sheet
// needs, each value edited in its own small pop-up window. The values only
// reach the settings file at the end of the program.
#include "frame/cover_data_menu.h"

#include <string>

#include "data/settings.h"
#include "frame/cover_data_help.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/menu_screen.h"
#include "kit/popup.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace frame {

using data::SettingsValues;
using data::Settings;
using data::KeepSettings;
namespace {

using kit::WriteAt;

// One value edited in a pop-up: the key, the pop-up rectangle, the prompt,
// the width of the input field and the value itself.
struct ValueInput {
  uint8_t key;
  kit::Window rect;
  const char* promptUtf8;
  int fieldLength;  // may be shorter than the value: Enter then shortens it
  std::string SettingsValues::*value;
};

const ValueInput kInputs[] = {
    {kit::key::kF1, {12, 12, 60, 13}, "Bitte Vor- und Zuname eingeben:", 20, &SettingsValues::OpName},
    {kit::key::kF2, {12, 12, 60, 13}, "Bitte Straße eingeben:", 20, &SettingsValues::OpStreet},
    {kit::key::kF3, {12, 12, 60, 13}, "Bitte Postleitzahl und Ort eingeben:", 30, &SettingsValues::OpTown},
    {kit::key::kF4, {12, 12, 60, 13}, "Bitte den Operator bei Clubrufzeichen eingeben:", 30,
     &SettingsValues::ClubOperator},
    {kit::key::kF7, {12, 12, 60, 13}, "Bitte Funkgerät eingeben:", 30, &SettingsValues::Radio},
    {kit::key::kF8, {12, 12, 60, 13}, "Bitte Antenne eingeben:", 30, &SettingsValues::Antenna},
    {kit::key::kF9, {12, 12, 61, 13}, "Bitte Leistung des Funkgerätes/Endstufe eingeben:", 10,
     &SettingsValues::Power},
};

void DrawCoverDataMenu() {
  static const kit::MenuTexts texts = kit::MenuTextsOf(
      "║      QUARNO CONTEST - Deckblatt Daten      ║",
      {"║ F1: Name    :                        │  F6 : Hilfe-Fenster                 ║",
       "║ F2: Straße  :                        │  F7 : Funkgerät:                    ║",
       "║ F3: PLZ, ORT:                        │  F8 : Antenne  :                    ║",
       "║ F4: Operator:                        │  F9 : Leistung (Watt):              ║",
       "║ F5: Zusätzliche Infos eingeben       │  F10: E N D E                       ║"});
  kit::DrawMenuScreen(texts);
  kit::SetColors(2);
  WriteAt(18, 10, Settings.OpName);
  WriteAt(18, 12, Settings.OpStreet);
  WriteAt(18, 14, Settings.OpTown);
  WriteAt(18, 16, Settings.ClubOperator);
  WriteAt(60, 12, Settings.Radio);
  WriteAt(60, 14, Settings.Antenna);
  WriteAt(66, 16, Settings.Power);
  kit::SetColors(1);
  kit::GotoXY(44, 18);
}

void EditValue(const ValueInput& in) {
  std::string& value = Settings.*in.value;
  kit::OpenPopup(in.rect);
  WriteAt(2, 1, kit::Utf8ToCp437(in.promptUtf8));
  const kit::FieldResult f = kit::EditField(2, 2, in.fieldLength, value);
  value = kit::Cut(f.Text, 30);
  kit::Ui.LastKey = f.Key;  // an Esc in the field ends the menu
  kit::ClosePopup(2);
}

// The three lines are always edited in turn, whatever key ended the one
// before.
void EditInfoLines() {
  kit::OpenPopup({5, 12, 75, 15});
  WriteAt(2, 1, "Informationen/Impressionen zum Contest eingeben:");
  for (int i = 0; i < 3; ++i) WriteAt(2, 2 + i, Settings.InfoLines[i]);
  for (int i = 0; i < 3; ++i) {
    const kit::FieldResult f = kit::EditField(2, 2 + i, 66, Settings.InfoLines[i]);
    Settings.InfoLines[i] = kit::Cut(f.Text, 67);
    kit::Ui.LastKey = f.Key;  // an Esc in the last line ends the menu
  }
  kit::ClosePopup(2);
}

}  // namespace

void CoverDataMenu() {
  using namespace kit::key;
  do {
    DrawCoverDataMenu();
    if (!kit::ReadKeyToLastKey()) continue;  // Esc ends the menu, other characters redraw it
    uint8_t k = kit::Ui.LastKey;
    for (const ValueInput& in : kInputs)
      if (in.key == k) EditValue(in);
    if (k == kF5) EditInfoLines();
    else if (k == kF6) ShowCoverDataHelp();
    else if (k == kF10) kit::Ui.LastKey = kEsc;
    KeepSettings();
  } while (kit::Ui.LastKey != kit::key::kEsc);
}

}  // namespace frame
