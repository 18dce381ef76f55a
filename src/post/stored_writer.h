// Writing text into a buffer of known room, straight from stored records:
// the printouts and the export build their lines this way instead of
// from strings per field. Every piece is bounded (a text field by its
// capacity, a number by its digits), so the caller only makes sure a whole
// line fits before it starts one.
#pragma once
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "data/record_layout.h"

namespace post {

struct StoredWriter {
  char* At;  // where the next byte goes

  void Put(char c) { *At++ = c; }
  void Put(std::string_view s) {
    if (s.empty()) return;  // an empty view may have no data at all
    std::memcpy(At, s.data(), s.size());
    At += s.size();
  }
  // A stored text field as far as its length byte says (never past its
  // capacity). All of its capacity is copied at once, a copy of known size
  // being a few moves rather than a call; the bytes past its length are
  // overwritten by whatever follows, so up to the capacity must fit.
  void PutField(const uint8_t* record, data::TextField f) {
    const size_t length = std::min<size_t>(record[f.offset], size_t(f.capacity));
    const uint8_t* from = record + f.offset + 1;
    switch (f.capacity) {
      case 2: std::memcpy(At, from, 2); break;
      case 3: std::memcpy(At, from, 3); break;
      case 4: std::memcpy(At, from, 4); break;
      case 5: std::memcpy(At, from, 5); break;
      case 6: std::memcpy(At, from, 6); break;
      case 9: std::memcpy(At, from, 9); break;
      case 13: std::memcpy(At, from, 13); break;
      default: std::memcpy(At, from, length); break;
    }
    At += length;
  }
  // A number in decimal, no padding.
  void PutNumber(uint64_t n) {
    if (n < 10) {
      *At++ = char('0' + n);
    } else if (n < 100) {
      At[0] = char('0' + n / 10);
      At[1] = char('0' + n % 10);
      At += 2;
    } else {
      At = std::to_chars(At, At + 20, n).ptr;
    }
  }
};

}  // namespace post
