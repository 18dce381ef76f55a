// Code page 437 tables and the UTF-8 conversions built on them.
#include "kit/cp437.h"

#include <array>

namespace kit {
namespace {

// Upper half and control glyphs of code page 437, as the PC shows them.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Every code point the page has lies below this one.
constexpr char32_t kReverseLimit = 0x2670;

// The page's byte for each code point below the limit (-1: none), built
// once: every "..."_cp literal and every UTF-8 text goes through it, one
// look-up per character.
const std::array<int16_t, kReverseLimit>& ReverseTable() {
  static const std::array<int16_t, kReverseLimit> table = [] {
    std::array<int16_t, kReverseLimit> t;
    t.fill(-1);
    // The first byte that shows a code point is the one it stands for.
    for (int i = 0; i < 256; ++i) {
      const char32_t cp = Cp437ToUnicode(uint8_t(i));
      if (t[cp] < 0) t[cp] = int16_t(i);
    }
    t[0x20] = 0x20;  // the blank, not the glyph of code 0
    t[0xA0] = 0xFF;
    return t;
  }();
  return table;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
  if (code < 32) return kLow[code];
  if (code == 127) return 0x2302;
  if (code < 128) return code;
  return kHigh[code - 128];
}

int UnicodeToCp437(char32_t cp) {
  if (cp >= 32 && cp < 127) return int(cp);
  return cp < kReverseLimit ? ReverseTable()[cp] : -1;
}

std::string Utf8ToCp437(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    char32_t cp;
    int n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
    else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
    else { out += '?'; ++i; continue; }  // a stray continuation or invalid byte
    int k = 1;
    while (k < n && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (s[i + k] & 0x3F);
      ++k;
    }
    i += k;
    if (k < n) { out += '?'; continue; }  // cut short: one '?' for the broken character
    if (cp < 0x80) { out += char(cp); continue; }  // controls stay controls
    int b = UnicodeToCp437(cp);
    out += b < 0 ? '?' : char(b);
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    char32_t cp = (c >= 32 && c < 127) ? c : Cp437ToUnicode(c);
    if (c == 0) cp = ' ';
    if (cp < 0x80) out += char(cp);
    else if (cp < 0x800) { out += char(0xC0 | (cp >> 6)); out += char(0x80 | (cp & 0x3F)); }
    else { out += char(0xE0 | (cp >> 12)); out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F)); }
  }
  return out;
}

}  // namespace kit
