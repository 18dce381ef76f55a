// The editor of "callinfo.dat": one record at a time, its four fields on F1
// to F4, "+" and "-" to step. The editor changes records but never adds or
// removes one; the import from a log is what makes the file grow.
#include "callinfo/callinfo_editor.h"

#include <algorithm>
#include <string>

#include "callinfo/callinfo_file.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace callinfo {
namespace {

using kit::WriteAt;

constexpr const char* kContext = "Callinfo.dat";  // the name DiskErrorDialog shows
constexpr const char* kReadPlace = "Lesen aus Callinfo.dat";
constexpr const char* kWritePlace = "Schreiben in Callinfo.dat";

void DrawRecord(int pos, const CallInfoRecord& rec) {
  WriteAt(25, 3, "Editieren INFO Datei");
  WriteAt(7, 6, "╔════════════F1══════════════F2═════════F3═════F4══╗"_cp);
  WriteAt(7, 7, "║ Nr.  │ Rufzeichen   │     Name     │Kenner│ Jahr ║"_cp);
  WriteAt(7, 8, "║──────┼──────────────┼──────────────┼──────┼──────║"_cp);
  WriteAt(7, 9, "║      │              │              │      │      ║"_cp);
  WriteAt(7, 10, "╚"_cp + std::string(50, char(205)) + "╝"_cp);
  WriteAt(7, 12, " F10 : E N D E");
  WriteAt(9, 9, std::to_string(pos + 1));
  WriteAt(16, 9, rec.Call.Str());
  WriteAt(31, 9, rec.Name.Str());
  WriteAt(47, 9, rec.District.Str());
  WriteAt(54, 9, rec.Year.Str());
  kit::GotoXY(9, 9);
}

// Runs the input field in the colours of an input and hands back its text;
// the screen goes on in the colours it was entered with.
std::string EditText(int col, int width, const std::string& preset) {
  const uint8_t screenColors = kit::TextAttr();
  kit::SetColors(3);
  const kit::FieldResult f = kit::EditField(col, 9, width, preset);
  kit::SetTextAttr(screenColors);
  kit::Ui.LastKey = f.Key;  // an Esc in the field ends the editor
  return f.Text;
}

// One key on the shown record; the fields are one column wider than the
// texts they hold, and the extra character is dropped.
void HandleKey(bool extended, CallInfoRecord& rec) {
  if (!extended) return;  // "+", "-" and Esc are handled by the caller
  switch (kit::Ui.LastKey) {
    case kit::key::kF1: {
      std::string call = rec.Call.Str();
      call = call.substr(0, call.find(' '));
      rec.Call.Set(kit::Cut(EditText(16, 13, call) + std::string(13, ' '), 13));
      break;
    }
    case kit::key::kF2: rec.Name.Set(kit::Cut(EditText(31, 13, rec.Name.Str()), 12)); break;
    case kit::key::kF3: rec.District.Set(kit::Cut(EditText(47, 3, rec.District.Str()), 2)); break;
    case kit::key::kF4: rec.Year.Set(kit::Cut(EditText(54, 3, rec.Year.Str()), 2)); break;
    case kit::key::kF10: kit::Ui.LastKey = kit::key::kEsc; break;
    default: break;
  }
}

}  // namespace

void EditCallInfo() {
  kit::ClearWindow();
  if (!kit::FileExists(kCallInfoFileName)) return;
  kit::RecordFile file;
  kit::OpenRecordFile(file, kCallInfoFileName, kCallInfoRecordSize);
  kit::DiskErrorDialog(kContext);
  if (kit::Ui.ErrorReported) return;
  int pos = 0;
  const int count = int(kit::RecordCount(file, kReadPlace));
  if (count > 0) {
    uint8_t bytes[kCallInfoRecordSize];
    CallInfoRecord rec;
    for (;;) {
      kit::ReadRecords(file, uint32_t(pos), 1, bytes, kReadPlace);
      DecodeCallInfo(bytes, rec);
      DrawRecord(pos, rec);
      bool extended = kit::ReadKeyToLastKey();
      HandleKey(extended, rec);
      // Written back whatever the key: a record only looked at keeps its
      // bytes, Reserved and the bytes past each text included.
      EncodeCallInfo(rec, bytes);
      kit::WriteRecords(file, uint32_t(pos), 1, bytes, kWritePlace);
      if (!extended && kit::Ui.LastKey == '+') pos = std::min(pos + 1, count - 1);
      if (!extended && kit::Ui.LastKey == '-') pos = std::max(pos - 1, 0);
      if (kit::Ui.LastKey == kit::key::kEsc) break;
    }
  }
  kit::CloseRecordFile(file);
  kit::DiskErrorDialog(kContext);
}

}  // namespace callinfo
