// The byte layouts of the program's fixed-length records, as named field
// offsets, and the readers that take a field straight from the stored bytes
// where decoding the whole record would cost more than the look.
//
// Text fields are a length byte followed by their capacity in bytes; bytes
// past the length carry no meaning. Numbers are little-endian.
//
// QSO record of the log, 71 bytes:
//   offset  0  14  Call      text 13  call sign, blank-padded to 13
//   offset 14   3  Day       text 2   "01".."31"
//   offset 17   3  Month     text 2
//   offset 20   3  Year      text 2   last two digits
//   offset 23   6  Time      text 5   "hh:mm" UTC, or the typed time
//   offset 29   3  Seconds   text 2   "00" for a typed time
//   offset 32  10  Freq      text 9   "3.5", "3.5 ", "7.0 ", "10."
//   offset 42   4  Band      text 3   "80m", "40m", "30m"
//   offset 46   5  Mode      text 4   "SSB" or "CW "
//   offset 51   7  RstSent   text 6   report prefix + own district
//   offset 58   7  RstRcvd   text 6   report prefix
//   offset 65   3  District  text 2
//   offset 68   2  State     int16    federal state 1..9, 0 none
//   offset 70   1  Dupe      byte     0 false, 1 true
//
// Station record of "callinfo.dat", 54 bytes:
//   offset  0  14  Call      text 13  call sign
//   offset 14   3  District  text 2   district identifier ("Kenner")
//   offset 17  21  Reserved  bytes    never interpreted, kept on rewrite, zero when created
//   offset 38  13  Name      text 12  operator name
//   offset 51   3  Year      text 2   two-digit year of the data
#pragma once
#include <algorithm>
#include <cstdint>
#include <string_view>

namespace data {

// Where a text field stands in its record and how many characters it holds.
struct TextField {
  int offset;    // of the length byte
  int capacity;  // character bytes after it
  constexpr int End() const { return offset + 1 + capacity; }
};

// Whether a decoded text type (FixedText) is the size of the stored field.
template <class Text>
constexpr bool Holds(TextField f) { return Text::kBytes == f.capacity + 1; }

namespace qso_field {
constexpr TextField kCall{0, 13}, kDay{14, 2}, kMonth{17, 2}, kYear{20, 2}, kTime{23, 5},
    kSeconds{29, 2}, kFreq{32, 9}, kBand{42, 3}, kMode{46, 4}, kRstSent{51, 6}, kRstRcvd{58, 6},
    kDistrict{65, 2};
constexpr int kState = 68;  // int16
constexpr int kDupe = 70;   // byte; any non-zero value marks a duplicate
constexpr int kSize = 71;

// Each field starts where the one before it ends.
static_assert(kDay.offset == kCall.End() && kMonth.offset == kDay.End() && kYear.offset == kMonth.End() &&
              kTime.offset == kYear.End() && kSeconds.offset == kTime.End() && kFreq.offset == kSeconds.End() &&
              kBand.offset == kFreq.End() && kMode.offset == kBand.End() && kRstSent.offset == kMode.End() &&
              kRstRcvd.offset == kRstSent.End() && kDistrict.offset == kRstRcvd.End() &&
              kState == kDistrict.End() && kDupe == kState + 2 && kSize == kDupe + 1);
}  // namespace qso_field

namespace callinfo_field {
constexpr TextField kCall{0, 13}, kDistrict{14, 2};
constexpr int kReserved = 17, kReservedBytes = 21;
constexpr TextField kName{38, 12}, kYear{51, 2};
constexpr int kSize = 54;

static_assert(kDistrict.offset == kCall.End() && kReserved == kDistrict.End() &&
              kName.offset == kReserved + kReservedBytes && kYear.offset == kName.End() && kSize == kYear.End());
}  // namespace callinfo_field

// A stored text field: its characters as far as the length byte says, never
// past the capacity whatever a damaged length byte claims.
inline std::string_view StoredText(const uint8_t* record, TextField f) {
  return {reinterpret_cast<const char*>(record + f.offset + 1), std::min<size_t>(record[f.offset], size_t(f.capacity))};
}

// A stored little-endian int16.
inline int16_t StoredInt16(const uint8_t* record, int offset) {
  return int16_t(uint16_t(record[offset]) | uint16_t(record[offset + 1]) << 8);
}

}  // namespace data
