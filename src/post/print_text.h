// Small text helpers of the printouts and the export: right-aligned fields
// and runs of one box character, all in code page 437 bytes.
#pragma once
#include <string>
#include <string_view>

namespace post {

// s right-aligned in width columns; a longer s is kept whole and widens
// its line, as the printed forms allow.
inline std::string PadLeft(std::string_view s, size_t width) {
  std::string out;
  if (s.size() < width) out.assign(width - s.size(), ' ');
  out += s;
  return out;
}

inline std::string PadLeft(long long value, size_t width) { return PadLeft(std::to_string(value), width); }

// n copies of a text, e.g. one box-drawing character.
inline std::string Run(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

}  // namespace post
