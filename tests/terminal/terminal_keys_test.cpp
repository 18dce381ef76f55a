// Key decoding of the terminal backend, fed with raw input as the terminal
// library hands it over.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "kit/console.h"
#include "kit/keys.h"
#include "kit/terminal_keys.h"

namespace kt = kit::terminal;
using kit::kExtended;

namespace {

// Decodes everything a terminal sent, as one burst.
std::vector<int> DecodeAll(const std::vector<int>& raw) {
  std::deque<int> input(raw.begin(), raw.end());
  // The source ignores the wait it is asked for and reports kNoKey once the burst is used up. A
  // sequence at the end is therefore decoded as if nothing more followed, which is how {27}
  // becomes a lone Esc.
  kt::RawInput source = [&](int) {
    if (input.empty()) return kit::kNoKey;
    int v = input.front();
    input.pop_front();
    return v;
  };
  // One decoder serves the whole burst: the source cannot take a value back, so anything read
  // ahead has to survive in d until the next call.
  kt::KeyDecoder d;
  std::vector<int> events;
  for (;;) {
    int ev = kt::DecodeKey(d, source);
    if (ev == kit::kNoKey) break;
    // Ignored input has used up bytes without giving a key. Decoding must go on after it, or the
    // 'x' behind a dropped sequence would never be seen.
    if (ev != kt::kIgnoredInput) events.push_back(ev);
  }
  return events;
}

std::vector<int> Bytes(const std::string& s) {
  std::vector<int> v;
  // Going through unsigned char keeps bytes above 0x7F positive where char is signed: "ä" gives
  // 0xC3, 0xA4.
  for (unsigned char c : s) v.push_back(c);
  return v;
}

// raw holds what the source delivers, which may be bytes, keys already recognised or
// kIgnoredInput. events is the complete result, so a surplus event fails a case just as a missing
// one does.
struct Case {
  const char* what;
  std::vector<int> raw;
  std::vector<int> events;
};

}  // namespace

TEST(TerminalKeys, DecodesBytesIntoPcKeys) {
  const int ext = kExtended;
  // The literal for Alt-A is split after \x1b because the hex escape would otherwise take in the
  // letter a. In the last row 16 of the 20 digits are swallowed as parameters and the other four
  // come out as keys.
  const Case cases[] = {
      {"plain letters and digits", Bytes("aZ5-"), {'a', 'Z', '5', '-'}},
      {"Enter, Ctrl-J, Tab", {13, 10, 9}, {13, 10, 9}},
      {"DEL byte is Backspace", {127}, {8}},
      {"Ctrl-H is Backspace", {8}, {8}},
      {"Ctrl-C stays a character", {3}, {3}},
      {"lone Esc", {27}, {27}},
      {"Esc Esc", {27, 27}, {27, 27}},
      {"Esc then digit is Esc and the digit", {27, '1'}, {27, '1'}},
      {"Alt-X as ESC x", Bytes("\x1bx"), {ext | 45}},
      {"Alt-X as ESC X", Bytes("\x1bX"), {ext | 45}},
      {"Alt-W, Alt-Z", Bytes("\x1bw\x1bz"), {ext | 17, ext | 44}},
      {"Alt-Q, Alt-M, Alt-A, Alt-P", Bytes("\x1bq\x1bm\x1b" "a\x1bp"), {ext | 16, ext | 50, ext | 30, ext | 25}},
      {"meta byte x", {0xF8}, {ext | 45}},
      {"meta byte w then text", {0xF7, 'a'}, {ext | 17, 'a'}},
      {"umlauts in UTF-8", Bytes("äöüÄÖÜß"), {0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1}},
      {"box drawing in UTF-8", Bytes("═║"), {205, 186}},
      {"character not in code page 437", Bytes("€x"), {'x'}},
      {"broken UTF-8 continuation", {0xE2, 0x94, 'q'}, {'q'}},
      {"overlong form is no character", {0xE0, 0x80, 0x80, 'k'}, {'k'}},
      {"byte that cannot lead UTF-8 is a meta byte", {0xC1}, {ext | 30}},
      {"Esc then umlaut", {27, 0xC3, 0xA4}, {27, 0x84}},
      {"keys the library recognised pass through", {ext | 59, ext | 72, 'x'}, {ext | 59, ext | 72, 'x'}},
      {"Esc before a recognised key", {27, ext | 72}, {27, ext | 72}},
      {"ignored keys vanish", {kt::kIgnoredInput, 'k'}, {'k'}},
      // A bare 0 would turn the next typed key into a scan code ("D" F10).
      {"Ctrl-Space / Ctrl-@ is 0 then scan code 3", {0, 'D'}, {ext | 3, 'D'}},
      {"unknown CSI sequence is dropped whole", Bytes("\x1b[1;5Ax"), {'x'}},
      {"unknown CSI sequence with intermediate byte", Bytes("\x1b[2 qy"), {'y'}},
      {"unknown SS3 sequence is dropped", Bytes("\x1bOr5"), {'5'}},
      {"SS3 with a modifier parameter", Bytes("\x1bO2Pz"), {'z'}},
      {"ESC O alone is Alt-O", Bytes("\x1bO"), {ext | 24}},
      {"ESC [ alone is no key", Bytes("\x1b["), {}},
      {"sequence cut by a control byte", Bytes("\x1b[12\r"), {13}},
      {"overlong parameters stop being swallowed", Bytes("\x1b[" + std::string(20, '1')), {'1', '1', '1', '1'}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAll(c.raw), c.events) << c.what;
}

TEST(TerminalKeys, AltScanCodesFollowThePcKeyboard) {
  const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const int first[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r)
    for (size_t i = 0; i < rows[r].size(); ++i) {
      // Codes run on from left to right within a row: 'e' is 16 + 2 = 18 and 'x' is 44 + 1 = 45.
      EXPECT_EQ(kit::key::AltScan(rows[r][i]), first[r] + int(i)) << rows[r][i];
      EXPECT_EQ(kit::key::AltScan(rows[r][i] - 'a' + 'A'), first[r] + int(i));
    }
  EXPECT_EQ(kit::key::AltScan('1'), 0);
  EXPECT_EQ(kit::key::AltScan('['), 0);
}

TEST(TerminalKeys, UnfinishedUtf8WaitsShortlyForItsRest) {
  // The lead byte arrives alone; the rest comes within the short wait.
  std::deque<int> input = {0xC3};
  std::vector<int> waits;
  kt::RawInput source = [&](int waitMs) {
    waits.push_back(waitMs);
    if (input.empty()) {
      // Only a call that is willing to wait gets the second byte. 0xC3 0xBC is "ü", expected as
      // 0x81 in code page 437.
      if (waitMs > 0) return 0xBC;  // "ü" completed during the wait
      return kit::kNoKey;
    }
    int v = input.front();
    input.pop_front();
    return v;
  };
  kt::KeyDecoder d;
  EXPECT_EQ(kt::DecodeKey(d, source), 0x81);
  // Exactly two reads: a third would mean that the decoder asks for input beyond the finished
  // character.
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0], 0);
  EXPECT_EQ(waits[1], kt::kUtf8RestMs);
}
