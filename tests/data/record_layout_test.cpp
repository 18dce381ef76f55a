// The named field offsets and the readers that take a field straight from
// the stored bytes: they must read what the full decoder reads, on every
// field, also where a damaged length byte claims more than the field holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "callinfo/callinfo_file.h"
#include "data/qso_record.h"
#include "data/record_layout.h"

namespace {

using data::StoredText;
using data::TextField;

// Every byte of the record different, so a reader one byte off reads other
// characters than the decoder.
std::vector<uint8_t> CountingBytes(int size) {
  std::vector<uint8_t> b(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) b[size_t(i)] = uint8_t(0x21 + i);
  return b;
}

TEST(RecordLayoutTest, QsoFieldReadersAgreeWithTheDecoderWhateverTheLengthBytes) {
  namespace at = data::qso_field;
  struct Field {
    const char* name;
    TextField field;
    std::string (*decoded)(const data::QsoRecord&);
  };
  const Field fields[] = {
      {"Call", at::kCall, [](const data::QsoRecord& r) { return r.Call.Str(); }},
      {"Day", at::kDay, [](const data::QsoRecord& r) { return r.Day.Str(); }},
      {"Month", at::kMonth, [](const data::QsoRecord& r) { return r.Month.Str(); }},
      {"Year", at::kYear, [](const data::QsoRecord& r) { return r.Year.Str(); }},
      {"Time", at::kTime, [](const data::QsoRecord& r) { return r.Time.Str(); }},
      {"Seconds", at::kSeconds, [](const data::QsoRecord& r) { return r.Seconds.Str(); }},
      {"Freq", at::kFreq, [](const data::QsoRecord& r) { return r.Freq.Str(); }},
      {"Band", at::kBand, [](const data::QsoRecord& r) { return r.Band.Str(); }},
      {"Mode", at::kMode, [](const data::QsoRecord& r) { return r.Mode.Str(); }},
      {"RstSent", at::kRstSent, [](const data::QsoRecord& r) { return r.RstSent.Str(); }},
      {"RstRcvd", at::kRstRcvd, [](const data::QsoRecord& r) { return r.RstRcvd.Str(); }},
      {"District", at::kDistrict, [](const data::QsoRecord& r) { return r.District.Str(); }},
  };
  // Lengths of none, one, the full field and a damaged 255.
  for (int length : {0, 1, -1, 255}) {
    std::vector<uint8_t> b = CountingBytes(data::kQsoRecordSize);
    for (const Field& f : fields) b[size_t(f.field.offset)] = uint8_t(length < 0 ? f.field.capacity : length);
    b[at::kState] = 0xFE;
    b[at::kState + 1] = 0xFF;
    b[at::kDupe] = 7;
    data::QsoRecord rec;
    data::DecodeQso(b.data(), rec);
    for (const Field& f : fields) {
      SCOPED_TRACE(std::string(f.name) + " length " + std::to_string(length));
      EXPECT_EQ(std::string(StoredText(b.data(), f.field)), f.decoded(rec));
    }
    EXPECT_EQ(data::StoredInt16(b.data(), at::kState), -2);
    EXPECT_EQ(rec.State, -2);
    EXPECT_TRUE(rec.Dupe);
    EXPECT_EQ(rec.DupeByte, 7);
    // Encoding the decoded record gives the bytes back, so no field of the
    // layout lies outside what the decoder covers.
    std::vector<uint8_t> again(b.size(), 0);
    data::EncodeQso(rec, again.data());
    EXPECT_EQ(again, b);
  }
}

TEST(RecordLayoutTest, CallInfoFieldReadersAgreeWithTheDecoderAndTheReservedBytesStay) {
  namespace at = data::callinfo_field;
  for (int length : {0, 2, 255}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> b = CountingBytes(callinfo::kCallInfoRecordSize);
    for (TextField f : {at::kCall, at::kDistrict, at::kName, at::kYear}) b[size_t(f.offset)] = uint8_t(length);
    callinfo::CallInfoRecord rec;
    callinfo::DecodeCallInfo(b.data(), rec);
    EXPECT_EQ(std::string(StoredText(b.data(), at::kCall)), rec.Call.Str());
    EXPECT_EQ(std::string(StoredText(b.data(), at::kDistrict)), rec.District.Str());
    EXPECT_EQ(std::string(StoredText(b.data(), at::kName)), rec.Name.Str());
    EXPECT_EQ(std::string(StoredText(b.data(), at::kYear)), rec.Year.Str());
    EXPECT_EQ(rec.Reserved[0], b[at::kReserved]);
    EXPECT_EQ(rec.Reserved[at::kReservedBytes - 1], b[at::kReserved + at::kReservedBytes - 1]);
    std::vector<uint8_t> again(b.size(), 0);
    callinfo::EncodeCallInfo(rec, again.data());
    EXPECT_EQ(again, b);
  }
}

}  // namespace
