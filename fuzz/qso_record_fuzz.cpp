// Fuzz target: the 71-byte QSO record and the log file made of them.
//
// The first 71 bytes of the input (zero-filled when shorter) are one record:
// it is decoded, every text field read back with Str() must be exactly the
// bytes its length byte covers, cut at the capacity, and encoding must give
// the same 71 bytes again; one field, chosen by the input, is then tried
// with every length byte 0..255. The whole input is also a log file of any
// length: the record count, the single reads, the block scan and an append
// over an incomplete tail must all agree with the bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "data/qso_record.h"
#include "fuzz_support.h"
#include "kit/files.h"

namespace {

using data::kQsoRecordSize;
using data::QsoRecord;
using Bytes = std::array<uint8_t, kQsoRecordSize>;

struct TextField {
  int offset;    // of the length byte
  int capacity;  // character bytes after it
};
constexpr TextField kTextFields[] = {
    {0, 13}, {14, 2}, {17, 2}, {20, 2}, {23, 5}, {29, 2}, {32, 9}, {42, 3}, {46, 4}, {51, 6}, {58, 6}, {65, 2},
};

// The text fields of a decoded record, in the order of kTextFields.
std::array<std::string, 12> Texts(const QsoRecord& r) {
  return {r.Call.Str(),    r.Day.Str(),  r.Month.Str(), r.Year.Str(),    r.Time.Str(),    r.Seconds.Str(),
          r.Freq.Str(),    r.Band.Str(), r.Mode.Str(),  r.RstSent.Str(), r.RstRcvd.Str(), r.District.Str()};
}

// What a reader must see in the raw bytes.
std::string Expected(const Bytes& b, const TextField& f) {
  int n = std::min<int>(b[size_t(f.offset)], f.capacity);
  return std::string(reinterpret_cast<const char*>(b.data()) + f.offset + 1, size_t(n));
}

void RequireDecodesExactly(const Bytes& b) {
  QsoRecord r;
  data::DecodeQso(b.data(), r);
  auto texts = Texts(r);
  for (size_t i = 0; i < texts.size(); ++i) {
    fuzz::Require(texts[i].size() <= size_t(kTextFields[i].capacity), "a text longer than its capacity");
    fuzz::Require(texts[i] == Expected(b, kTextFields[i]), "a text differs from its bytes");
  }
  fuzz::Require(r.State == int16_t(uint16_t(b[68] | b[69] << 8)), "State differs from its bytes");
  fuzz::Require(r.Dupe == (b[70] != 0), "Dupe differs from its byte");

  Bytes out{};
  data::EncodeQso(r, out.data());
  fuzz::Require(out == b, "decode and encode do not give the same bytes");
  QsoRecord again;
  data::DecodeQso(out.data(), again);
  fuzz::Require(again == r, "decoding the encoded record gives another record");

  // Changing the mark writes 0 or 1; everything else stays.
  QsoRecord flipped = r;
  flipped.Dupe = !r.Dupe;
  Bytes marked{};
  data::EncodeQso(flipped, marked.data());
  fuzz::Require(marked[70] == (flipped.Dupe ? 1 : 0), "a changed Dupe mark is not stored as 0 or 1");
  fuzz::Require(std::equal(marked.begin(), marked.begin() + 70, b.begin()), "changing Dupe changed other bytes");
}

void CheckRecord(const uint8_t* data, size_t size) {
  Bytes b{};
  std::memcpy(b.data(), data, std::min<size_t>(size, kQsoRecordSize));
  RequireDecodesExactly(b);

  // Every length byte in one field, chosen by the input.
  const size_t field = (size ? data[size - 1] : 0) % 12;
  const TextField& f = kTextFields[field];
  for (int len = 0; len < 256; ++len) {
    b[size_t(f.offset)] = uint8_t(len);
    QsoRecord r;
    data::DecodeQso(b.data(), r);
    fuzz::Require(Texts(r)[field] == Expected(b, f), "a text differs from its bytes");
    Bytes out{};
    data::EncodeQso(r, out.data());
    fuzz::Require(out == b, "decode and encode do not give the same bytes");
  }
  RequireDecodesExactly(b);

  // Set() takes at most the capacity, from any text.
  QsoRecord r;
  data::DecodeQso(b.data(), r);
  std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 40));
  r.Call.Set(text);
  r.District.Set(text);
  fuzz::Require(r.Call.Str() == text.substr(0, 13), "Set/Str of Call");
  fuzz::Require(r.District.Str() == text.substr(0, 2), "Set/Str of District");
}

