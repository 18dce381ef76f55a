// Cabrillo lines. The QSO columns follow the template of the WWROF pages
// (QSO: ***** ** yyyy-mm-dd nnnn ************* nnn ****** ...), so that
// readers that cut the line by position and readers that split it at
// blanks both find every field.
#include "post/cabrillo.h"

#include <cstdio>

namespace post {
namespace {

std::string Padded(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

}  // namespace

std::string CabrilloQsoLine(const Submission& sub, const SubmissionQso& q) {
  const data::QsoRecord& r = q.record;
  const Exchange x = ExchangeOf(r, sub.ownDistrict);
  char head[40];
  std::snprintf(head, sizeof head, "QSO: %5u %s %04u-%02u-%02u %02u%02u ", SubmissionKhz(r, true),
                r.Mode.Str() == "CW " ? "CW" : "PH", q.date / 10000, q.date / 100 % 100, q.date % 100,
                unsigned(q.minute / 60), unsigned(q.minute % 60));
  std::string line = head;
  line += Padded(sub.ownCall, 13) + " " + Padded(x.rstSent, 3) + " " + Padded(x.sentDistrict, 6) + " ";
  line += Padded(CabrilloCall(r.Call.Str()), 13) + " " + Padded(x.rstRcvd, 3) + " " + x.rcvdDistrict;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

void AppendCabrilloHeader(std::string& out, const Submission& sub) {
  for (const std::string& line : sub.header) out += line + "\r\n";
}

std::string CabrilloEnd() { return "END-OF-LOG:\r\n"; }

}  // namespace post
