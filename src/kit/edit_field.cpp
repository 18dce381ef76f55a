// EditField: overwrite by default, Ins toggles insert, and the result is
// handed back through Scratch and LastKey.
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

unsigned char CharCode(std::string_view ch) { return ch.empty() ? 0 : (unsigned char)ch[0]; }

void EditField(int col, int row, int maxLen, std::string text) {
  maxLen = std::clamp(maxLen, 1, 80);
  FlushKeys();
  Ui.LastKey = ' ';
  Ui.Scratch = text;
  std::string buf(size_t(maxLen), ' ');
  for (size_t i = 0; i < text.size() && i < size_t(maxLen); ++i) buf[i] = char(CharCode(text.substr(i, 1)));
  int cursor = std::min(int(text.size()) + 1, maxLen);
  bool insert = false;
  auto shiftLeftFrom = [&](int pos) {  // pos 1-based: close the gap at pos
    buf.erase(size_t(pos - 1), 1);
    buf.push_back(' ');
  };

  for (;;) {
    WriteAt(col, row, buf);
    GotoXY(col + cursor - 1, row);
    unsigned char k = UpCase(ReadKey());
    Ui.LastKey = k;
    if (k == 0) {
      Ui.LastKey = ReadKey();
      switch (Ui.LastKey) {
        case key::kF10:
          return;  // trailing blanks stay
        case key::kLeft: cursor = std::max(cursor - 1, 1); break;
        case key::kRight: cursor = std::min(cursor + 1, maxLen); break;
        case key::kHome: cursor = 1; break;
        case key::kEnd: {
          size_t last = buf.find_last_not_of(' ');
          if (last != std::string::npos) cursor = int(last) + 2;
          break;
        }
        case key::kIns: insert = !insert; break;
        case key::kDel: shiftLeftFrom(cursor); break;
        default: break;
      }
    } else {
      if (k != key::kEnter && k != key::kEsc && k != key::kBackspace) {
        if (insert) {
          buf.insert(size_t(cursor - 1), 1, ' ');
          buf.pop_back();
        }
        buf[size_t(cursor - 1)] = char(k);
        cursor = std::min(cursor + 1, maxLen);
      } else if (k == key::kBackspace && cursor > 1) {
        --cursor;
        shiftLeftFrom(cursor);
      }
      Ui.Scratch = buf;
      WriteAt(col, row, Ui.Scratch);
      if (k == key::kEsc) {
        Ui.Scratch = text;
        WriteAt(col, row, Ui.Scratch);
      }
    }
    if (Ui.LastKey == key::kEnter || Ui.LastKey == key::kEsc || cursor > maxLen) break;
  }
  Ui.Scratch = TrimRight(Ui.Scratch);
}

}  // namespace kit
