// What the electronic submission (post-processing menu F7) writes, gathered
// and checked in one pass over the log before anything is written: the
// QSOs in time order with the values both files take from them, the
// Cabrillo header, and the problems the operator should see first.
#pragma once
#include <cstdint>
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

// One QSO as both files write it.
struct SubmissionQso {
  uint32_t number = 0;        // QSO number in the log (position + 1)
  uint32_t date = 0;          // yyyymmdd
  uint16_t minute = 0;        // minute of the day
  uint8_t second = 0;
  data::QsoRecord record;  // as stored
};

// The frequency written for a QSO: the record's when it lies inside its
// band, else the band's designator (Cabrillo) or lower edge (ADIF); 0 for
// a band the contest does not have.
uint32_t SubmissionKhz(const data::QsoRecord& r, bool designator);
uint64_t SubmissionHz(const data::QsoRecord& r);

// The report and the district of the sent and of the received exchange,
// ASCII: "59 -IN" gives "59" and "IN".
struct Exchange {
  std::string rstSent, sentDistrict, rstRcvd, rcvdDistrict;
};
Exchange ExchangeOf(const data::QsoRecord& r, std::string_view ownDistrict);

struct Submission {
  std::string ownCall;        // ASCII, Cabrillo characters only
  std::string contestId;      // the contest key, A-Z, 0-9, "-"
  std::string ownDistrict;    // ASCII
  std::string clubOperator;   // ASCII, empty when not set
  std::string txPower;        // ADIF number of watts, empty when not known
  std::vector<std::string> header;    // Cabrillo lines from START-OF-LOG to the last header tag
  std::vector<std::string> problems;  // one German line each, code page 437
  std::vector<SubmissionQso> qsos;    // in time order, ties in file order
};

// Reads the whole log, the settings, the configuration and the score the
// statistics hold now (the caller recounts them first).
Submission PrepareSubmission();

}  // namespace post
