// The submission's one pass over the log: each record read once, its date
// and time made sortable, its call, frequency and time checked; then the
// QSOs put in time order and the Cabrillo header composed from the
// settings, the configuration and the recounted score.
#include "post/submission_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "contest/stats.h"
#include "data/settings.h"
#include "kit/config.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/version.h"

namespace post {
namespace {

constexpr ContestBand kBands[] = {
    {"80m", 3500, 3800, 3500},
    {"40m", 7000, 7200, 7000},
    {"30m", 10100, 10150, 10100},  // no Cabrillo designator: the band's edge in kHz
};

constexpr size_t kMaxHeaderLine = 75;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsCabrilloCallChar(char c) { return IsUpper(c) || IsDigit(c) || c == '/'; }

std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Letters and digits only, in capitals: a report or a district must stay
// one field of the QSO line.
std::string FieldOf(std::string_view cp437, size_t maxLen) {
  std::string out;
  for (char c : AsciiOf(cp437)) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (IsUpper(c) || IsDigit(c)) out += c;
  }
  if (out.size() > maxLen) out.resize(maxLen);
  return out;
}

// A number of up to `digits` digits, all of s; -1 otherwise.
int NumberOf(std::string_view s, size_t digits) {
  if (s.empty() || s.size() > digits) return -1;
  int n = 0;
  for (char c : s) {
    if (!IsDigit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The date of a record as yyyymmdd (the export's century rule), 0 when its
// fields are not a date.
uint32_t DateOf(const data::QsoRecord& r) {
  const std::string year = r.Year.Str();
  int y = NumberOf(year, 2), m = NumberOf(r.Month.Str(), 2), d = NumberOf(r.Day.Str(), 2);
  if (year.size() != 2 || y < 0 || m < 1 || m > 12 || d < 1 || d > 31) return 0;
  int century = year <= "90" ? 2000 : 1900;
  return uint32_t((century + y) * 10000 + m * 100 + d);
}

// The minute of the day of a time text: "hh:mm" as the clock writes it, or
// what an operator types for a time ("7:59", "0759", "7.59"); -1 when it
// is none of these.
int MinuteOf(std::string_view typed) {
  std::string t = TrimBlanks(typed);
  size_t sep = t.find_first_of(":.,");
  int h, m;
  if (sep != std::string::npos) {
    h = NumberOf(std::string_view(t).substr(0, sep), 2);
    m = NumberOf(std::string_view(t).substr(sep + 1), 2);
    if (t.size() - sep - 1 != 2) m = -1;  // "12:5" is a typing slip, not 12:05
  } else {
    if (t.size() < 3 || t.size() > 4) return -1;
    h = NumberOf(std::string_view(t).substr(0, t.size() - 2), 2);
    m = NumberOf(std::string_view(t).substr(t.size() - 2), 2);
  }
  if (h < 0 || h > 23 || m < 0 || m > 59) return -1;
  return h * 60 + m;
}

// The whole MHz a band starts in ("10." on 30 m) is what the entry screen
// stores while no frequency is known, not a frequency outside the band.
bool IsBandStartMark(const ContestBand& band, uint64_t hz) { return hz == uint64_t(band.lowKhz / 1000) * 1000000; }

uint64_t InBandHz(const ContestBand& band, std::string_view freqText) {
  const uint64_t hz = FrequencyHz(freqText);
  return hz / 1000 >= band.lowKhz && hz / 1000 <= band.highKhz ? hz : 0;
}

uint64_t KeyOf(const SubmissionQso& q) {
  return (uint64_t(q.date) * 1440 + q.minute) * 60 + q.second;
}

std::string Header(const char* tag, std::string_view value) {
  std::string line = std::string(tag) + ": " + std::string(value);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.size() > kMaxHeaderLine) line.resize(kMaxHeaderLine);
  return line;
}

std::string AsciiOfUtf8(const std::string& utf8) { return AsciiOf(kit::Utf8ToCp437(utf8)); }

std::string ContestIdOf(const std::string& configured) {
  std::string out;
  for (char c : AsciiOfUtf8(configured))
    if (IsUpper(c) || IsDigit(c) || c == '-') out += c;
  if (out.size() > 32) out.resize(32);
  return out;
}

const char* PowerCategory(double watts) {
  if (watts <= 0) return nullptr;
  if (watts <= 5) return "QRP";
  if (watts <= 100) return "LOW";
  return "HIGH";
}

std::string AdifNumber(double v) {
  char buf[32];
  if (v == std::floor(v) && v < 1e12) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// "N QSOs <what> (erstes: Nr. M)", in the singular for one.
std::string CountLine(uint32_t count, const char* what, uint32_t first, const std::string& more = "") {
  std::string n = std::to_string(count);
  return n + (count == 1 ? " QSO " : " QSOs ") + kit::Utf8ToCp437(what) + " (erstes: Nr. " +
         std::to_string(first) + more + ")";
}

// Counts one kind of problem over the log and remembers its first QSO.
struct Tally {
  uint32_t count = 0;
  uint32_t first = 0;
  std::string firstText;
  void Add(uint32_t number, std::string text = "") {
    if (count++ == 0) {
      first = number;
      firstText = std::move(text);
    }
  }
};

}  // namespace

const ContestBand* BandOf(std::string_view band) {
  for (const ContestBand& b : kBands)
    if (band == b.name) return &b;
  return nullptr;
}

uint64_t FrequencyHz(std::string_view text) {
  std::string t = TrimBlanks(text);
  size_t i = 0;
  uint64_t mhz = 0;
  size_t intDigits = 0;
  while (i < t.size() && IsDigit(t[i]) && intDigits < 6) mhz = mhz * 10 + uint64_t(t[i++] - '0'), ++intDigits;
  if (intDigits == 0) return 0;
  uint64_t hz = mhz * 1000000;
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    ++i;
    uint64_t scale = 100000;
    while (i < t.size() && IsDigit(t[i])) {
      hz += uint64_t(t[i++] - '0') * scale;
      scale /= 10;
    }
  }
  return hz;
}

double PowerWatts(std::string_view power) {
  size_t i = 0;
  while (i < power.size() && !IsDigit(power[i])) ++i;
  if (i == power.size()) return -1;
  double v = 0;
  while (i < power.size() && IsDigit(power[i])) v = v * 10 + (power[i++] - '0');
  if (i + 1 < power.size() && (power[i] == '.' || power[i] == ',') && IsDigit(power[i + 1])) {
    ++i;
    double scale = 0.1;
    while (i < power.size() && IsDigit(power[i])) {
      v += (power[i++] - '0') * scale;
      scale /= 10;
    }
  }
  while (i < power.size() && power[i] == ' ') ++i;
  if (i + 1 < power.size() && (power[i + 1] == 'W' || power[i + 1] == 'w')) {
    if (power[i] == 'k' || power[i] == 'K') v *= 1000;
    else if (power[i] == 'm') v /= 1000;
  }
  return v;
}

std::string AsciiOf(std::string_view cp437) {
  std::string out;
  for (size_t i = 0; i < cp437.size(); ++i) {
    const uint8_t c = uint8_t(cp437[i]);
    auto next_small = [&] {
      if (i + 1 >= cp437.size()) return false;
      const uint8_t n = uint8_t(cp437[i + 1]);
      return (n >= 'a' && n <= 'z') || n == 0x84 || n == 0x94 || n == 0x81 || n == 0xE1;
    };
    if (c >= 32 && c < 127) {
      out += char(c);
      continue;
    }
    switch (c) {
      // Ä Ö Ü: "Oe" at the start of a word in small letters ("Ölz"),
      // "OE" among capitals.
      case 0x8E: out += next_small() ? "Ae" : "AE"; break;
      case 0x99: out += next_small() ? "Oe" : "OE"; break;
      case 0x9A: out += next_small() ? "Ue" : "UE"; break;
      case 0x84: out += "ae"; break;
      case 0x94: out += "oe"; break;
      case 0x81: out += "ue"; break;
      case 0xE1: {  // ß: capitals in a word of capitals ("STRAßE"), else "ss"
        bool capitals = !out.empty() && IsUpper(out.back()) &&
                        (i + 1 >= cp437.size() || !(cp437[i + 1] >= 'a' && cp437[i + 1] <= 'z'));
        out += capitals ? "SS" : "ss";
        break;
      }
      default: break;  // no ASCII form: dropped
    }
  }
  return out;
}

std::string CabrilloCall(std::string_view call) {
  std::string out;
  for (char c : call)
    if (IsCabrilloCallChar(c)) out += c;
  return out;
}

uint32_t SubmissionKhz(const data::QsoRecord& r, bool designator) {
  const ContestBand* band = BandOf(r.Band.Str());
  if (band == nullptr) return 0;
  const uint64_t hz = InBandHz(*band, r.Freq.Str());
  if (hz != 0) return uint32_t(hz / 1000);
  return designator ? band->designatorKhz : band->lowKhz;
}

uint64_t SubmissionHz(const data::QsoRecord& r) {
  const ContestBand* band = BandOf(r.Band.Str());
  if (band == nullptr) return 0;
  const uint64_t hz = InBandHz(*band, r.Freq.Str());
  return hz != 0 ? hz : uint64_t(band->lowKhz) * 1000;
}

Exchange ExchangeOf(const data::QsoRecord& r, std::string_view ownDistrict) {
  // "59 -IN": the report before the dash, the district after it; a text
  // without a dash is its leading digits and the rest.
  auto split = [](const std::string& text, std::string& report, std::string& rest) {
    size_t dash = text.find('-');
    if (dash == std::string::npos) {
      dash = 0;
      while (dash < text.size() && (IsDigit(text[dash]) || text[dash] == ' ')) ++dash;
      report = FieldOf(text.substr(0, dash), 3);
      rest = FieldOf(text.substr(dash), 6);
    } else {
      report = FieldOf(text.substr(0, dash), 3);
      rest = FieldOf(text.substr(dash + 1), 6);
    }
  };
  Exchange x;
  split(r.RstSent.Str(), x.rstSent, x.sentDistrict);
  if (x.sentDistrict.empty()) x.sentDistrict = FieldOf(ownDistrict, 6);
  std::string unused;
  split(r.RstRcvd.Str(), x.rstRcvd, unused);
  x.rcvdDistrict = FieldOf(r.District.Str(), 6);
  return x;
}

Submission PrepareSubmission() {
  using kit::config::Get;
  const auto& s = data::Settings;
  Submission sub;
  sub.ownCall = CabrilloCall(AsciiOf(s.OwnCall));
  sub.contestId = ContestIdOf(Get("contest"));
  sub.ownDistrict = FieldOf(s.OwnDistrict, 6);
  sub.clubOperator = TrimBlanks(AsciiOf(s.ClubOperator));
  const double watts = PowerWatts(s.Power);
  if (watts > 0) sub.txPower = AdifNumber(watts);

  // The log, once, in file order.
  Tally badCall, outOfBand, lateManual, unreadable;
  bool bandSeen[3] = {};
  bool otherBand = false;
  const uint32_t n = data::LogRecordCount();
  sub.qsos.reserve(n);
  uint64_t latest = 0;
  bool haveLatest = false;
  size_t waitingForTime = 0;  // unreadable times at the start, given the first readable one
  data::ScanLog(data::Log.LogFile, n, [&](uint32_t pos, const data::QsoRecord& r) {
    SubmissionQso q;
    q.number = pos + 1;
    q.record = r;
    std::string call = r.Call.Str();
    while (!call.empty() && call.back() == ' ') call.pop_back();
    if (CabrilloCall(call) != call) badCall.Add(q.number);

    const ContestBand* band = BandOf(r.Band.Str());
    if (band == nullptr) {
      otherBand = true;
      outOfBand.Add(q.number, TrimBlanks(r.Band.Str()));
    } else {
      bandSeen[band - kBands] = true;
      const uint64_t hz = FrequencyHz(r.Freq.Str());
      if (hz != 0 && !IsBandStartMark(*band, hz) && InBandHz(*band, r.Freq.Str()) == 0)
        outOfBand.Add(q.number, TrimBlanks(r.Freq.Str()) + " MHz");
    }

    const uint32_t date = DateOf(r);
    const int minute = MinuteOf(r.Time.Str());
    const int second = NumberOf(r.Seconds.Str(), 2);
    if (date == 0 || minute < 0) {
      // Kept where it stands: it takes the time of the QSO before it.
      unreadable.Add(q.number, TrimBlanks(r.Time.Str()));
      if (!sub.qsos.empty()) {
        const SubmissionQso& before = sub.qsos.back();
        q.date = before.date;
        q.minute = before.minute;
        q.second = before.second;
      } else {
        ++waitingForTime;
      }
    } else {
      q.date = date;
      q.minute = uint16_t(minute);
      q.second = uint8_t(second >= 0 && second < 60 ? second : 0);
      const uint64_t key = KeyOf(q);
      // A typed time carries the seconds "00"; one earlier than a QSO
      // before it was most likely typed wrong.
      if (haveLatest && key < latest && r.Seconds.Str() == "00") lateManual.Add(q.number, TrimBlanks(r.Time.Str()));
      if (!haveLatest || key > latest) latest = key;
      if (!haveLatest)
        for (size_t k = 0; k < waitingForTime; ++k) {
          sub.qsos[k].date = q.date;
          sub.qsos[k].minute = q.minute;
          sub.qsos[k].second = q.second;
        }
      haveLatest = true;
    }
    sub.qsos.push_back(q);
  });
  std::stable_sort(sub.qsos.begin(), sub.qsos.end(),
                   [](const SubmissionQso& a, const SubmissionQso& b) { return KeyOf(a) < KeyOf(b); });

  // The problems, the station's first.
  auto& p = sub.problems;
  const std::string rawCall = TrimBlanks(s.OwnCall);
  if (rawCall.empty() || rawCall == "NOCALL")
    p.push_back("Kein eigenes Rufzeichen eingetragen (Hauptmenü F2)"_cp);
  else if (CabrilloCall(rawCall) != rawCall)
    p.push_back("Eigenes Rufzeichen mit Zeichen außer A-Z, 0-9 und /: "_cp + rawCall);
  if (sub.ownDistrict.empty()) p.push_back("Kein eigener Bezirkskenner eingetragen (Einstellungen F4)"_cp);
  std::string powerCategory = Get("category-power");
  if (powerCategory.empty()) {
    const char* derived = PowerCategory(watts);
    if (derived != nullptr) powerCategory = derived;
    else if (TrimBlanks(s.Power).empty())
      p.push_back("Keine Leistung eingetragen: CATEGORY-POWER fehlt (Deckblatt-Daten F9)"_cp);
    else
      p.push_back("Leistung \""_cp + kit::Cut(TrimBlanks(s.Power), 20) + "\" ohne Kategorie: CATEGORY-POWER fehlt"_cp);
  }
  if (TrimBlanks(Get("email")).empty()) p.push_back("Keine E-Mail-Adresse (Schlüssel email in quarno.conf)"_cp);
  if (badCall.count)
    p.push_back(CountLine(badCall.count, "mit Zeichen außer A-Z, 0-9, / im Rufzeichen", badCall.first));
  if (outOfBand.count)
    p.push_back(CountLine(outOfBand.count, "außerhalb der Contest-Bänder", outOfBand.first, ", " + outOfBand.firstText));
  if (lateManual.count)
    p.push_back(CountLine(lateManual.count, "mit Handzeit außer der Reihe", lateManual.first, ", " + lateManual.firstText));
  if (unreadable.count)
    p.push_back(CountLine(unreadable.count, "mit unlesbarer Zeit", unreadable.first, ", \"" + unreadable.firstText + "\""));

  // The header as it will be written.
  auto& h = sub.header;
  h.push_back("START-OF-LOG: 3.0");
  h.push_back(Header("CONTEST", sub.contestId));
  h.push_back(Header("CALLSIGN", sub.ownCall));
  if (!sub.ownDistrict.empty()) h.push_back(Header("LOCATION", sub.ownDistrict));
  h.push_back(Header("CATEGORY-OPERATOR", AsciiOfUtf8(Get("category-operator"))));
  const int bands = bandSeen[0] + bandSeen[1] + bandSeen[2];
  const char* bandCategory = "ALL";
  if (bands == 1 && !otherBand && bandSeen[0]) bandCategory = "80M";
  if (bands == 1 && !otherBand && bandSeen[1]) bandCategory = "40M";
  h.push_back(Header("CATEGORY-BAND", bandCategory));
  h.push_back(Header("CATEGORY-MODE", s.ScoringClass == 2 ? "CW" : s.ScoringClass == 3 ? "MIXED" : "SSB"));
  if (!powerCategory.empty()) h.push_back(Header("CATEGORY-POWER", powerCategory));
  h.push_back("CATEGORY-TRANSMITTER: ONE");
  h.push_back(Header("CLAIMED-SCORE", std::to_string(contest::Stats.Score)));
  const std::string club = TrimBlanks(AsciiOfUtf8(Get("club")));
  if (!club.empty()) h.push_back(Header("CLUB", club));
  if (!sub.clubOperator.empty()) h.push_back(Header("OPERATORS", sub.clubOperator));
  auto optional = [&](const char* tag, const std::string& cp437) {
    std::string v = TrimBlanks(AsciiOf(cp437));
    if (!v.empty()) h.push_back(Header(tag, v));
  };
  optional("NAME", s.OpName);
  optional("ADDRESS", s.OpStreet);
  optional("ADDRESS", s.OpTown);
  const std::string email = TrimBlanks(AsciiOfUtf8(Get("email")));
  if (!email.empty()) h.push_back(Header("EMAIL", email));
  h.push_back(Header("CREATED-BY", std::string("quarno ") + kit::VersionText));
  for (const std::string& info : s.InfoLines) optional("SOAPBOX", info);
  std::string station = TrimBlanks(AsciiOf(s.Radio));
  const std::string power = TrimBlanks(AsciiOf(s.Power));
  if (!power.empty()) station += station.empty() ? power : ", " + power;
  if (!station.empty()) h.push_back(Header("SOAPBOX", "Station: " + station));
  const std::string antenna = TrimBlanks(AsciiOf(s.Antenna));
  if (!antenna.empty()) h.push_back(Header("SOAPBOX", "Antenne: " + antenna));
  return sub;
}

}  // namespace post
