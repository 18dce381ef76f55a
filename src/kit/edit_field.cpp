// The line editor. A result comes from the last character key (Enter
// included): cursor moves and Del change what is shown, not yet what a hook's
// End hands back.
#include "kit/edit_field.h"

#include <algorithm>

#include "kit/console.h"
#include "kit/shared.h"

namespace kit {

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

// The columns take at most `width` characters, while Offered and Text keep the whole text even
// when it is longer. The cursor starts behind the text but never beyond the field: with width 10,
// "ABC" puts it in column 4, and ten characters put it in column 10.
LineState StartLine(std::string_view offered, int width) {
  LineState s;
  s.Offered = std::string(offered);
  s.Text = s.Offered;
  s.Buffer.assign(size_t(width), ' ');
  for (size_t i = 0; i < offered.size() && i < size_t(width); ++i) s.Buffer[i] = offered[i];
  s.Cursor = std::min(int(offered.size()) + 1, width);
  return s;
}

namespace {

// Closes the gap at pos (1-based); the last column becomes a blank.
void CloseGapAt(std::string& buf, int pos) {
  // One column goes and one comes, so the buffer keeps the field's width; cursor positions index
  // it without a check of their own.
  buf.erase(size_t(pos - 1), 1);
  buf.push_back(' ');
}

// Cursor keys, Ins and Del; false for any other extended key.
bool MoveOrDelete(LineState& s, int width, uint8_t scan) {
  switch (scan) {
    case key::kLeft: s.Cursor = std::max(s.Cursor - 1, 1); return true;
    case key::kRight: s.Cursor = std::min(s.Cursor + 1, width); return true;
    case key::kHome: s.Cursor = 1; return true;
    case key::kEnd: {
      size_t last = s.Buffer.find_last_not_of(' ');
      // `last` counts from 0 and the cursor from 1, so +2 is the column behind the text: "AB"
      // gives 1 + 2 = 3. A full field of 5 gives 6, past the width, and EditLine ends on that. A
      // blank field leaves the cursor alone.
      if (last != std::string::npos) s.Cursor = int(last) + 2;
      return true;
    }
    case key::kIns: s.Insert = !s.Insert; return true;
    case key::kDel: CloseGapAt(s.Buffer, s.Cursor); return true;
    default: return false;
  }
}

void TypeChar(LineState& s, int width, uint8_t k) {
  if (k != key::kEnter && k != key::kEsc && k != key::kBackspace) {
    if (s.Insert) {
      // Insert opens a blank at the cursor and drops the last column, so the assignment below
      // serves both modes and the length stays fixed.
      s.Buffer.insert(size_t(s.Cursor - 1), 1, ' ');
      s.Buffer.pop_back();
    }
    s.Buffer[size_t(s.Cursor - 1)] = char(k);
    // In the last column the cursor stays put: further typing replaces that character and does not
    // end the field.
    s.Cursor = std::min(s.Cursor + 1, width);
  } else if (k == key::kBackspace && s.Cursor > 1) {
    // Stepping left first makes the gap close over the character before the cursor; in column 1
    // Backspace does nothing.
    --s.Cursor;
    CloseGapAt(s.Buffer, s.Cursor);
  }
}

}  // namespace

FieldResult EditLine(int col, int row, int width, LineState& s, const LineHooks& hooks) {
  if (hooks.DropTypedAhead) FlushKeys();
  for (;;) {
    WriteAt(col, row, s.Buffer);
    GotoXY(col + s.Cursor - 1, row);
    if (hooks.Wait) hooks.Wait(col + s.Cursor - 1);
    uint8_t k = UpCase(ReadKey());
    const bool extended = k == 0;
    if (extended) {
      // A zero byte announces an extended key, whose scan code is the next byte; both must be read
      // together.
      k = ReadKey();
      // The editor's own keys come first, so the hook never sees them.
      if (!MoveOrDelete(s, width, k) && hooks.OnExtendedKey && hooks.OnExtendedKey(k) == KeyStep::End)
        return {s.Text, k};
      if (hooks.AfterCommand) hooks.AfterCommand();
    } else {
      const KeyStep step = hooks.OnCharKey ? hooks.OnCharKey(k) : KeyStep::Edit;
      if (step == KeyStep::End) return {s.Text, k};
      if (step == KeyStep::Stay) {
        if (hooks.AfterCommand) hooks.AfterCommand();
      } else {
        TypeChar(s, width, k);
        if (hooks.AfterTyping) hooks.AfterTyping(s.Buffer, s.Cursor);
        // Taken after AfterTyping, so that the hook's changes to the columns are in the result.
        s.Text = s.Buffer;
        WriteAt(col, row, s.Text);
        if (k == key::kEsc) {
          // Only Text goes back to the offered text; Buffer keeps the edited columns.
          s.Text = s.Offered;
          WriteAt(col, row, s.Text);
        }
        if (k == key::kEnter || k == key::kEsc) return {TrimRight(s.Text), k};
      }
    }
    if (s.Cursor > width) return {TrimRight(s.Text), k};
  }
}

FieldResult EditField(int col, int row, int maxLen, std::string_view text) {
  // At least one column is needed: a width of 0 would start the cursor at 0, outside the buffer.
  maxLen = std::clamp(maxLen, 1, 80);
  LineState state = StartLine(text, maxLen);
  LineHooks hooks;
  hooks.OnExtendedKey = [](uint8_t scan) { return scan == key::kF10 ? KeyStep::End : KeyStep::Stay; };
  return EditLine(col, row, maxLen, state, hooks);
}

}  // namespace kit
