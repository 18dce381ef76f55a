// ADIF 3 records. Fields without a value are left out rather than written
// empty; every value is plain ASCII, so a field's length in characters is
// its length in bytes, as the .adi form counts it.
#include "post/adif3.h"

#include <cstdio>

#include "data/settings.h"
#include "kit/version.h"

namespace post {
namespace {

void Field(std::string& out, const char* name, const std::string& value) {
  if (value.empty()) return;
  out += "<";
  out += name;
  out += ":" + std::to_string(value.size()) + ">" + value + " ";
}

std::string Digits(unsigned value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", width, value);
  return buf;
}

}  // namespace

std::string MhzText(uint64_t hz) {
  std::string s = std::to_string(hz / 1000000);
  std::string frac = Digits(unsigned(hz % 1000000), 6);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return frac.empty() ? s : s + "." + frac;
}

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

std::string Adif3Record(const Submission& sub, const SubmissionQso& q) {
  const data::QsoRecord& r = q.record;
  const Exchange x = ExchangeOf(r, sub.ownDistrict);
  const ContestBand* band = BandOf(r.Band.Str());
  std::string out;
  Field(out, "CALL", CabrilloCall(r.Call.Str()));
  Field(out, "QSO_DATE", Digits(q.date, 8));
  Field(out, "TIME_ON", Digits(q.minute / 60u, 2) + Digits(q.minute % 60u, 2) + Digits(q.second, 2));
  if (band != nullptr) {
    Field(out, "BAND", band->name);
    Field(out, "FREQ", MhzText(SubmissionHz(r)));
  }
  Field(out, "MODE", r.Mode.Str() == "CW " ? "CW" : "SSB");
  Field(out, "RST_SENT", x.rstSent);
  Field(out, "RST_RCVD", x.rstRcvd);
  Field(out, "STX_STRING", x.sentDistrict);
  Field(out, "SRX_STRING", x.rcvdDistrict);
  Field(out, "CONTEST_ID", sub.contestId);
  Field(out, "STATION_CALLSIGN", sub.ownCall);
  Field(out, "OPERATOR", sub.clubOperator);
  Field(out, "TX_PWR", sub.txPower);
  out += "<EOR>\r\n";
  return out;
}

}  // namespace post
