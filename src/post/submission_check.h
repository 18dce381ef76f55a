// What the electronic submission (post-processing menu F7) writes, gathered
// and checked in one pass over the log before anything is written: the
// QSOs in time order with the values both files take from them, the
// Cabrillo header, and the problems the operator should see first.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data/qso_record.h"

namespace post {

// The bands of the contest and the frequencies they cover, in kHz (IARU
// region 1). Cabrillo knows a designator for 80 m and 40 m only.
struct ContestBand {
  const char* name;  // as in the record: "80m", "40m", "30m"
  uint32_t lowKhz, highKhz;
  uint32_t designatorKhz;  // written when the frequency is not known
};
// The band of a record's Band text, nullptr for any other text.
const ContestBand* BandOf(std::string_view band);

// The frequency a record's Freq text gives (MHz, "." or "," as decimal
// mark), in Hz; 0 when it holds no number.
uint64_t FrequencyHz(std::string_view freqText);

// The transmitter power a power text gives in watts (a number, then
// optionally W, kW or mW); negative when it gives no number.
double PowerWatts(std::string_view power);

// Code page 437 text as ASCII: umlauts written out (Ä AE, ö oe, ß ss; in a
// word of capitals SS, before small letters Ae), control characters and
// other non-ASCII bytes dropped.
std::string AsciiOf(std::string_view cp437);

// A call sign as Cabrillo takes it: every character other than A-Z, 0-9
// and "/" dropped (the blanks that pad it included).
std::string CabrilloCall(std::string_view call);

// A QSO's date and time as one number that sorts as they do: 0 while the
// QSO has no readable date, else the day (counted from 1991-01-01 in
// months of 31 days, plus one) times 86 400 plus the second of the day.
// The hundred years the two-digit year can name fit in 32 bits.
struct QsoTime {
  uint32_t date = 0;    // yyyymmdd, 0 for none
  uint16_t minute = 0;  // minute of the day
  uint8_t second = 0;
};
uint32_t TimeKey(const QsoTime& t);
QsoTime TimeOfKey(uint32_t key);

// A short ASCII text of at most N (below 16) characters, built without
// the heap; the bytes past its size are kept so that it can be copied
// in one fixed move.
template <size_t N>
struct ShortText {
  static_assert(N < 16);
  char chars[16] = {};
  uint8_t size = 0;
  std::string_view View() const { return {chars, size}; }
};

// Where a QSO's line is laid out in place: the caller has made room for
// the longest line and kSlack bytes more, so that no byte written looks
// for space and short texts move in fixed pieces of 16 bytes.
struct TextCursor {
  static constexpr size_t kSlack = 32;
  static constexpr char kBlanks[17] = "                ";
  char* p;
  void Put(char c) { *p++ = c; }
  void Put(std::string_view s) {
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
  template <size_t N>
  void Put(const ShortText<N>& s) {
    std::memcpy(p, s.chars, 16);
    p += s.size;
  }
  // s and blanks up to width (at most 16); a longer s is kept whole.
  template <size_t N>
  void Padded(const ShortText<N>& s, size_t width) {
    std::memcpy(p, s.chars, 16);
    std::memcpy(p + s.size, kBlanks, 16);
    p += std::max<size_t>(s.size, width);
  }
  void Padded(std::string_view s, size_t width) {
    Put(s);
    for (size_t i = s.size(); i < width; ++i) *p++ = ' ';
  }
  // Two digits of v (below 100).
  void Two(unsigned v) {
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
    p += 2;
  }
  // v in decimal with at least `width` digits, `fill` before them.
  void Number(uint64_t v, int width, char fill) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = char('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i) *p++ = fill;
    while (n > 0) *p++ = digits[--n];
  }
};

// The call of a stored record as Cabrillo takes it (see CabrilloCall).
ShortText<13> CabrilloCallOf(const uint8_t* record);

// The report and the district of the sent and of the received exchange,
// ASCII letters and digits: "59 -IN" gives "59" and "IN".
struct Exchange {
  ShortText<3> rstSent, rstRcvd;
  ShortText<6> sentDistrict, rcvdDistrict;
};
Exchange ExchangeOf(const uint8_t* record, std::string_view ownDistrict);

// One QSO as both files write it, taken from its stored record once.
struct QsoFields {
  QsoTime time;                       // the time it is sorted and written with
  const ContestBand* band = nullptr;  // nullptr for a band the contest does not have
  // The frequency written: the record's when it lies inside its band,
  // else the band's designator (Cabrillo) or lower edge (ADIF); 0 for a
  // band the contest does not have.
  uint32_t khz = 0;
  uint64_t hz = 0;
  bool cw = false;                    // the mode is "CW " exactly
  ShortText<13> call;                 // CabrilloCallOf
  Exchange exchange;
};
QsoFields QsoFieldsOf(const uint8_t* record, const QsoTime& t, std::string_view ownDistrict);

struct Submission {
  std::string ownCall;        // ASCII, Cabrillo characters only
  std::string contestId;      // the contest key, A-Z, 0-9, "-"
  std::string ownDistrict;    // ASCII
  std::string clubOperator;   // ASCII, empty when not set
  std::string txPower;        // ADIF number of watts, empty when not known
  std::vector<std::string> header;    // Cabrillo lines from START-OF-LOG to the last header tag
  std::vector<std::string> problems;  // one German line each, code page 437
  // The QSOs in time order, ties in file order: each its TimeKey in the
  // upper 32 bits and its position in the log in the lower, so that
  // sorting the numbers sorts the QSOs stably.
  std::vector<uint64_t> order;
  // The log's records as stored, when some QSO stands kOrderWindow or
  // more places away from its place in time order (a log sorted by call,
  // say); empty otherwise, and the writing reads the log again through a
  // window of the records around the one it writes.
  std::vector<uint8_t> log;
  static QsoTime TimeOf(uint64_t entry) { return TimeOfKey(uint32_t(entry >> 32)); }
};
constexpr uint32_t kOrderWindow = 4096;

// The stored records of a submission's QSOs in time order, one after the
// other: from the log held whole, or read again from the log file, in
// pieces of kOrderWindow records, into a ring three windows long.
class RecordsInOrder {
 public:
  RecordsInOrder(const Submission& sub, kit::RecordFile& log);
  // The record of order[i]; i counts up from 0 by one.
  const uint8_t* At(size_t i);

 private:
  const Submission& sub_;
  kit::RecordFile& file_;
  std::vector<uint8_t> ring_;
  uint32_t loaded_ = 0;  // records read so far, from the start of the log
};

// Reads the whole log, the settings, the configuration and the score the
// statistics hold now (the caller recounts them first). A record whose
// date or time cannot be read takes the time of the QSO before it; those
// at the start of the log take the first readable time.
Submission PrepareSubmission();

}  // namespace post
