// A text field of a fixed-layout record: one length byte, then `Capacity`
// character bytes. Bytes past the length carry no meaning but are kept, so a
// record read, changed and written back keeps them.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace data {

template <int Capacity>
struct FixedText {
  uint8_t Length = 0;                   // as stored; may exceed Capacity in a damaged file
  std::array<uint8_t, Capacity> Chars{}; // character bytes, code page 437

  static constexpr int kBytes = Capacity + 1;

  // The text, never longer than the capacity whatever the length byte says.
  std::string Str() const {
    int n = std::min<int>(Length, Capacity);
    return std::string(reinterpret_cast<const char*>(Chars.data()), size_t(n));
  }
  // The text filled with blanks to the capacity: written over an older
  // one, it leaves nothing of that visible.
  std::string Padded() const {
    std::string s = Str();
    s.resize(size_t(Capacity), ' ');
    return s;
  }
  // Stores the first Capacity characters of s.
  void Set(std::string_view s) {
    size_t n = std::min<size_t>(s.size(), Capacity);
    std::copy_n(s.begin(), n, Chars.begin());
    Length = uint8_t(n);
  }
  void Decode(const uint8_t* p) {
    Length = p[0];
    std::copy_n(p + 1, Capacity, Chars.begin());
  }
  void Encode(uint8_t* p) const {
    p[0] = Length;
    std::copy_n(Chars.begin(), Capacity, p + 1);
  }
  bool operator==(const FixedText&) const = default;
};

}  // namespace data
