// The submission's one pass over the log: the stored bytes read in large
// blocks, each record's date and time made one sortable number, its call,
// frequency and time checked straight from the stored fields; then the
// numbers sorted, which puts the QSOs in time order, and the Cabrillo
// header composed from the settings, the configuration and the recounted
// score. A log whose QSOs stand nearly in time order is read a second time
// as it is written, through a window, rather than held whole.
#include "post/submission_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "contest/stats.h"
#include "data/record_layout.h"
#include "data/settings.h"
#include "kit/files.h"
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

std::string_view TrimmedView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

std::string TrimBlanks(std::string_view s) { return std::string(TrimmedView(s)); }

// What FieldOf keeps of one code page 437 byte: the ASCII form of a letter
// or digit in capitals (umlauts written out), nothing for anything else.
struct FieldChars {
  uint8_t size = 0;
  char chars[2] = {};
};
constexpr std::array<FieldChars, 256> MakeFieldChars() {
  std::array<FieldChars, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const int upper = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')) t[size_t(c)] = {1, {char(upper), 0}};
  }
  for (auto [c, two] : {std::pair{0x8E, "AE"}, {0x84, "AE"}, {0x99, "OE"}, {0x94, "OE"}, {0x9A, "UE"},
                        {0x81, "UE"}, {0xE1, "SS"}})
    t[size_t(c)] = {2, {two[0], two[1]}};
  return t;
}
constexpr std::array<FieldChars, 256> kFieldChars = MakeFieldChars();

std::string_view FieldCharsOf(uint8_t c) {
  const FieldChars& f = kFieldChars[c];
  return {f.chars, f.size};
}

constexpr std::array<bool, 256> MakeCallChars() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[size_t(c)] = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/';
  return t;
}
constexpr std::array<bool, 256> kCallChars = MakeCallChars();

// Letters and digits only, in capitals: a report or a district must stay
// one field of the QSO line. The same as the ASCII form (AsciiOf) with
// everything but letters and digits dropped, cut to N characters.
template <size_t N>
ShortText<N> FieldOf(std::string_view cp437) {
  ShortText<N> out;
  size_t n = 0;
  for (char c : cp437) {
    const FieldChars& f = kFieldChars[uint8_t(c)];
    // Both characters are put down whatever the size says: chars has room
    // past N, and a character past the size is not the text's.
    out.chars[n] = f.chars[0];
    out.chars[n + 1] = f.chars[1];
    n += f.size;
    if (n >= N) {
      n = N;
      break;
    }
  }
  out.size = uint8_t(n);
  return out;
}

