// The one line editor of the whole program: a field of fixed width at a
// place of the current window, overwrite by default, Ins toggles insert.
// Plain fields use it as it is; a screen with more to do while a field is
// open (a clock, its own function keys) hands it hooks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kit {

// What a field hands back: its text and the key that ended it.
struct FieldResult {
  std::string Text;  // trailing blanks removed, except after a key a hook ended the field with
  uint8_t Key = ' ';  // 13 Enter, 27 Esc, 79 End past a full field, or the key a hook ended it with
};

// The field between keys; a field a hook ended can be taken up again from it.
struct LineState {
  std::string Offered;  // the text the field opened with; Esc gives it back
  std::string Buffer;   // the field's columns as shown
  std::string Text;     // the result so far: Offered, then the columns as the last character key left them
  int Cursor = 1;       // 1-based column of the cursor
  bool Insert = false;  // insert instead of overwrite
};
LineState StartLine(std::string_view offered, int width);

// What a hook tells the editor to do with a key.
enum class KeyStep { Edit, Stay, End };

// What a screen adds to the editor; an empty hook does nothing.
struct LineHooks {
  bool DropTypedAhead = true;               // keys typed before the field opened are dropped
  std::function<void(int cursorCol)> Wait;  // returns once a key is there (cursor's window column)
  // A character key, which the hook may map to another; Stay and End make
  // it a command instead of a character.
  std::function<KeyStep(uint8_t& key)> OnCharKey;
  // An extended key that does not move the cursor or edit; Edit counts as Stay.
  std::function<KeyStep(uint8_t scan)> OnExtendedKey;
  std::function<void()> AfterCommand;                  // after an extended key or a command that did not end the field
  std::function<void(std::string& buffer, int& cursor)> AfterTyping;  // a rule on the columns after each character key
};

// Runs the field at (col, row), `width` columns, from `state` until Enter,
// Esc, the cursor past the last column, or a hook's End.
FieldResult EditLine(int col, int row, int width, LineState& state, const LineHooks& hooks);

// A plain field of maxLen (1..80) columns: F10 ends it with its text as it
// stands, trailing blanks included.
FieldResult EditField(int col, int row, int maxLen, std::string_view text);

// a-z become capitals as they are typed; every other byte stays.
inline unsigned char UpCase(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// The first n characters of s (all of it when shorter).
inline std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

// s without its trailing blanks.
std::string TrimRight(std::string_view s);

}  // namespace kit
