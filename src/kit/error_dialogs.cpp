// DiskErrorDialog and PrinterErrorDialog.
#include "kit/error_dialogs.h"

#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/files.h"
#include "kit/popup.h"
#include "kit/printer.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace kit {

// Looks the code up in the table, where each number occurs once, so the order of entries is free.
// Code 2 with context "LOG.DAT" gives "LOG.DAT Datei nicht gefunden!". Only the table's text is
// converted to code page 437; the context goes in front as it was passed.
std::string DiskErrorText(int code, const std::string& context) {
  struct Entry {
    int code;
    bool withContext;
    const char* text;
  };
  static const Entry kTexts[] = {
      {2, true, " Datei nicht gefunden!"},
      {3, true, " Pfad nicht gefunden"},
      {5, true, " Zugriff verweigert"},
      {6, true, " Ungültige Dateibehandlung"},
      {8, false, "Not enough memory"},
      {10, false, "Ungültige Environment-Variablen"},
      {11, false, "Ungültiges Befehlsformat"},
      {15, false, "Ungültige Laufwerksbezeichnung"},
      {18, false, "Keine weiteren Dateieinträge"},
      {19, false, "Diskette ist schreibgeschützt"},
      {20, false, "Fehlerhafte Platte"},
      {21, false, "Disk not ready"},
      {25, true, " - Suchoperation erfolglos"},
      {26, false, "Keine DOS Diskette"},
      {29, true, " - Schreibfehler"},
      {30, true, " - Lesefehler"},
      {33, true, " wird von einem anderen Programm benutzt"},
      {80, true, " - Datei exestiert bereits"},
      {82, true, " - Datei kann nicht erstellt werden"},
      {100, true, " kann nicht geladen/gespeichert werden!"},
      {103, true, " kann nicht geladen/gespeichert werden!"},
      // A full disk names the file, so the operator knows what is missing.
      {101, true, " - Datenträger ist voll!"},
  };
  for (const Entry& e : kTexts)
    if (e.code == code) return (e.withContext ? context : std::string()) + Utf8ToCp437(e.text);
  return "Unbekannter IO Fehler";
}

// Compares the whole status byte, not single bits: 48 has a text of its own, while 49 falls to the
// general one.
std::string PrinterStatusText(int status) {
  switch (status) {
    case 16: case 136: case 160: case 168: case 176: case 192: case 200:
      return "Drucker ist nicht eingeschaltet!";
    case 40: case 56: case 184:
      return "Papier ist aus!";
    case 0: case 9: case 24:
      return "Drucker ist nicht ONLINE!";
    case 1: case 48:
      return "Drucker ist nicht eingesteckt!";
    case 201:
      return "COM-Port ist nicht bereit!";
    default:
      return "Drucker ist nicht bereit!";
  }
}

void DiskErrorDialog(const std::string& context) {
  Ui.ErrorReported = false;
  // Taking the result also clears it, so a second call without a new failure in between finds 0,
  // shows nothing and leaves ErrorReported false. Callers must look at the flag before either
  // dialog runs again.
  int code = TakeIoResult();
  if (code == 0) return;
  Ui.ErrorReported = true;
  ClearWindow();
  WriteAt(32, 2, "┌───────────────────┐"_cp);
  WriteAt(32, 3, "│    DISK  ERROR    │"_cp);
  WriteAt(32, 4, "└───────────────────┘"_cp);
  WriteAt(2, 8, "Dos ERROR Nr.: " + std::to_string(code) + "  -  " + DiskErrorText(code, context));
  WriteAt(1, 20, "Eine Taste!");
  ReadAnswerToLastKey();
}

void PrinterErrorDialog() {
  Ui.ErrorReported = false;
  // A ready printer gets a blank and the backspace that takes it back;
  // with Scroll Lock held, the blank only, and the dialog.
  const bool held = ScrollLockHeld();
  const uint8_t status = held ? PrinterSendChar(' ') : PrinterSendCharThen(' ', "\b", "Drucker LPT1");
  // 57 is 32 + 16 + 8 + 1: ready means bit 16 set and bits 32, 8 and 1 clear, whatever the others
  // say. So 144 passes (144 & 57 = 16), while 24 gives 24 and 48 gives 48, and both bring up the
  // dialog. With Scroll Lock held even a ready status goes on to it, which is how
  // PrinterStatusText can be asked about 16.
  if ((status & 57) == 16 && !held) return;
  OpenPopup({5, 18, 74, 20});
  WriteAt(2, 1, "Druckerfehler Code Nr.:" + std::to_string(status) + " - " + PrinterStatusText(status));
  WriteLn();
  WriteAt(2, 3, "Eine Taste!");
  GotoXY(2, 3);
  ReadAnswerToLastKey();
  // Set on every path that showed the popup, so holding Scroll Lock reports an error even when the
  // printer is ready.
  Ui.ErrorReported = true;
  ClosePopup(1);
}

}  // namespace kit
