// ADIF 3 records. Fields without a value are left out rather than written
// empty; every value is plain ASCII, so a field's length in characters is
// its length in bytes, as the .adi form counts it. Each record is laid
// out straight into the output from the stored record, without a string
// per field.
#include "post/adif3.h"

#include <cstdio>

#include "data/settings.h"
#include "kit/version.h"

namespace post {
namespace {

// "<NAME:length>value " for a value that is not empty.
void Field(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  out += '<';
  out += name;
  out += ':';
  out += std::to_string(value.size());
  out += '>';
  out += value;
  out += ' ';
}

std::string Digits(unsigned value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", width, value);
  return buf;
}

// The frequency in MHz as an ADIF number: 3650000 Hz gives "3.65".
std::string_view MhzText(uint64_t hz, char (&buf)[32]) {
  char* end = buf + sizeof buf;
  char* p = end;
  uint32_t frac = uint32_t(hz % 1000000);
  if (frac != 0) {
    int width = 6;
    while (frac % 10 == 0) frac /= 10, --width;
    for (; width > 0; --width, frac /= 10) *--p = char('0' + frac % 10);
    *--p = '.';
  }
  uint64_t mhz = hz / 1000000;
  do {
    *--p = char('0' + mhz % 10);
    mhz /= 10;
  } while (mhz != 0);
  return {p, size_t(end - p)};
}

}  // namespace

std::string Adif3Header(const std::string& logFileName, const kit::DateTime& created) {
  std::string h = "quarno ADIF 3 export of " + AsciiOf(logFileName) + "\r\n";
  std::string stamp = Digits(unsigned(created.year), 4) + Digits(unsigned(created.month), 2) +
                      Digits(unsigned(created.day), 2) + " " + Digits(unsigned(created.hour), 2) +
                      Digits(unsigned(created.minute), 2) + Digits(unsigned(created.second), 2);
  auto line = [&](const char* name, const std::string& value) {
    Field(h, name, value);
    h.back() = '\r';
    h += "\n";
  };
  line("ADIF_VER", "3.1.4");
  line("PROGRAMID", "quarno");
  line("PROGRAMVERSION", kit::VersionText);
  line("CREATED_TIMESTAMP", stamp);
  h += "<EOH>\r\n";
  return h;
}

std::string Adif3RecordEnd(const Submission& sub) {
  std::string out;
  Field(out, "CONTEST_ID", sub.contestId);
  Field(out, "STATION_CALLSIGN", sub.ownCall);
  Field(out, "OPERATOR", sub.clubOperator);
  Field(out, "TX_PWR", sub.txPower);
  out += "<EOR>\r\n";
  return out;
}

size_t Adif3RecordBound(std::string_view end) {
  // The longest of each field: <CALL:13>, <QSO_DATE:8>, <TIME_ON:6>,
  // <BAND:3>, <FREQ:..> of up to 20 + 7 characters, <MODE:3>, reports of 3,
  // districts of 6, each with its blank.
  return 23 + 21 + 19 + 12 + 38 + 12 + 16 + 16 + 21 + 21 + end.size();
}

char* PutAdif3Record(char* out, const QsoFields& q, std::string_view end) {
  const Exchange& x = q.exchange;
  const QsoTime& t = q.time;
  TextCursor c{out};
  // "<NAME:length>value " for a value that is not empty; every value
  // here is shorter than ten characters but the frequency.
  auto field = [&c](std::string_view name, const auto& value) {
    if (value.size == 0) return;
    c.Put('<');
    c.Put(name);
    c.Put(':');
    c.Put(char('0' + value.size));
    c.Put('>');
    c.Put(value);
    c.Put(' ');
  };
  if (q.call.size >= 10) {
    c.Put("<CALL:1");
    c.Put(char('0' + q.call.size - 10));
    c.Put('>');
    c.Put(q.call);
    c.Put(' ');
  } else {
    field("CALL", q.call);
  }
  c.Put("<QSO_DATE:8>");
  c.Two(t.date / 1000000);
  c.Two(t.date / 10000 % 100);
  c.Two(t.date / 100 % 100);
  c.Two(t.date % 100);
  c.Put(" <TIME_ON:6>");
  c.Two(t.minute / 60u);
  c.Two(t.minute % 60u);
  c.Two(t.second);
  c.Put(' ');
  if (q.band != nullptr) {
    const std::string_view band = q.band->name;
    c.Put("<BAND:");
    c.Number(band.size(), 1, '0');
    c.Put('>');
    c.Put(band);
    c.Put(' ');
    char buf[32];
    const std::string_view mhz = MhzText(q.hz, buf);
    c.Put("<FREQ:");
    c.Number(mhz.size(), 1, '0');
    c.Put('>');
    c.Put(mhz);
    c.Put(' ');
  }
  c.Put(q.cw ? std::string_view("<MODE:2>CW ") : std::string_view("<MODE:3>SSB "));
  field("RST_SENT", x.rstSent);
  field("RST_RCVD", x.rstRcvd);
  field("STX_STRING", x.sentDistrict);
  field("SRX_STRING", x.rcvdDistrict);
  c.Put(end);
  return c.p;
}

}  // namespace post
