// Key decoding for the terminal backend: UTF-8 to code page 437, the
// terminal's erase byte to Backspace, ESC + letter and meta bytes to the
// Alt scan codes, escape sequences of keys the PC keyboard lacks dropped.
#include "kit/terminal_keys.h"

#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/keys.h"

namespace kit::terminal {
namespace {

int Next(KeyDecoder& d, const RawInput& source, int waitMs) {
  if (!d.unread.empty()) {
    int v = d.unread.front();
    d.unread.pop_front();
    return v;
  }
  return source(waitMs);
}

void Unread(KeyDecoder& d, int v) { d.unread.push_front(v); }

bool IsContinuation(int b) { return b >= 0x80 && b <= 0xBF; }

// Number of continuation bytes a UTF-8 lead byte announces (0: no lead).
int ContinuationCount(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

// A meta byte (high bit set on a letter) is Alt + letter in terminals that
// send meta that way; any other stray byte is not a key.
int MetaOrIgnored(int byte) {
  int scan = key::AltScan(byte & 0x7F);
  return scan ? (kExtended | scan) : kIgnoredInput;
}

// A high byte: a UTF-8 character when its continuation bytes follow,
// otherwise a meta byte.
int DecodeHighByte(KeyDecoder& d, const RawInput& source, int lead) {
  int need = ContinuationCount(lead);
  if (need == 0) return MetaOrIgnored(lead);
  char32_t cp = char32_t(lead & (0x3F >> need));
  for (int i = 0; i < need; ++i) {
    int b = Next(d, source, kUtf8RestMs);
    if (!IsContinuation(b)) {
      if (b != kNoKey) Unread(d, b);
      return i == 0 ? MetaOrIgnored(lead) : kIgnoredInput;
    }
    cp = (cp << 6) | char32_t(b & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kIgnoredInput;
  int code = UnicodeToCp437(cp);
  return code < 0 ? kIgnoredInput : code;
}

// The rest of an escape sequence that the terminal library did not know
// (a key the PC keyboard lacks, such as Ctrl-Up on some terminals): its
// parameter and intermediate bytes up to the final byte are dropped, so
// that the key does nothing instead of arriving as Esc and stray letters.
int SkipSequenceRest(KeyDecoder& d, const RawInput& source) {
  // Real sequences are short; text after an ESC [ is not swallowed whole.
  constexpr int kLongestSequence = 16;
  for (int i = 0; i < kLongestSequence; ++i) {
    int b = Next(d, source, kSequenceRestMs);
    if (b >= 0x20 && b <= 0x3F) continue;
    if (b >= 0x40 && b <= 0x7E) break;
    if (b != kNoKey) Unread(d, b);
    break;
  }
  return kIgnoredInput;
}

// After ESC: an Alt letter, the rest of an unknown sequence, or Esc alone.
int DecodeAfterEsc(KeyDecoder& d, const RawInput& source) {
  // The terminal library has already waited its escape delay, so what is
  // there now came with the ESC.
  int w = Next(d, source, 0);
  if (w == '[') return SkipSequenceRest(d, source);
  if (w == 'O') {
    // ESC O and a final byte at once is a sequence; ESC O alone is Alt-O.
    int f = Next(d, source, 0);
    if (f >= 0x20 && f <= 0x7E) {
      Unread(d, f);
      return SkipSequenceRest(d, source);
    }
    if (f != kNoKey) Unread(d, f);
    return kExtended | key::AltScan('O');
  }
  if (w >= 0 && w < 256 && key::AltScan(w)) return kExtended | key::AltScan(w);
  if (w != kNoKey) Unread(d, w);
  return key::kEsc;
}

}  // namespace

int DecodeKey(KeyDecoder& d, const RawInput& source) {
  int v = Next(d, source, 0);
  if (v == kNoKey || v == kIgnoredInput || (v & kExtended)) return v;
  // A bare 0 would make the program take the next key for a scan code.
  if (v == 0) return kExtended | key::kCtrlAt;
  if (v == key::kEsc) return DecodeAfterEsc(d, source);
  if (v == 127 || v == key::kBackspace) return key::kBackspace;  // the terminal's erase byte, whichever it is
  if (v < 0x80) return v;
  return DecodeHighByte(d, source, v);
}

}  // namespace kit::terminal