std::string FieldOf(std::string_view cp437, size_t maxLen) {
  std::string out;
  for (char c : cp437) out += FieldCharsOf(uint8_t(c));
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

std::string_view Text(const uint8_t* record, data::TextField f) { return data::StoredText(record, f); }

// The date of a stored record as yyyymmdd (the export's century rule), 0
// when its fields are not a date.
uint32_t DateOf(const uint8_t* record) {
  using namespace data::qso_field;
  const std::string_view year = Text(record, kYear);
  int y = NumberOf(year, 2), m = NumberOf(Text(record, kMonth), 2), d = NumberOf(Text(record, kDay), 2);
  if (year.size() != 2 || y < 0 || m < 1 || m > 12 || d < 1 || d > 31) return 0;
  int century = y <= 90 ? 2000 : 1900;
  return uint32_t((century + y) * 10000 + m * 100 + d);
}

// The minute of the day of a time text: "hh:mm" as the clock writes it, or
// what an operator types for a time ("7:59", "0759", "7.59"); -1 when it
// is none of these.
int MinuteOf(std::string_view typed) {
  std::string_view t = TrimmedView(typed);
  size_t sep = t.find_first_of(":.,");
  int h, m;
  if (sep != std::string::npos) {
    h = NumberOf(t.substr(0, sep), 2);
    m = NumberOf(t.substr(sep + 1), 2);
    if (t.size() - sep - 1 != 2) m = -1;  // "12:5" is a typing slip, not 12:05
  } else {
    if (t.size() < 3 || t.size() > 4) return -1;
    h = NumberOf(t.substr(0, t.size() - 2), 2);
    m = NumberOf(t.substr(t.size() - 2), 2);
  }
  if (h < 0 || h > 23 || m < 0 || m > 59) return -1;
  return h * 60 + m;
}

// The whole MHz a band starts in ("10." on 30 m) is what the entry screen
// stores while no frequency is known, not a frequency outside the band.
bool IsBandStartMark(const ContestBand& band, uint64_t hz) { return hz == uint64_t(band.lowKhz / 1000) * 1000000; }

bool InBand(const ContestBand& band, uint64_t hz) { return hz / 1000 >= band.lowKhz && hz / 1000 <= band.highKhz; }

uint64_t InBandHz(const ContestBand& band, std::string_view freqText) {
  const uint64_t hz = FrequencyHz(freqText);
  return InBand(band, hz) ? hz : 0;
}

// Sorts the entries by their upper 32 bits, keeping the order of equal
// ones: two passes of 16 bits each, the second left out when every entry
// has the same upper half (a contest within 18 hours of one day). Equal
// keys stay in file order, as their positions already stand.
void SortByTime(std::vector<uint64_t>& order) {
  if (order.size() < 2) return;
  std::vector<uint64_t> spare(order.size());
  for (int shift : {32, 48}) {
    std::vector<uint32_t> start(65537, 0);
    for (uint64_t e : order) ++start[((e >> shift) & 0xFFFF) + 1];
    if (start[((order[0] >> shift) & 0xFFFF) + 1] == order.size()) continue;  // one digit for all
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    for (uint64_t e : order) spare[start[(e >> shift) & 0xFFFF]++] = e;
    order.swap(spare);
  }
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

// Counts one kind of problem over the log and remembers its first QSO;
// the text naming it is made only for that first one.
struct Tally {
  uint32_t count = 0;
  uint32_t first = 0;
  std::string firstText;
  template <class MakeText>
  void Add(uint32_t number, MakeText&& makeText) {
    if (count++ == 0) {
      first = number;
      firstText = makeText();
    }
  }
  void Add(uint32_t number) {
    Add(number, [] { return std::string(); });
  }
};

}  // namespace

const ContestBand* BandOf(std::string_view band) {
  for (const ContestBand& b : kBands)
    if (band == b.name) return &b;
  return nullptr;
}

uint64_t FrequencyHz(std::string_view text) {
  const std::string_view t = TrimmedView(text);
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

uint32_t TimeKey(const QsoTime& t) {
  if (t.date == 0) return 0;
  const uint32_t y = t.date / 10000, m = t.date / 100 % 100, d = t.date % 100;
  const uint32_t day = ((y - 1991) * 12 + (m - 1)) * 31 + (d - 1) + 1;
  return day * 86400 + uint32_t(t.minute) * 60 + t.second;
}

QsoTime TimeOfKey(uint32_t key) {
  QsoTime t;
  const uint32_t day = key / 86400, second = key % 86400;
  if (day == 0) return t;
  const uint32_t d = (day - 1) % 31 + 1, months = (day - 1) / 31;
  t.date = (1991 + months / 12) * 10000 + (months % 12 + 1) * 100 + d;
  t.minute = uint16_t(second / 60);
  t.second = uint8_t(second % 60);
  return t;
}

ShortText<13> CabrilloCallOf(const uint8_t* record) {
  ShortText<13> out;
  size_t n = 0;
  // A character that is dropped stays past the end, where it is not the
  // text's.
  for (char c : Text(record, data::qso_field::kCall)) {
    out.chars[n] = c;
    n += kCallChars[uint8_t(c)];
  }
  out.size = uint8_t(n);
  return out;
}

Exchange ExchangeOf(const uint8_t* record, std::string_view ownDistrict) {
  using namespace data::qso_field;
  // "59 -IN": the report before the dash, the district after it; a text
  // without a dash is its leading digits and the rest.
  auto split = [](std::string_view text, ShortText<3>& report, ShortText<6>& rest) {
    size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
      dash = 0;
      while (dash < text.size() && (IsDigit(text[dash]) || text[dash] == ' ')) ++dash;
      report = FieldOf<3>(text.substr(0, dash));
      rest = FieldOf<6>(text.substr(dash));
    } else {
      report = FieldOf<3>(text.substr(0, dash));
      rest = FieldOf<6>(text.substr(dash + 1));
    }
  };
  Exchange x;
  split(Text(record, kRstSent), x.rstSent, x.sentDistrict);
  if (x.sentDistrict.size == 0) x.sentDistrict = FieldOf<6>(ownDistrict);
  ShortText<6> unused;
  split(Text(record, kRstRcvd), x.rstRcvd, unused);
  x.rcvdDistrict = FieldOf<6>(Text(record, kDistrict));
  return x;
}

QsoFields QsoFieldsOf(const uint8_t* record, const QsoTime& t, std::string_view ownDistrict) {
  using namespace data::qso_field;
  QsoFields q;
  q.time = t;
  q.band = BandOf(Text(record, kBand));
  if (q.band != nullptr) {
    const uint64_t hz = InBandHz(*q.band, Text(record, kFreq));
    q.khz = hz != 0 ? uint32_t(hz / 1000) : q.band->designatorKhz;
    q.hz = hz != 0 ? hz : uint64_t(q.band->lowKhz) * 1000;
  }
  q.cw = Text(record, kMode) == "CW ";
  q.call = CabrilloCallOf(record);
  q.exchange = ExchangeOf(record, ownDistrict);
  return q;
}

RecordsInOrder::RecordsInOrder(const Submission& sub, kit::RecordFile& log) : sub_(sub), file_(log) {
  if (sub.log.empty() && !sub.order.empty())
    ring_.resize(size_t(std::min<size_t>(3 * kOrderWindow, sub.order.size())) * data::kQsoRecordSize);
}

const uint8_t* RecordsInOrder::At(size_t i) {
  const uint32_t pos = uint32_t(sub_.order[i]);
  if (!sub_.log.empty()) return sub_.log.data() + size_t(pos) * data::kQsoRecordSize;
  // Every record needed from here on lies less than a window from its
  // place in time order, so the ring still holds it: what was read ends
  // less than two windows past i, the ring reaches three back from there.
  const uint32_t n = uint32_t(sub_.order.size());
  const uint32_t ringRecords = uint32_t(ring_.size() / data::kQsoRecordSize);
  while (loaded_ <= pos) {
    const uint32_t count = std::min(kOrderWindow, n - loaded_);
    kit::ReadRecords(file_, loaded_, count, ring_.data() + size_t(loaded_ % ringRecords) * data::kQsoRecordSize,
                     "Lesen aus " + file_.name);
    loaded_ += count;
  }
  return ring_.data() + size_t(pos % ringRecords) * data::kQsoRecordSize;
}

Submission PrepareSubmission() {
  using kit::config::Get;
  using namespace data::qso_field;
  const auto& s = data::Settings;
  Submission sub;
  sub.ownCall = CabrilloCall(AsciiOf(s.OwnCall));
  sub.contestId = ContestIdOf(Get("contest"));
  sub.ownDistrict = FieldOf(s.OwnDistrict, 6);
  sub.clubOperator = TrimBlanks(AsciiOf(s.ClubOperator));
  const double watts = PowerWatts(s.Power);
  if (watts > 0) sub.txPower = AdifNumber(watts);

  // The log, once, in file order, block by block.
  Tally badCall, outOfBand, lateManual, unreadable;
  bool bandSeen[3] = {};
  bool otherBand = false;
  const uint32_t n = data::LogRecordCount();
  kit::RecordFile& file = data::Log.LogFile;
  sub.order.resize(n);
  std::vector<uint8_t> block(size_t(std::min(kOrderWindow, n)) * kSize);

  uint32_t latest = 0;       // the latest readable time so far
  bool haveLatest = false;
  uint32_t lastKey = 0;      // the time the QSO before took
  uint32_t waitingForTime = 0;  // unreadable times at the start, given the first readable one
  for (uint32_t pos = 0; pos < n; ++pos) {
    if (pos % kOrderWindow == 0)
      kit::ReadRecords(file, pos, std::min(kOrderWindow, n - pos), block.data(), "Lesen aus " + file.name);
    const uint8_t* r = block.data() + size_t(pos % kOrderWindow) * kSize;
    const uint32_t number = pos + 1;
    const std::string_view call = Text(r, kCall);
    size_t callEnd = call.size();
    while (callEnd > 0 && call[callEnd - 1] == ' ') --callEnd;
    for (size_t i = 0; i < callEnd; ++i)
      if (!IsCabrilloCallChar(call[i])) {
        badCall.Add(number);
        break;
      }

    const std::string_view bandText = Text(r, kBand), freqText = Text(r, kFreq);
    const ContestBand* band = BandOf(bandText);
    if (band == nullptr) {
      otherBand = true;
      outOfBand.Add(number, [&] { return TrimBlanks(bandText); });
    } else {
      bandSeen[band - kBands] = true;
      const uint64_t hz = FrequencyHz(freqText);
      if (hz != 0 && !IsBandStartMark(*band, hz) && !InBand(*band, hz))
        outOfBand.Add(number, [&] { return TrimBlanks(freqText) + " MHz"; });
    }

    const uint32_t date = DateOf(r);
    const int minute = MinuteOf(Text(r, kTime));
    const std::string_view seconds = Text(r, kSeconds);
    uint32_t key;
    if (date == 0 || minute < 0) {
      // Kept where it stands: it takes the time of the QSO before it.
      unreadable.Add(number, [&] { return TrimBlanks(Text(r, kTime)); });
      if (haveLatest) key = lastKey;
      else key = 0, ++waitingForTime;
    } else {
      const int second = NumberOf(seconds, 2);
      key = TimeKey({date, uint16_t(minute), uint8_t(second >= 0 && second < 60 ? second : 0)});
      // A typed time carries the seconds "00"; one earlier than a QSO
      // before it was most likely typed wrong.
      if (haveLatest && key < latest && seconds == "00")
        lateManual.Add(number, [&] { return TrimBlanks(Text(r, kTime)); });
      if (!haveLatest) {
        for (uint32_t k = 0; k < waitingForTime; ++k) sub.order[k] = uint64_t(key) << 32 | k;
        latest = key;
      }
      if (key > latest) latest = key;
      haveLatest = true;
    }
    lastKey = key;
    sub.order[pos] = uint64_t(key) << 32 | pos;
  }
  SortByTime(sub.order);
  // Most logs stand nearly in time order already: they are written from
  // a window over the log. The others are held whole.
  bool nearOrder = true;
  for (uint32_t i = 0; i < n && nearOrder; ++i) {
    const uint32_t pos = uint32_t(sub.order[i]);
    nearOrder = (pos > i ? pos - i : i - pos) < kOrderWindow;
  }
  if (!nearOrder) {
    sub.log.resize(size_t(n) * kSize);
    for (uint32_t first = 0; first < n; first += kOrderWindow)
      kit::ReadRecords(file, first, std::min(kOrderWindow, n - first), sub.log.data() + size_t(first) * kSize,
                       "Lesen aus " + file.name);
  }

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
