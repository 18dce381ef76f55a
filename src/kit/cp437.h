// Code page 437 is the program's one character set: every text in memory,
// on screen cells and in files is made of its bytes. Unicode appears only at
// the terminal edge and in source literals, which "..."_cp turns into bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

// The Unicode code point a code page 437 byte stands for (0..31 and 127 as
// the PC draws them: 30 is the up triangle, 31 the down triangle).
char32_t Cp437ToUnicode(uint8_t code);

// The code page 437 byte for a code point, or -1 when the page has none.
int UnicodeToCp437(char32_t cp);

// Converts a UTF-8 text to code page 437; characters without a code page
// 437 form become '?'.
std::string Utf8ToCp437(std::string_view utf8);

// Converts code page 437 bytes to UTF-8 (for tests and the terminal).
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace kit

// "Zurück"_cp: a source literal in UTF-8 as code page 437 bytes.
inline std::string operator""_cp(const char* s, std::size_t n) {
  return kit::Utf8ToCp437(std::string_view(s, n));
}