void CheckLogFile(const uint8_t* data, size_t size) {
  fuzz::FreshProgram();
  auto& log = data::Log;
  log.LogFileName = "FUZZ98.LOG";
  fuzz::PutFile(log.LogFileName, data, size);
  kit::OpenRecordFile(log.LogFile, log.LogFileName, kQsoRecordSize);
  fuzz::Require(kit::TakeIoResult() == 0 && kit::IsOpen(log.LogFile), "the log file did not open");

  const uint32_t count = uint32_t(size / kQsoRecordSize);
  uint32_t counted = 0;
  fuzz::Outcome o = fuzz::Run([&] { counted = data::LogRecordCount(); });
  fuzz::Require(o.how == fuzz::Ended::Returned && counted == count, "record count is not length div 71");

  for (uint32_t p = 0; p < count; ++p) {
    QsoRecord read;
    o = fuzz::Run([&] { read = data::ReadLogRecord(p); });
    fuzz::Require(o.how == fuzz::Ended::Returned, "a whole record could not be read");
    QsoRecord want;
    data::DecodeQso(data + size_t(p) * kQsoRecordSize, want);
    fuzz::Require(read == want, "ReadLogRecord differs from the bytes");
  }

  uint32_t visited = 0;
  bool inOrder = true, same = true;
  o = fuzz::Run([&] {
    data::ScanLog(log.LogFile, count, [&](uint32_t p, const QsoRecord& r) {
      inOrder = inOrder && p == visited++;
      QsoRecord want;
      data::DecodeQso(data + size_t(p) * kQsoRecordSize, want);
      same = same && r == want;
    });
  });
  fuzz::Require(o.how == fuzz::Ended::Returned, "the scan did not finish");
  fuzz::Require(visited == count && inOrder, "the scan did not visit every record once in order");
  fuzz::Require(same, "the scan differs from the single reads");

  // The incomplete tail is not a record: reading it stops the program.
  o = fuzz::Run([&] { data::ReadLogRecord(count); });
  fuzz::Require(o.how == fuzz::Ended::RuntimeError && o.code == kit::ioerr::kDiskRead,
                "reading past the last whole record did not end with run-time error 100");

  // An append goes over the tail, and the file is whole records again.
  QsoRecord appended;
  Bytes first{};
  std::memcpy(first.data(), data, std::min<size_t>(size, kQsoRecordSize));
  data::DecodeQso(first.data(), appended);
  o = fuzz::Run([&] {
    data::WriteLogRecord(count, appended);
    data::ReopenLogFile();
  });
  fuzz::Require(o.how == fuzz::Ended::Returned, "the append failed");
  fuzz::Require(fuzz::FileSize(log.LogFileName) == long(count + 1) * kQsoRecordSize,
                "the append did not leave count + 1 whole records");
  std::string now = fuzz::GetFile(log.LogFileName);
  fuzz::Require(std::memcmp(now.data(), data, size_t(count) * kQsoRecordSize) == 0,
                "the append changed an earlier record");
  fuzz::Require(std::memcmp(now.data() + size_t(count) * kQsoRecordSize, first.data(), kQsoRecordSize) == 0,
                "the appended record is not the bytes it was read from");
  kit::CloseRecordFile(log.LogFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kNothing = 0;
  if (!data) data = &kNothing;  // the byte functions below want a pointer even for no bytes
  CheckRecord(data, size);
  CheckLogFile(data, size);
  return 0;
}
