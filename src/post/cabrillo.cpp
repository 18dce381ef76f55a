// Cabrillo lines. The QSO columns follow the template of the WWROF pages
// (QSO: ***** ** yyyy-mm-dd nnnn ************* nnn ****** ...), so that
// readers that cut the line by position and readers that split it at
// blanks both find every field. A line is laid out in place from the
// values taken from its record: a log of a million QSOs would otherwise
// spend more on the pieces of its lines than on writing them.
#include "post/cabrillo.h"

#include <algorithm>

namespace post {

size_t CabrilloQsoLineBound(const Submission& sub) {
  // "QSO: 99999 PH yyyy-mm-dd hhmm " and the padded fields with their blanks.
  return 30 + std::max<size_t>(sub.ownCall.size(), 13) + 1 + 3 + 1 + 6 + 1 + 13 + 1 + 3 + 1 + 6 + 2;
}

char* PutCabrilloQsoLine(char* out, const Submission& sub, const QsoFields& q) {
  const Exchange& x = q.exchange;
  const QsoTime& t = q.time;
  TextCursor c{out};
  c.Put("QSO: ");
  c.Number(q.khz, 5, ' ');
  c.Put(q.cw ? " CW " : " PH ");
  c.Two(t.date / 1000000);
  c.Two(t.date / 10000 % 100);
  c.Put('-');
  c.Two(t.date / 100 % 100);
  c.Put('-');
  c.Two(t.date % 100);
  c.Put(' ');
  c.Two(t.minute / 60u);
  c.Two(t.minute % 60u);
  c.Put(' ');
  c.Padded(sub.ownCall, 13);
  c.Put(' ');
  c.Padded(x.rstSent, 3);
  c.Put(' ');
  c.Padded(x.sentDistrict, 6);
  c.Put(' ');
  c.Padded(q.call, 13);
  c.Put(' ');
  c.Padded(x.rstRcvd, 3);
  c.Put(' ');
  c.Put(x.rcvdDistrict);
  while (c.p > out && c.p[-1] == ' ') --c.p;
  c.Put("\r\n");
  return c.p;
}

void AppendCabrilloHeader(std::string& out, const Submission& sub) {
  for (const std::string& line : sub.header) out += line + "\r\n";
}

std::string CabrilloEnd() { return "END-OF-LOG:\r\n"; }

}  // namespace post
