// Turning what a terminal sends into the PC key events of the console:
// bytes (UTF-8 text, ESC prefixes, meta bytes) and keys that the terminal
// library has already recognised. Kept apart from the terminal backend so
// the decoding runs without a terminal.
#pragma once
#include <deque>
#include <functional>

namespace kit::terminal {

// A key the terminal library recognised but the PC keyboard has no code
// for (F11, a resize notice, ...): the decoder passes it over.
constexpr int kIgnoredInput = -2;

// Where raw input comes from: waits up to waitMs (0: only what is already
// there) and returns a byte 0..255, an event already translated
// (kExtended | scan code, or kIgnoredInput), or kNoKey.
using RawInput = std::function<int(int waitMs)>;

// Raw input read ahead and not yet used, handed back before the source.
struct KeyDecoder {
  std::deque<int> unread;  // oldest first
};

// How long the rest of a UTF-8 character may take to arrive.
constexpr int kUtf8RestMs = 25;
// How long each further byte of an escape sequence may take to arrive.
constexpr int kSequenceRestMs = 25;

// The next key event from the input available now: a character code,
// kExtended | scan code, kIgnoredInput for input without a PC key, or
// kNoKey when nothing is there.
int DecodeKey(KeyDecoder& decoder, const RawInput& source);

}  // namespace kit::terminal
