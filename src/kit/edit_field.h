// The one-line text input of the whole program.
#pragma once
#include <string>
#include <string_view>

namespace kit {

// Edits text at (col, row) of the current window in a field of maxLen
// (1..80) columns. Results: Ui.Scratch (the text) and Ui.LastKey (13 Enter,
// 27 Esc, 79 End past a full field, 68 F10).
void EditField(int col, int row, int maxLen, std::string text);

// The character code of a one-character text.
unsigned char CharCode(std::string_view ch);

// a-z become capitals as they are typed; every other byte stays.
inline unsigned char UpCase(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// The first n characters of s (all of it when shorter).
inline std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

// s without its trailing blanks.
std::string TrimRight(std::string_view s);

}  // namespace kit
