// The electronic submission of the post-processing menu: a small log
// through F7 with both files checked field by field, the claimed score
// recounted from the records, every warning of the check window, power
// texts, time order, 30 m, duplicates, umlauts, the empty log, Esc and a
// failing write. The Cabrillo file is read back by a strict checker
// written here from the WWROF pages, the ADIF file by the independent
// ADIF reader of the export test; random logs against the plain way of
// working the files out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "contest/stats.h"
#include "data/settings.h"
#include "kit/config.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/files.h"
#include "kit/shared.h"
#include "kit/version.h"
#include "post/post_fixture.h"
#include "post/post_menu.h"
#include "post/adif3.h"
#include "post/submission.h"
#include "post/submission_check.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

// Both names are relative, so the tests look for the files in the working directory, where the log
// NOCALL26.LOG also stands.
const char* const kCbr = "NOCALL26.CBR";
const char* const kAdi = "NOCALL26_ADIF3.adi";

// Gives the lines without their ends. A final CR LF adds no empty line, so "a\r\nb\r\n" gives {a,
// b} and empty text gives no line at all. A line feed without its CR does not split and stays
// inside the line.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      // The unfinished rest is still returned after the failure is noted, so the reader can check
      // its content as well.
      ADD_FAILURE() << "last line without CR LF: " << text.substr(pos);
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Strips blanks only, no tabs or line ends. Text of blanks alone gives "", decided before substr
// is called with a start that does not exist.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// ---------------------------------------------------------------------
// A strict Cabrillo 3.0 reader: what the WWROF pages allow and nothing
// else. Every violation is a test failure naming the line.

struct CabrilloQso {
  int khz = 0;
  std::string mode, date, time, sentCall, sentRst, sentExch, rcvdCall, rcvdRst, rcvdExch;
};

struct CabrilloLog {
  // A multimap because ADDRESS and SOAPBOX may stand several times. Equal keys keep the order in
  // which they were inserted, so All gives the values in file order. QSO lines go to qsos and
  // never in here.
  std::multimap<std::string, std::string> tags;  // header tag -> value
  std::vector<CabrilloQso> qsos;
  // A tag that is absent gives "<missing>", which makes a failed comparison readable instead of
  // looking like an empty value. For a tag that may repeat use All, since find may land on any of
  // the equal entries.
  std::string Tag(const std::string& tag) const {
    auto it = tags.find(tag);
    return it == tags.end() ? "<missing>" : it->second;
  }
  std::vector<std::string> All(const std::string& tag) const {
    std::vector<std::string> out;
    for (auto [it, end] = tags.equal_range(tag); it != end; ++it) out.push_back(it->second);
    return out;
  }
};

// Tags with a closed list of values: ReadCabrillo accepts the tag because it is a key here and
// then checks its value against the set.
const std::map<std::string, std::set<std::string>> kCategoryValues = {
    {"CATEGORY-ASSISTED", {"ASSISTED", "NON-ASSISTED"}},
    {"CATEGORY-BAND", {"ALL", "160M", "80M", "40M", "20M", "15M", "10M", "6M", "4M", "2M", "222", "432", "902",
                       "1.2G", "2.3G", "3.4G", "5.7G", "10G", "24G", "47G", "75G", "122G", "134G", "241G",
                       "LIGHT", "VHF-3-BAND", "VHF-FM-ONLY"}},
    {"CATEGORY-MODE", {"CW", "DIGI", "FM", "RTTY", "SSB", "MIXED"}},
    {"CATEGORY-OPERATOR", {"SINGLE-OP", "MULTI-OP", "CHECKLOG"}},
    {"CATEGORY-POWER", {"HIGH", "LOW", "QRP"}},
    {"CATEGORY-TRANSMITTER", {"ONE", "TWO", "LIMITED", "UNLIMITED", "SWL"}},
};
// Tags accepted by name alone. Of these, ReadCabrillo checks the values of CONTEST, CALLSIGN and
// CLAIMED-SCORE by separate rules; a header line with a tag in neither table is a failure.
const std::set<std::string> kOtherTags = {
    "START-OF-LOG", "END-OF-LOG", "CONTEST", "CALLSIGN", "LOCATION", "CLAIMED-SCORE", "CLUB", "CREATED-BY",
    "EMAIL", "GRID-LOCATOR", "NAME", "ADDRESS", "ADDRESS-CITY", "ADDRESS-STATE-PROVINCE", "ADDRESS-POSTALCODE",
    "ADDRESS-COUNTRY", "OPERATORS", "OFFTIME", "SOAPBOX", "CERTIFICATE", "CATEGORY-STATION", "CATEGORY-TIME",
    "CATEGORY-OVERLAY", "QSO"};
// A second line with one of these tags fails. ADDRESS and SOAPBOX are left out on purpose of the
// check, because the header writes one line per address or text line.
const std::set<std::string> kOnce = {"START-OF-LOG", "END-OF-LOG", "CONTEST", "CALLSIGN", "LOCATION",
                                     "CLAIMED-SCORE", "CLUB", "CREATED-BY", "EMAIL", "NAME", "OPERATORS",
                                     "CATEGORY-OPERATOR", "CATEGORY-BAND", "CATEGORY-MODE", "CATEGORY-POWER",
                                     "CATEGORY-TRANSMITTER"};

// Capital letters and digits pass, plus the characters in `allowed`; lower case and empty text do
// not. With "/" the call OE1XYZ/P passes and OE1-XYZ fails.
bool AllOf(const std::string& s, const char* allowed) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(allowed, c))) return false;
  return true;
}

// The band edges count as inside. A QSO typed as 7.3 MHz must therefore reach the file as the
// designator 7000, since 7300 would be refused here, and 10100 for 30 m passes as the lower edge.
bool KhzFitsBand(int khz) {
  return khz == 3500 || khz == 7000 || (khz >= 3500 && khz <= 3800) || (khz >= 7000 && khz <= 7200) ||
         (khz >= 10100 && khz <= 10150);
}

// The shape and the digits are checked before std::stoi, which would throw on other text. The day
// is only held to 1 to 31 whatever the month, so 2026-02-31 passes.
bool ValidDate(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(uint8_t(d[size_t(i)]))) return false;
  int m = std::stoi(d.substr(5, 2)), day = std::stoi(d.substr(8, 2));
  return m >= 1 && m <= 12 && day >= 1 && day <= 31;
}

// Four digits without a colon: 2359 passes, 2400 and 1260 do not. The digit test comes first so
// that std::stoi cannot throw.
bool ValidTime(const std::string& t) {
  if (t.size() != 4 || !AllOf(t, "") || t.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stoi(t.substr(0, 2)) < 24 && std::stoi(t.substr(2)) < 60;
}

// The QSO line cut by the columns of the template
// "QSO: ***** ** yyyy-mm-dd nnnn ************* nnn ****** ************* nnn ******";
// the same line split at blanks must give the same ten fields.
CabrilloQso ReadQsoLine(const std::string& line) {
  CabrilloQso q;
  SCOPED_TRACE(line);
  EXPECT_LE(line.size(), 79u);
  // Trailing blanks are not written, so a line ending in a two-letter district is 75 characters
  // long. Filling it to 79 (the last field starts at 73 and is 6 wide) lets every cut below stay
  // inside the string.
  std::string l = line + std::string(line.size() < 79 ? 79 - line.size() : 0, ' ');
  for (size_t gap : {4u, 10u, 13u, 24u, 29u, 43u, 47u, 54u, 68u, 72u}) EXPECT_EQ(l[gap], ' ') << "column " << gap + 1;
  auto cut = [&](size_t from, size_t len) { return Trim(l.substr(from, len)); };
  // The checks here are EXPECTs and do not stop the reading, so the number is taken with atoi,
  // which does not throw on text that has just failed the digit test.
  const std::string freq = cut(5, 5);
  EXPECT_TRUE(!freq.empty() && freq.find_first_not_of("0123456789") == std::string::npos) << freq;
  q.khz = freq.empty() ? 0 : std::atoi(freq.c_str());
  q.mode = cut(11, 2);
  q.date = cut(14, 10);
  q.time = cut(25, 4);
  q.sentCall = cut(30, 13);
  q.sentRst = cut(44, 3);
  q.sentExch = cut(48, 6);
  q.rcvdCall = cut(55, 13);
  q.rcvdRst = cut(69, 3);
  q.rcvdExch = cut(73, 6);
  // The cut by columns alone would miss a blank inside a field or an empty one. An empty received
  // district gives nine words against the ten expected, and the comparison fails. Starting at 4
  // skips "QSO:", which the caller has already found.
  std::istringstream split(line.substr(4));
  std::vector<std::string> tokens;
  for (std::string t; split >> t;) tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{freq, q.mode, q.date, q.time, q.sentCall, q.sentRst, q.sentExch,
                                              q.rcvdCall, q.rcvdRst, q.rcvdExch}));
  EXPECT_TRUE(KhzFitsBand(q.khz)) << q.khz;
  EXPECT_TRUE(q.mode == "PH" || q.mode == "CW") << q.mode;
  EXPECT_TRUE(ValidDate(q.date)) << q.date;
  EXPECT_TRUE(ValidTime(q.time)) << q.time;
  for (const std::string* call : {&q.sentCall, &q.rcvdCall}) EXPECT_TRUE(AllOf(*call, "/")) << *call;
  for (const std::string* rst : {&q.sentRst, &q.rcvdRst})
    EXPECT_TRUE(!rst->empty() && rst->find_first_not_of("0123456789") == std::string::npos) << *rst;
  for (const std::string* x : {&q.sentExch, &q.rcvdExch}) EXPECT_TRUE(AllOf(*x, "")) << *x;
  return q;
}

CabrilloLog ReadCabrillo(const std::string& text) {
  CabrilloLog log;
  for (unsigned char c : text) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 32 && c < 127)) << "byte " << int(c);
  const std::vector<std::string> lines = SplitCrLf(text);
  // Leaves before front() and back(), which must not be called on an empty vector.
  if (lines.empty()) {
    ADD_FAILURE() << "empty Cabrillo file";
    return log;
  }
  EXPECT_EQ(lines.front(), "START-OF-LOG: 3.0");
  EXPECT_EQ(lines.back(), "END-OF-LOG:");
  bool inQsos = false;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      ADD_FAILURE() << "line without a tag";
      continue;
    }
    const std::string tag = line.substr(0, colon);
    // The value starts after the colon and one blank. A bare tag such as "END-OF-LOG:" gives an
    // empty value, and the next line fails the case where something other than a blank follows the
    // colon.
    std::string value = line.size() > colon + 1 ? line.substr(colon + 2) : "";
    EXPECT_TRUE(line.size() == colon + 1 || line[colon + 1] == ' ');
    if (tag == "QSO") {
      // QSO lines leave the loop here and so escape the 75-character limit of the header;
      // ReadQsoLine holds them to 79. From now on only END-OF-LOG may follow as another tag.
      inQsos = true;
      log.qsos.push_back(ReadQsoLine(line));
      continue;
    }
    EXPECT_LE(line.size(), 75u);
    EXPECT_FALSE(inQsos && tag != "END-OF-LOG") << "header tag after the QSO lines";
    EXPECT_TRUE(kCategoryValues.count(tag) || kOtherTags.count(tag)) << "unknown tag " << tag;
    if (kOnce.count(tag)) { EXPECT_EQ(log.tags.count(tag), 0u) << tag << " twice"; }
    if (auto it = kCategoryValues.find(tag); it != kCategoryValues.end()) {
      EXPECT_TRUE(it->second.count(value)) << tag << " value " << value;
    }
    if (tag == "CONTEST") { EXPECT_TRUE(AllOf(value, "-") && value.size() <= 32) << value; }
    if (tag == "CALLSIGN") { EXPECT_TRUE(AllOf(value, "/")) << value; }
    if (tag == "CLAIMED-SCORE") { EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << value; }
    log.tags.emplace(tag, value);
  }
  // CATEGORY-POWER and LOCATION are not demanded, because the submission leaves them out when the
  // power text gives no category or the own district is empty.
  for (const char* must : {"CONTEST", "CALLSIGN", "CATEGORY-OPERATOR", "CATEGORY-BAND", "CATEGORY-MODE",
                           "CATEGORY-TRANSMITTER", "CLAIMED-SCORE", "CREATED-BY"})
    EXPECT_EQ(log.tags.count(must), 1u) << must;
  // Date and time have fixed widths, so comparing the joined text compares the times. Equal
  // minutes pass: the seconds are not in a Cabrillo line, so the order within a minute cannot be
  // seen here.
  for (size_t i = 1; i < log.qsos.size(); ++i)
    EXPECT_LE(log.qsos[i - 1].date + log.qsos[i - 1].time, log.qsos[i].date + log.qsos[i].time)
        << "QSO line " << i + 1 << " before the one above it";
  for (const CabrilloQso& q : log.qsos) EXPECT_EQ(q.sentCall, log.Tag("CALLSIGN"));
  return log;
}

// ---------------------------------------------------------------------
// The clean ADIF file through the independent reader, its values
// checked against the ADIF data types.

bool ReaderAvailable(std::string& why) {
  // Asks the shell, which returns a status other than zero when there is no node. When either
  // check fails, `why` holds the text the test gives as its reason for skipping.
  if (std::system("node --version >/dev/null 2>&1") != 0) {
    why = "node is missing: the ADIF 3 file is not checked by an independent reader";
    return false;
  }
  if (!Exists(std::string(QUARNO_SOURCE_DIR) + "/tests/post/adif_reader/node_modules/adif-parser-ts")) {
    why = "adif-parser-ts is not installed (tools/install-deps installs it)";
    return false;
  }
  return true;
}

// Returns what the script prints. When the process cannot be started the result is "", from which
// JsonObjects makes no objects, so the caller's count check fails. An exit status other than zero
// fails here together with the output.
std::string ReadWithReader(const std::string& file) {
  std::string cmd = "node " + std::string(QUARNO_SOURCE_DIR) + "/tests/post/adif_reader/read.js " + file;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  std::string json;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) json.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << json;
  return json;
}

// The reader prints flat JSON objects of strings: {"k":"v",...}. The
// header and each record as maps, in order.
std::vector<std::map<std::string, std::string>> JsonObjects(const std::string& json) {
  std::vector<std::map<std::string, std::string>> out;
  size_t pos = json.find("\"header\":{");
  if (pos == std::string::npos) return out;
  // The text `"header":` is nine characters long, so pos now stands on the opening brace of the
  // header object and the loop takes the header as the first object.
  pos += 9;
  while (pos < json.size()) {
    // Skips whatever stands between two objects, such as commas and the brackets of the record
    // list.
    if (json[pos] != '{') {
      ++pos;
      continue;
    }
    std::map<std::string, std::string> obj;
    ++pos;
    while (pos < json.size() && json[pos] != '}') {
      // Reads one quoted string and leaves pos just behind its closing quote, where the caller
      // expects the colon, comma or brace. Escapes are not decoded: a quote inside a value would
      // end it.
      auto str = [&] {
        EXPECT_EQ(json[pos], '"');
        size_t end = json.find('"', pos + 1);
        std::string s = json.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        return s;
      };
      std::string k = str();
      ++pos;  // ':'
      std::string v = str();
      obj[k] = v;
      if (json[pos] == ',') ++pos;
    }
    out.push_back(obj);
    ++pos;
  }
  return out;
}

// Digits with at most one decimal point. 7 and 3.65 pass; a comma, a second point, a sign, a lone
// point or empty text do not.
bool AdifNumber(const std::string& v) {
  size_t dot = v.find('.');
  if (v.empty() || v == ".") return false;
  for (size_t i = 0; i < v.size(); ++i)
    if (i != dot && !std::isdigit(uint8_t(v[i]))) return false;
  return true;
}

// The type of each field the file may hold, as the ADIF 3.1.4 tables give it.
void CheckAdifTypes(const std::map<std::string, std::string>& rec) {
  // The names are in lower case because that is how the reader gives them, while the file has them
  // in capitals. A field outside this set is a failure.
  static const std::set<std::string> kKnown = {"call",       "qso_date",   "time_on",    "band",
                                               "freq",       "mode",       "rst_sent",   "rst_rcvd",
                                               "stx_string", "srx_string", "contest_id", "station_callsign",
                                               "operator",   "tx_pwr"};
  for (const auto& [k, v] : rec) {
    SCOPED_TRACE(k + "=" + v);
    EXPECT_TRUE(kKnown.count(k));
    for (unsigned char c : v) EXPECT_TRUE(c >= 32 && c < 127);
    if (k == "qso_date") {
      // Comparing as text is right here because both sides are eight digits, which the tests
      // before it have made sure of.
      EXPECT_TRUE(v.size() == 8 && v.find_first_not_of("0123456789") == std::string::npos && v >= "19300101");
      EXPECT_TRUE(ValidDate(v.substr(0, 4) + "-" + v.substr(4, 2) + "-" + v.substr(6, 2)));
    }
    if (k == "time_on") {
      EXPECT_TRUE(v.size() == 6 && v.find_first_not_of("0123456789") == std::string::npos);
      EXPECT_TRUE(ValidTime(v.substr(0, 4)) && std::stoi(v.substr(4)) < 60);
    }
    if (k == "freq" || k == "tx_pwr") { EXPECT_TRUE(AdifNumber(v)); }
    if (k == "band") { EXPECT_TRUE(v == "80m" || v == "40m" || v == "30m"); }
    if (k == "mode") { EXPECT_TRUE(v == "SSB" || v == "CW"); }
  }
  for (const char* must : {"call", "qso_date", "time_on", "band", "freq", "mode"}) EXPECT_TRUE(rec.count(must)) << must;
}

// ---------------------------------------------------------------------

// A record as the tests build it: SSB gives "59 -IN" sent, CW "599-IN".
QsoRecord Qso(const std::string& call, const std::string& district, const std::string& band,
              const std::string& mode, const std::string& time, const std::string& seconds,
              const std::string& freq) {
  // The mode is compared in its padded form: "CW" without the blank would get the SSB report. An
  // empty `freq` keeps the frequency MakeQso has set.
  QsoRecord r = MakeQso(call, district, band, mode, time);
  r.Seconds.Set(seconds);
  if (!freq.empty()) r.Freq.Set(freq);
  r.RstSent.Set(mode == "CW " ? "599-IN" : "59 -IN");
  return r;
}

// The score as the contest rules give it, read from the records and the
// district list itself: each district once per band on 80 m and 40 m,
// each federal state once per band, twice; duplicates are no QSO.
int ScoreOf(const std::vector<QsoRecord>& log) {
  // Maps each district code to the number of its federal state, read from the district file in the
  // working directory; the rest of each line is ignored. Nothing is taken from the program's own
  // scoring, so the result can contradict it.
  std::map<std::string, int> stateOf;
  std::ifstream in("BEZIRKE.DAT");
  for (std::string code, state, rest; in >> code >> state && std::getline(in, rest);) stateOf[code] = std::stoi(state);
  std::set<std::string> districts, states;
  int valid = 0;
  for (const QsoRecord& r : log) {
    if (r.Dupe) continue;
    ++valid;
    const std::string band = r.Band.Str();
    auto it = stateOf.find(r.District.Str());
    // The QSO has already been counted as valid, so one on 30 m or with an unknown district still
    // adds to the QSO count but brings no multiplier.
    if (it == stateOf.end() || band == "30m") continue;
    // The band is part of the key: a district worked on 80 m and on 40 m gives "80mAM" and "40mAM"
    // and counts twice.
    districts.insert(band + it->first);
    states.insert(band + std::to_string(it->second));
  }
  return valid * (int(districts.size()) + 2 * int(states.size()));
}

class SubmissionTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    Station();
  }
  // A station with every value the header takes and no problem.
  static void Station() {
    // Can be called again at any time to undo what a test has changed in these settings. The empty
    // second info line stands between two filled ones to show that it gives no SOAPBOX line.
    auto& s = data::Settings;
    s.OwnCall = "OE1XYZ";
    s.OwnDistrict = "IN";
    s.Power = "100 W";
    s.OpName = kit::Utf8ToCp437("Jürgen Groß");
    s.OpStreet = kit::Utf8ToCp437("HAUPTSTRAßE 5");
    s.OpTown = "1010 Wien";
    s.InfoLines[0] = kit::Utf8ToCp437("Erster Contest mit neuer Antenne");
    s.InfoLines[1] = "";
    s.InfoLines[2] = "Gutes Wetter";
    s.Radio = "IC-7300";
    s.Antenna = "Dipol";
    s.ScoringClass = 3;
    Configure({{"email", "oe1xyz@example.org"}, {"club", "ADL 101"}, {"contest", "OE-BEZIRKE"}});
  }
  // Puts a fresh set of keys in force instead of adding to the old one. A key not named is
  // therefore no longer set: Configure({}) is how a test gets a station without an e-mail address.
  static void Configure(const std::vector<std::pair<std::string, std::string>>& keys) {
    kit::config::Values v;
    for (const auto& [k, value] : keys) v.Set(k, value, "test");
    kit::config::SetEffective(v);
  }
  // F7 in the post-processing menu with Enter (or Esc) in the check
  // window; the check window's and the result window's screens.
  void RunF7(bool enter = true) {
    // The whole key script is queued first and runs inside RunScreen. Each Then takes the screen
    // after the keys before it and before the next key, so checkScreen_ shows the check window
    // still open. The blank leaves the result window and the last Esc the menu; a key left over
    // means that a window did not appear.
    hl::TypeScan(kit::key::kF7);
    hl::Then([&] { checkScreen_ = hl::ScreenUtf8(); });
    hl::TypeKey(enter ? 13 : 27);
    if (enter) {
      hl::Then([&] { resultScreen_ = hl::ScreenUtf8(); });
      hl::TypeKey(' ');
    }
    hl::TypeKey(kit::key::kEsc);
    RunResult r = RunScreen(post::PostProcessingMenu);
    EXPECT_FALSE(r.scriptEnded || r.runtimeError);
    EXPECT_EQ(hl::KeysLeft(), 0);
  }
  // Only prepares and writes no file. The log is closed again so that the table tests can call
  // this once for each case, and the texts are turned into UTF-8 to compare with the literals in
  // this source.
  static std::vector<std::string> ProblemsOf(const std::vector<QsoRecord>& log) {
    OpenTestLog(data::Log.LogFileName, log);
    std::vector<std::string> out;
    for (const std::string& p : post::PrepareSubmission().problems) out.push_back(kit::Cp437ToUtf8(p));
    kit::CloseRecordFile(data::Log.LogFile);
    return out;
  }
  std::string checkScreen_, resultScreen_;
};

TEST_F(SubmissionTest, SmallLogGivesBothFilesFieldByField) {
  // Same call, district and band as the first record, marked as a duplicate: it must appear in
  // both files but not in the score.
  QsoRecord dupe = Qso("OE3ABC", "AM", "80m", "SSB", "12:20", "05", "3.5 ");
  dupe.Dupe = true;
  const std::vector<QsoRecord> log = {
      Qso("OE3ABC", "AM", "80m", "SSB", "12:00", "30", "3.65"),
      Qso("OE5KLM", "LI", "40m", "CW ", "12:10", "10", "7.0 "),
      Qso("OE1AAA", "WI", "80m", "CW ", "12:15", "00", "3,5123"),
      dupe,
      Qso("OE9ZZZ", "KL", "30m", "CW ", "12:30", "45", "10.125"),
      Qso("OE2BBB", "SA", "40m", "SSB", "12:40", "59", "7.077"),
  };
  OpenLog(log);
  RunF7();

  // The claimed score is the one the rules give for these records.
  const int score = ScoreOf(log);
  // Six records less the duplicate leave five QSOs. AM and WI on 80 m and LI and SA on 40 m are
  // four districts in four states, KL on 30 m gives nothing: 5 * (4 + 8) = 60.
  EXPECT_EQ(score, 5 * (4 + 2 * 4));
  EXPECT_EQ(contest::Stats.Score, score);

  const CabrilloLog cbr = ReadCabrillo(ReadFile(kCbr));
  EXPECT_EQ(cbr.Tag("CONTEST"), "OE-BEZIRKE");
  EXPECT_EQ(cbr.Tag("CALLSIGN"), "OE1XYZ");
  EXPECT_EQ(cbr.Tag("LOCATION"), "IN");
  EXPECT_EQ(cbr.Tag("CATEGORY-OPERATOR"), "SINGLE-OP");
  EXPECT_EQ(cbr.Tag("CATEGORY-BAND"), "ALL");
  EXPECT_EQ(cbr.Tag("CATEGORY-MODE"), "MIXED");
  EXPECT_EQ(cbr.Tag("CATEGORY-POWER"), "LOW");
  EXPECT_EQ(cbr.Tag("CATEGORY-TRANSMITTER"), "ONE");
  EXPECT_EQ(cbr.Tag("CLAIMED-SCORE"), std::to_string(score));
  EXPECT_EQ(cbr.Tag("CLUB"), "ADL 101");
  // No club operator is set, so the tag is missing altogether and does not stand there empty.
  EXPECT_EQ(cbr.tags.count("OPERATORS"), 0u);
  EXPECT_EQ(cbr.Tag("NAME"), "Juergen Gross");
  // The ß follows the case of its word: "Groß" gives "Gross", while "HAUPTSTRAßE" gives
  // "HAUPTSTRASSE".
  EXPECT_EQ(cbr.All("ADDRESS"), (std::vector<std::string>{"HAUPTSTRASSE 5", "1010 Wien"}));
  EXPECT_EQ(cbr.Tag("EMAIL"), "oe1xyz@example.org");
  EXPECT_EQ(cbr.Tag("CREATED-BY"), std::string("quarno ") + kit::VersionText);
  EXPECT_EQ(cbr.All("SOAPBOX"), (std::vector<std::string>{"Erster Contest mit neuer Antenne", "Gutes Wetter",
                                                           "Station: IC-7300, 100 W", "Antenne: Dipol"}));

  struct Want {
    int khz;
    const char *mo, *time, *call, *sentRst, *rcvdRst, *rcvdExch;
  };
  // The kHz are whole and the rest is cut off: "3,5123", with a comma, is 3512300 Hz and gives
  // 3512. The duplicate typed as "3.5 " gives 3500.
  const Want want[] = {
      {3650, "PH", "1200", "OE3ABC", "59", "59", "AM"},  {7000, "CW", "1210", "OE5KLM", "599", "599", "LI"},
      {3512, "CW", "1215", "OE1AAA", "599", "599", "WI"}, {3500, "PH", "1220", "OE3ABC", "59", "59", "AM"},
      {10125, "CW", "1230", "OE9ZZZ", "599", "599", "KL"}, {7077, "PH", "1240", "OE2BBB", "59", "59", "SA"},
  };
  // An ASSERT, because the loop takes cbr.qsos by the index of `want` and would run past the end
  // of a shorter list.
  ASSERT_EQ(cbr.qsos.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const CabrilloQso& q = cbr.qsos[i];
    EXPECT_EQ(q.khz, want[i].khz);
    EXPECT_EQ(q.mode, want[i].mo);
    EXPECT_EQ(q.date, "2026-03-14");
    EXPECT_EQ(q.time, want[i].time);
    EXPECT_EQ(q.sentRst, want[i].sentRst);
    EXPECT_EQ(q.sentExch, "IN");
    EXPECT_EQ(q.rcvdCall, want[i].call);
    EXPECT_EQ(q.rcvdRst, want[i].rcvdRst);
    EXPECT_EQ(q.rcvdExch, want[i].rcvdExch);
  }
  // One line of the file byte for byte: the columns of the template.
  EXPECT_NE(ReadFile(kCbr).find("\r\nQSO:  3650 PH 2026-03-14 1200 OE1XYZ        59  IN     OE3ABC        59  AM\r\n"),
            std::string::npos);

  // The ADIF file: header, then the same QSOs with their seconds.
  const std::string adif = ReadFile(kAdi);
  for (unsigned char c : adif) ASSERT_TRUE(c == '\r' || c == '\n' || (c >= 32 && c < 127));
  EXPECT_NE(adif.find("<ADIF_VER:5>3.1.4"), std::string::npos);
  EXPECT_NE(adif.find("<PROGRAMID:6>quarno"), std::string::npos);
  // The 4 is the length of the version text. A version of another length needs another number
  // here.
  EXPECT_NE(adif.find(std::string("<PROGRAMVERSION:4>") + kit::VersionText), std::string::npos);
  // The number after each colon counts the characters of the value, without the blank that follows
  // it. This record pins the order of the fields and the report without the blank of "59 ".
  EXPECT_NE(adif.find("<EOH>\r\n<CALL:6>OE3ABC <QSO_DATE:8>20260314 <TIME_ON:6>120030 <BAND:3>80m <FREQ:4>3.65 "
                      "<MODE:3>SSB <RST_SENT:2>59 <RST_RCVD:2>59 <STX_STRING:2>IN <SRX_STRING:2>AM "
                      "<CONTEST_ID:10>OE-BEZIRKE <STATION_CALLSIGN:6>OE1XYZ <TX_PWR:3>100 <EOR>\r\n"),
            std::string::npos)
      << adif;

  // The files are named in the result window; the check window showed the
  // header as written and no problem.
  EXPECT_NE(resultScreen_.find("Filename im Cabrillo-Format: NOCALL26.CBR"), std::string::npos) << resultScreen_;
  EXPECT_NE(resultScreen_.find("Filename im ADIF-3-Format  : NOCALL26_ADIF3.adi"), std::string::npos);
  EXPECT_NE(checkScreen_.find("Keine Probleme gefunden."), std::string::npos) << checkScreen_;
  EXPECT_NE(checkScreen_.find("CLAIMED-SCORE: " + std::to_string(score)), std::string::npos) << checkScreen_;
  EXPECT_NE(checkScreen_.find("Kopf von NOCALL26.CBR:"), std::string::npos) << checkScreen_;
  EXPECT_EQ(ReadLog("NOCALL26.LOG")[3].Dupe, true);  // the log itself keeps its marks

  std::string why;
  // Placed after all checks that need no reader, so on a machine without node those have still run
  // and only the reading by the other parser is skipped.
  if (!ReaderAvailable(why)) GTEST_SKIP() << why;
  const auto objects = JsonObjects(ReadWithReader(kAdi));
  ASSERT_EQ(objects.size(), 1 + std::size(want));
  const auto& header = objects[0];
  EXPECT_EQ(header.at("adif_ver"), "3.1.4");
  EXPECT_EQ(header.at("programid"), "quarno");
  EXPECT_EQ(header.at("programversion"), kit::VersionText);
  // The value depends on when the test runs, so only its form is checked: eight digits of date, a
  // blank and six of time make 15. The size is asserted first because the cuts below need it.
  const std::string stamp = header.at("created_timestamp");
  ASSERT_EQ(stamp.size(), 15u);
  EXPECT_TRUE(ValidDate(stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2))) << stamp;
  EXPECT_EQ(stamp[8], ' ');
  EXPECT_TRUE(ValidTime(stamp.substr(9, 4))) << stamp;
  const char* seconds[] = {"30", "10", "00", "05", "45", "59"};
  const char* bands[] = {"80m", "40m", "80m", "80m", "30m", "40m"};
  // Unlike the Cabrillo kHz these keep every digit down to the Hz and drop only closing zeros:
  // "3,5123" stays 3.5123 and "7.0 " becomes 7.
  const char* mhz[] = {"3.65", "7", "3.5123", "3.5", "10.125", "7.077"};
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const auto& rec = objects[i + 1];
    CheckAdifTypes(rec);
    // The whole record is compared, so a field too many fails just as a missing one does; an
    // OPERATOR field would be noticed here.
    const std::map<std::string, std::string> expected = {
        {"call", want[i].call},
        {"qso_date", "20260314"},
        {"time_on", std::string(want[i].time) + seconds[i]},
        {"band", bands[i]},
        {"freq", mhz[i]},
        {"mode", std::string(want[i].mo) == "PH" ? "SSB" : "CW"},
        {"rst_sent", want[i].sentRst},
        {"rst_rcvd", want[i].rcvdRst},
        {"stx_string", "IN"},
        {"srx_string", want[i].rcvdExch},
        {"contest_id", "OE-BEZIRKE"},
        {"station_callsign", "OE1XYZ"},
        {"tx_pwr", "100"},
    };
    EXPECT_EQ(rec, expected);
  }
}

TEST_F(SubmissionTest, EveryWarningOfTheCheckWindow) {
  const QsoRecord clean = Qso("OE3ABC", "AM", "80m", "SSB", "12:00", "30", "3.65");
  // Each case makes one change to a log and station without problems and must give exactly that
  // one message, which also shows that the change sets off no second warning.
  const struct Case {
    const char* what;
    std::function<void(std::vector<QsoRecord>&)> change;
    const char* problem;  // empty: none
  } cases[] = {
      {"clean", [](auto&) {}, ""},
      {"no own call", [](auto&) { data::Settings.OwnCall = "NOCALL"; },
       "Kein eigenes Rufzeichen eingetragen (Hauptmenü F2)"},
      {"empty own call", [](auto&) { data::Settings.OwnCall = ""; },
       "Kein eigenes Rufzeichen eingetragen (Hauptmenü F2)"},
      {"own call with a dash", [](auto&) { data::Settings.OwnCall = "OE1-XYZ"; },
       "Eigenes Rufzeichen mit Zeichen außer A-Z, 0-9 und /: OE1-XYZ"},
      {"no own district", [](auto&) { data::Settings.OwnDistrict = ""; },
       "Kein eigener Bezirkskenner eingetragen (Einstellungen F4)"},
      {"no power", [](auto&) { data::Settings.Power = ""; },
       "Keine Leistung eingetragen: CATEGORY-POWER fehlt (Deckblatt-Daten F9)"},
      {"power without a number", [](auto&) { data::Settings.Power = "viel"; },
       "Leistung \"viel\" ohne Kategorie: CATEGORY-POWER fehlt"},
      {"no e-mail", [](auto&) { Configure({}); }, "Keine E-Mail-Adresse (Schlüssel email in quarno.conf)"},
      {"QSO call with a dash",
       [](auto& log) {
         log[1].Call.Set("OE3-XY       ");
       },
       "1 QSO mit Zeichen außer A-Z, 0-9, / im Rufzeichen (erstes: Nr. 2)"},
      {"QSO above the 80 m band",
       [](auto& log) {
         // Two records are out of band, but the message names only the number and the frequency of
         // the first and counts both, with the plural "QSOs".
         log[1].Freq.Set("3.85");
         log[2].Freq.Set("3.9");
       },
       "2 QSOs außerhalb der Contest-Bänder (erstes: Nr. 2, 3.85 MHz)"},
      {"QSO on a band the contest has not", [](auto& log) { log[2].Band.Set("20m"); },
       "1 QSO außerhalb der Contest-Bänder (erstes: Nr. 3, 20m)"},
      {"typed time before the QSO above it",
       [](auto& log) {
         // Seconds of "00" are what marks a time as typed by hand. With the "30" of the other
         // records the same step back would not be reported.
         log[2].Time.Set("11:58");
         log[2].Seconds.Set("00");
       },
       "1 QSO mit Handzeit außer der Reihe (erstes: Nr. 3, 11:58)"},
      {"time that is no time", [](auto& log) { log[2].Time.Set("25:00"); },
       "1 QSO mit unlesbarer Zeit (erstes: Nr. 3, \"25:00\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes back the settings the case before has changed, before this case makes its own change.
    Station();
    std::vector<QsoRecord> log = {clean, clean, clean};
    log[1].Time.Set("12:01");
    log[2].Time.Set("12:02");
    c.change(log);
    const std::vector<std::string> problems = ProblemsOf(log);
    // The message with problems.front() is evaluated only when the expectation fails, and then the
    // list has at least one element.
    if (std::string(c.problem).empty())
      EXPECT_TRUE(problems.empty()) << problems.front();
    else
      EXPECT_EQ(problems, std::vector<std::string>{c.problem});
  }
  // The band-start texts the entry screen stores without a frequency are
  // no warning, on every band.
  std::vector<QsoRecord> marks = {Qso("OE3ABC", "AM", "80m", "SSB", "12:00", "00", "3.5 "),
                                  Qso("OE3ABD", "AM", "40m", "SSB", "12:01", "00", "7.0 "),
                                  Qso("OE3ABE", "AM", "30m", "SSB", "12:02", "00", "10.")};
  // "3.5 " and "7.0 " lie on the band edges, but "10." reads as 10 MHz, below the 10100 kHz where
  // the band begins, and passes only as a band-start text.
  EXPECT_EQ(ProblemsOf(marks), std::vector<std::string>{});

  // All at once in the window, which still writes on Enter.
  data::Settings.OwnCall = "NOCALL";
  data::Settings.OwnDistrict = "";
  data::Settings.Power = "viel";
  Configure({});
  // The second record carries three faults at once: a dash in the call, 7.3 MHz on 40 m and a
  // typed 11:00 after 12:00:30. The station brings the other four lines looked for below.
  std::vector<QsoRecord> log = {clean, clean};
  log[1].Call.Set("OE3-XY");
  log[1].Freq.Set("7.3");
  log[1].Band.Set("40m");
  log[1].Time.Set("11:00");
  log[1].Seconds.Set("00");
  OpenLog(log);
  RunF7();
  for (const char* line : {"Bitte prüfen (die Dateien werden trotzdem geschrieben):",
                           "Kein eigenes Rufzeichen eingetragen", "Kein eigener Bezirkskenner",
                           "Leistung \"viel\" ohne Kategorie", "Keine E-Mail-Adresse",
                           "1 QSO mit Zeichen außer A-Z", "1 QSO außerhalb der Contest-Bänder (erstes: Nr. 2, 7.3 MHz)",
                           "1 QSO mit Handzeit außer der Reihe (erstes: Nr. 2, 11:00)"})
    EXPECT_NE(checkScreen_.find(line), std::string::npos) << line << "\n" << checkScreen_;
  const std::string cbr = ReadFile(kCbr);
  // The dash is dropped from the call and the frequency falls back to the designator 7000. The
  // sent district is still IN although the setting is empty, because it comes from the record's
  // own "59 -IN".
  EXPECT_NE(cbr.find("QSO:  7000 PH 2026-03-14 1100 NOCALL        59  IN     OE3XY"), std::string::npos) << cbr;
  EXPECT_EQ(cbr.find("CATEGORY-POWER"), std::string::npos);
  EXPECT_EQ(cbr.find("LOCATION"), std::string::npos);
}

TEST_F(SubmissionTest, PowerTextsGiveCategoryAndAdifPower) {
  const struct {
    const char* power;
    const char* category;  // empty: the tag is left out
    const char* txPwr;     // empty: the field is left out
    bool warned;
  } cases[] = {
      {"100 W", "LOW", "100", false}, {"5W", "QRP", "5", false},  {"1 kW", "HIGH", "1000", false},
      {"", "", "", true},             {"viel", "", "", true},     {"0,5 W", "QRP", "0.5", false},
      {"101 W", "HIGH", "101", false},
  };
  // The table stands on the limits: 5 W is still QRP, 100 W still LOW and 101 W already HIGH. The
  // text may have a comma or the unit kW, while txPower is in plain watts: "1 kW" gives 1000 and
  // "0,5 W" gives 0.5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.power);
    data::Settings.Power = c.power;
    OpenLog({Qso("OE3ABC", "AM", "80m", "SSB", "12:00", "30", "3.65")});
    post::Submission sub = post::PrepareSubmission();
    kit::CloseRecordFile(data::Log.LogFile);
    std::string categoryLine;
    for (const auto& h : sub.header)
      if (h.rfind("CATEGORY-POWER:", 0) == 0) categoryLine = h;
    // An empty category in the table means that no CATEGORY-POWER line may be found; categoryLine
    // then stays "".
    EXPECT_EQ(categoryLine, *c.category ? std::string("CATEGORY-POWER: ") + c.category : "");
    EXPECT_EQ(sub.txPower, c.txPwr);
    EXPECT_EQ(sub.problems.size(), c.warned ? 1u : 0u);
  }
  // The configured category wins over the derived one and silences the
  // warning; the ADIF power still comes from the text.
  Configure({{"email", "a@b.c"}, {"category-power", "HIGH"}});
  data::Settings.Power = "viel";
  OpenLog({});
  post::Submission sub = post::PrepareSubmission();
  EXPECT_NE(std::find(sub.header.begin(), sub.header.end(), "CATEGORY-POWER: HIGH"), sub.header.end());
  EXPECT_TRUE(sub.problems.empty());
  EXPECT_EQ(sub.txPower, "");
}

TEST_F(SubmissionTest, QsoLinesInTimeOrderWithTypedTimesAndTies) {
  // File order: two clock times, a typed time between them, two QSOs in
  // the same second (kept in file order), a date after midnight.
  QsoRecord nextDay = Qso("OE3DDD", "KR", "80m", "SSB", "00:05", "00", "3.6");
  // The new day makes 00:05 later than 23:10. With the old date the QSO would sort to the front.
  nextDay.Day.Set("15");
  const std::vector<QsoRecord> log = {
      Qso("OE3AAA", "AM", "80m", "SSB", "23:00", "30", "3.6"), Qso("OE3BBB", "BA", "80m", "SSB", "23:10", "10", "3.6"),
      Qso("OE3CCC", "BR", "80m", "SSB", "23:05", "00", "3.6"), Qso("OE3EEE", "GN", "80m", "SSB", "23:10", "10", "3.6"),
      nextDay,
  };
  OpenLog(log);
  RunF7();
  const CabrilloLog cbr = ReadCabrillo(ReadFile(kCbr));
  std::vector<std::string> order;
  for (const auto& q : cbr.qsos) order.push_back(q.date + " " + q.time + " " + q.rcvdCall);
  // OE3CCC moves between the first two clock times. OE3BBB and OE3EEE share 23:10:10 and stay as
  // they stand in the file.
  EXPECT_EQ(order, (std::vector<std::string>{"2026-03-14 2300 OE3AAA", "2026-03-14 2305 OE3CCC",
                                             "2026-03-14 2310 OE3BBB", "2026-03-14 2310 OE3EEE",
                                             "2026-03-15 0005 OE3DDD"}));
  EXPECT_EQ(cbr.Tag("CATEGORY-BAND"), "80M");
  // Only the third QSO is reported. The one at 00:05 also has seconds of "00", but its date is a
  // day later, so it does not lie behind the latest time before it.
  EXPECT_NE(checkScreen_.find("1 QSO mit Handzeit außer der Reihe (erstes: Nr. 3, 23:05)"), std::string::npos)
      << checkScreen_;
  const std::string adif = ReadFile(kAdi);
  EXPECT_LT(adif.find("<CALL:6>OE3CCC"), adif.find("<CALL:6>OE3BBB"));
  EXPECT_LT(adif.find("<CALL:6>OE3BBB"), adif.find("<CALL:6>OE3EEE"));
  EXPECT_NE(adif.find("<CALL:6>OE3DDD <QSO_DATE:8>20260315 <TIME_ON:6>000500 "), std::string::npos);
}

TEST_F(SubmissionTest, ThirtyMetresDuplicateAndUmlautCall) {
  QsoRecord dupe = Qso("OE9ZZZ", "KL", "30m", "CW ", "12:01", "00", "10.");
  dupe.Dupe = true;
  // Built with a plain call first; the call with the umlaut is then set as CP437 bytes, the form
  // in which a record holds it.
  QsoRecord umlaut = Qso("OE1ABC", "IN", "40m", "SSB", "12:02", "00", "7.1");
  umlaut.Call.Set(kit::Utf8ToCp437("OE1ÄBC       "));
  data::Settings.ClubOperator = "OE1QQQ";
  OpenLog({Qso("OE9ZZZ", "KL", "30m", "CW ", "12:00", "00", "10."), dupe, umlaut});
  RunF7();
  const CabrilloLog cbr = ReadCabrillo(ReadFile(kCbr));
  ASSERT_EQ(cbr.qsos.size(), 3u);
  // 30 m has no designator: the band's edge in kHz.
  EXPECT_EQ(cbr.qsos[0].khz, 10100);
  EXPECT_EQ(cbr.qsos[1].khz, 10100);
  EXPECT_EQ(cbr.qsos[1].rcvdCall, "OE9ZZZ");  // the duplicate is an ordinary line
  // In a call the umlaut is dropped and not spelled out as it is in names: "OE1ÄBC" gives OE1BC,
  // not OE1AEBC.
  EXPECT_EQ(cbr.qsos[2].rcvdCall, "OE1BC");
  EXPECT_EQ(cbr.Tag("OPERATORS"), "OE1QQQ");
  // The duplicate is no QSO, which leaves two; one district and one state counted twice make
  // three, so the claim is 6.
  EXPECT_EQ(cbr.Tag("CLAIMED-SCORE"), std::to_string(2 * (1 + 2 * 1)));  // IN on 40 m; 30 m gives nothing
  EXPECT_NE(checkScreen_.find("1 QSO mit Zeichen außer A-Z, 0-9, / im Rufzeichen (erstes: Nr. 3)"), std::string::npos)
      << checkScreen_;
  const std::string adif = ReadFile(kAdi);
  // "10." is below the band, so the field gets the lower band edge as 10.1 rather than the 10 that
  // was typed.
  EXPECT_NE(adif.find("<CALL:6>OE9ZZZ <QSO_DATE:8>20260314 <TIME_ON:6>120000 <BAND:3>30m <FREQ:4>10.1 <MODE:2>CW "),
            std::string::npos)
      << adif;
  EXPECT_NE(adif.find("<CALL:5>OE1BC "), std::string::npos);
  EXPECT_NE(adif.find("<OPERATOR:6>OE1QQQ "), std::string::npos);
  for (unsigned char c : adif) ASSERT_LT(c, 127);
}

TEST_F(SubmissionTest, EmptyLogGivesHeaderAndEndOnly) {
  OpenLog({});
  RunF7();
  const CabrilloLog cbr = ReadCabrillo(ReadFile(kCbr));
  EXPECT_TRUE(cbr.qsos.empty());
  EXPECT_EQ(cbr.Tag("CLAIMED-SCORE"), "0");
  EXPECT_EQ(cbr.Tag("CATEGORY-BAND"), "ALL");
  const std::string adif = ReadFile(kAdi);
  // The text "<EOH>\r\n" is seven bytes long, so the file must end with the header.
  EXPECT_EQ(adif.substr(adif.size() - 7), "<EOH>\r\n");
  EXPECT_EQ(adif.find("<EOR>"), std::string::npos);
}

TEST_F(SubmissionTest, HeaderIsAsciiWithinSeventyFiveAndTheContestKeyIsChecked) {
  data::Settings.InfoLines[0] = kit::Utf8ToCp437("Ärger über Störungen ½ ") + std::string(60, 'x');
  data::Settings.OpName = kit::Utf8ToCp437("Renée Ölz");
  Configure({{"email", "a@b.c"}, {"category-operator", "MULTI-OP"}});
  OpenLog({});
  post::Submission sub = post::PrepareSubmission();
  // The second header line, right after START-OF-LOG. The Configure above names no contest, so the
  // default applies.
  EXPECT_EQ(sub.header[1], "CONTEST: QUARNO-CONTEST");  // the key's default
  EXPECT_NE(std::find(sub.header.begin(), sub.header.end(), "CATEGORY-OPERATOR: MULTI-OP"), sub.header.end());
  // An umlaut is spelled out but the é is dropped, so "Renée" keeps only its last e and reads
  // "Rene".
  EXPECT_NE(std::find(sub.header.begin(), sub.header.end(), "NAME: Rene Oelz"), sub.header.end());
  // The ½ has no ASCII spelling and is dropped, which leaves the two blanks around it. Tag and
  // text make 34 characters and the sixty x bring it to 94; the cut at 75 leaves 41 of them.
  const std::string soapbox = "SOAPBOX: Aerger ueber Stoerungen  " + std::string(60, 'x');
  EXPECT_NE(std::find(sub.header.begin(), sub.header.end(), soapbox.substr(0, 75)), sub.header.end());
  for (const std::string& h : sub.header) EXPECT_LE(h.size(), 75u) << h;

  // The key takes only what Cabrillo's CONTEST allows.
  kit::config::Values v;
  // Lower case, a blank inside, no value at all, and 34 characters where 32 are allowed. Parse
  // returns its complaints, so a list that is not empty means the key was refused.
  for (const char* bad : {"oe-contest", "OE CONTEST", "", "A123456789012345678901234567890123"})
    EXPECT_FALSE(kit::config::Parse(std::string("contest = ") + bad + "\n", "t", v).empty()) << bad;
  EXPECT_TRUE(kit::config::Parse("contest = OE-BEZ-2026\n", "t", v).empty());
}

TEST_F(SubmissionTest, CheckWindowScrollsToTheEndOfTheHeader) {
  OpenLog({Qso("OE3ABC", "AM", "80m", "SSB", "12:00", "30", "3.65")});
  std::string top, end, back;
  hl::TypeScan(kit::key::kF7);
  hl::Then([&] { top = hl::ScreenUtf8(); });
  hl::TypeScan(kit::key::kEnd);
  hl::Then([&] { end = hl::ScreenUtf8(); });
  // Home alone must bring back the first screen from wherever Page Up has left the list; `back` is
  // compared with `top` as a whole.
  hl::TypeScan(kit::key::kPgUp);
  hl::TypeScan(kit::key::kHome);
  hl::Then([&] { back = hl::ScreenUtf8(); });
  // The first Esc closes the check window without writing, the second one leaves the menu.
  hl::TypeKey(kit::key::kEsc);
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunScreen(post::PostProcessingMenu);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  // The list is longer than the window: its end only after End.
  EXPECT_EQ(top.find(" END-OF-LOG:"), std::string::npos) << top;
  // The arrow beside the frame tells that lines follow below; at the end of the list the upper
  // arrow stands there instead.
  EXPECT_NE(top.find("↓║"), std::string::npos) << top;
  EXPECT_NE(end.find(" ... 1 QSO-Zeile in zeitlicher Reihenfolge"), std::string::npos) << end;
  EXPECT_NE(end.find(" END-OF-LOG:"), std::string::npos) << end;
  EXPECT_EQ(end.find("Keine Probleme gefunden."), std::string::npos) << end;
  EXPECT_NE(end.find("↑ ║"), std::string::npos) << end;
  EXPECT_EQ(back, top);
  EXPECT_FALSE(Exists(kCbr));
}

TEST_F(SubmissionTest, EscWritesNothing) {
  // An older file is there before the run, so the test can tell "not written" from "written with
  // other content".
  WriteFile(kAdi, "old adif\r\n");
  OpenLog({Qso("OE3ABC", "AM", "80m", "SSB", "12:00", "30", "3.65")});
  RunF7(false);
  EXPECT_FALSE(Exists(kCbr));
  EXPECT_EQ(ReadFile(kAdi), "old adif\r\n");
  EXPECT_NE(checkScreen_.find("ENTER: Dateien schreiben    ESC: Zurück    ↑ ↓ Bild↑ Bild↓: blättern"),
            std::string::npos)
      << checkScreen_;
}

TEST_F(SubmissionTest, FailedWriteKeepsTheOldFilesAndClaimsNoSuccess) {
  WriteFile(kCbr, "old cabrillo\r\n");
  WriteFile(kAdi, "old adif\r\n");
  OpenLog({Qso("OE3ABC", "AM", "80m", "SSB", "12:00", "30", "3.65")});
  // The hook returns an errno for the operation that shall fail and 0 for the rest. Only the write
  // of the ADIF file fails; the one of the Cabrillo file goes through, which makes the check on
  // its old content below worth something.
  kit::SetFaultHook([](std::string_view op, const std::string& name) {
    return op == "writefile" && name == kAdi ? EACCES : 0;
  });
  hl::TypeScan(kit::key::kF7);
  hl::TypeKey(kit::key::kEnter);
  std::string screen;
  hl::Then([&] { screen = hl::ScreenUtf8(); });
  hl::TypeKey(' ');
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunScreen(post::PostProcessingMenu);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_NE(screen.find("DISK  ERROR"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Cabrillo-Log erstellt!"), std::string::npos);
  EXPECT_NE(screen.find("NOCALL26_ADIF3.adi Zugriff verweigert"), std::string::npos) << screen;
  EXPECT_EQ(ReadFile(kAdi), "old adif\r\n");
  EXPECT_EQ(ReadFile(kCbr), "old cabrillo\r\n");  // not half of the submission replaced
  // The directory is searched too, because a written but never renamed file would not show in the
  // content of the two old ones.
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}

}  // namespace

// An Enter already on its way when the check window is drawn (meant for the
// menu a moment earlier) does not write the files unseen.
TEST_F(SubmissionTest, AnEnterTypedBeforeTheCheckWindowWritesNothing) {
  WriteFile(kAdi, "old adif\r\n");
  OpenLog({Qso("OE3ABC", "AM", "80m", "SSB", "12:00", "30", "3.65")});
  hl::TypeScan(kit::key::kF7);
  // TypeAhead instead of TypeKey: the Enter is waiting before the window is drawn. The screen is
  // taken after it, so finding the check window there shows that the key was thrown away.
  hl::TypeAhead(kit::key::kEnter);
  hl::Then([&] { checkScreen_ = hl::ScreenUtf8(); });
  hl::TypeKey(kit::key::kEsc);
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunScreen(post::PostProcessingMenu);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  EXPECT_NE(checkScreen_.find("ENTER: Dateien schreiben"), std::string::npos) << checkScreen_;
  EXPECT_FALSE(Exists(kCbr));
  EXPECT_EQ(ReadFile(kAdi), "old adif\r\n");
}

namespace {

// ---------------------------------------------------------------------
// The submission worked out the plain way, as a reference for the one
// pass over the stored bytes and the lines laid out in place: every
// record decoded whole, one string per piece, the QSOs as whole records
// put in order by std::stable_sort.

namespace plain {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// Umlauts are spelled out before the cut, so the length limit applies to the longer text. A
// setting of "w\x81X" becomes "WUEX"; signs and blanks disappear.
std::string FieldOf(const std::string& cp437, size_t maxLen) {
  std::string out;
  for (char c : post::AsciiOf(cp437)) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  }
  return out.substr(0, maxLen);
}

// Gives -1 for empty text, for more than `digits` characters and for anything but digits, so
// std::stoi never sees text it would throw on. Fewer digits are fine: "7" gives 7.
int NumberOf(const std::string& s, size_t digits) {
  if (s.empty() || s.size() > digits) return -1;
  for (char c : s)
    if (c < '0' || c > '9') return -1;
  return std::stoi(s);
}

// The date as yyyymmdd, or 0 when a part cannot be read. Two-digit years up to 90 belong to this
// century: "26" gives 2026, "90" 2090 and "91" 1991. Comparing the year as text is right because
// it must have two digits to count.
uint32_t DateOf(const QsoRecord& r) {
  const std::string year = r.Year.Str();
  int y = NumberOf(year, 2), m = NumberOf(r.Month.Str(), 2), d = NumberOf(r.Day.Str(), 2);
  if (year.size() != 2 || y < 0 || m < 1 || m > 12 || d < 1 || d > 31) return 0;
  return uint32_t(((year <= "90" ? 2000 : 1900) + y) * 10000 + m * 100 + d);
}

// Minutes since midnight or -1. "7:59", "7.59", "7,59", "759" and "0759" all give 7 * 60 + 59 =
// 479. After a separator exactly two digits must follow, so "12:5" cannot be read.
int MinuteOf(const std::string& typed) {
  const std::string t = Trim(typed);
  size_t sep = t.find_first_of(":.,");
  int h, m;
  if (sep != std::string::npos) {
    h = NumberOf(t.substr(0, sep), 2);
    m = t.size() - sep - 1 == 2 ? NumberOf(t.substr(sep + 1), 2) : -1;
  } else {
    if (t.size() < 3 || t.size() > 4) return -1;
    h = NumberOf(t.substr(0, t.size() - 2), 2);
    m = NumberOf(t.substr(t.size() - 2), 2);
  }
  return h < 0 || h > 23 || m < 0 || m > 59 ? -1 : h * 60 + m;
}

struct Qso {
  uint32_t number = 0, date = 0;
  int minute = 0, second = 0;
  QsoRecord r;
  // Orders by date, minute and second in one number. The date is not a count of days, so
  // differences mean nothing, but a later time always has the larger key because the minute stays
  // below 1440 and the second below 60. It needs 64 bits: 20260314 * 86400 is about 1.75 * 10^12.
  uint64_t Key() const { return (uint64_t(date) * 1440 + uint64_t(minute)) * 60 + uint64_t(second); }
};

// Only fills up; a longer text keeps its length, while Padded13 further down cuts it.
std::string Padded(std::string s, size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

std::string Two(int v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); }
// At least `width` digits with zeros in front: a date of 0 gives the year "0000".
std::string Digits(uint64_t v, size_t width) {
  std::string s = std::to_string(v);
  return std::string(width > s.size() ? width - s.size() : 0, '0') + s;
}

struct Exchange {
  std::string rstSent, sentDistrict, rstRcvd, rcvdDistrict;
};

// With a dash, the report is before it and the district behind it: "5 9-ab" gives 59 and AB.
// Without one, the leading digits and blanks are the report, so "5nn" gives 5 and NN. The limits 3
// and 6 are the widths of the Cabrillo columns.
void Split(const std::string& text, std::string& report, std::string& rest) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    dash = 0;
    while (dash < text.size() && ((text[dash] >= '0' && text[dash] <= '9') || text[dash] == ' ')) ++dash;
    report = FieldOf(text.substr(0, dash), 3);
    rest = FieldOf(text.substr(dash), 6);
  } else {
    report = FieldOf(text.substr(0, dash), 3);
    rest = FieldOf(text.substr(dash + 1), 6);
  }
}

// The own district of the settings only steps in when the record's sent text has none. The
// received district comes from the District field; whatever stands behind the received report is
// thrown away.
Exchange ExchangeOf(const QsoRecord& r, const std::string& ownDistrict) {
  Exchange x;
  std::string unused;
  Split(r.RstSent.Str(), x.rstSent, x.sentDistrict);
  if (x.sentDistrict.empty()) x.sentDistrict = FieldOf(ownDistrict, 6);
  Split(r.RstRcvd.Str(), x.rstRcvd, unused);
  x.rcvdDistrict = FieldOf(r.District.Str(), 6);
  return x;
}

// The in-band frequency of a record in Hz, 0 when it has none.
uint64_t InBandHz(const post::ContestBand& band, const QsoRecord& r) {
  const uint64_t hz = post::FrequencyHz(r.Freq.Str());
  // Compared in whole kHz, so the part below a kHz does not push a QSO out of the band: 10150999
  // Hz counts as 10150.
  return hz / 1000 >= band.lowKhz && hz / 1000 <= band.highKhz ? hz : 0;
}

// Six decimals with the closing zeros removed: 3512300 Hz gives 3.5123, 10100000 gives 10.1 and
// 7000000 gives 7 without a point.
std::string Mhz(uint64_t hz) {
  std::string frac = Digits(hz % 1000000, 6);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return std::to_string(hz / 1000000) + (frac.empty() ? "" : "." + frac);
}

// An empty value gives no field at all, not one of length 0.
std::string AdifField(const std::string& name, const std::string& value) {
  return value.empty() ? "" : "<" + name + ":" + std::to_string(value.size()) + ">" + value + " ";
}

// `what` is turned from UTF-8 into CP437 here, while `more` comes from the record and already is
// CP437. One QSO takes the singular.
std::string CountLine(uint32_t count, const char* what, uint32_t first, const std::string& more) {
  return std::to_string(count) + (count == 1 ? " QSO " : " QSOs ") + kit::Utf8ToCp437(what) + " (erstes: Nr. " +
         std::to_string(first) + more + ")";
}

struct Result {
  std::string cabrilloQsos, adifQsos;
  std::vector<std::string> problems;  // those the log gives, in the order shown
  std::string bandCategory;
};

// `station` holds what the submission takes from the settings.
Result Submission(const std::vector<QsoRecord>& log, const post::Submission& station) {
  struct Tally {
    uint32_t count = 0, first = 0;
    std::string text;
    // Counts every call but keeps the number and text of the first one only. Both assignments
    // belong to the if through the comma.
    void Add(uint32_t n, const std::string& t = "") {
      if (count++ == 0) first = n, text = t;
    }
  } badCall, outOfBand, lateManual, unreadable;
  bool seen[3] = {}, other = false;
  std::vector<Qso> qsos;
  // The largest time read so far, not the time of the record just before: after one late entry
  // each typed time below it is out of order.
  uint64_t latest = 0;
  bool haveLatest = false;
  size_t waiting = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    Qso q;
    q.number = uint32_t(i + 1);
    q.r = log[i];
    const QsoRecord& r = q.r;
    // Calls are stored filled up with blanks. Without this step every short call would differ from
    // its Cabrillo form and be reported.
    std::string call = r.Call.Str();
    while (!call.empty() && call.back() == ' ') call.pop_back();
    if (post::CabrilloCall(call) != call) badCall.Add(q.number);
    const post::ContestBand* band = post::BandOf(r.Band.Str());
    if (band == nullptr) {
      // A band the contest does not have is reported and also rules out a single-band category.
      other = true;
      outOfBand.Add(q.number, Trim(r.Band.Str()));
    } else {
      seen[std::string(band->name) == "80m" ? 0 : std::string(band->name) == "40m" ? 1 : 2] = true;
      const uint64_t hz = post::FrequencyHz(r.Freq.Str());
      // The whole MHz of the lower edge: 10100 / 1000 * 1000000 is 10 MHz, the "10." stored for 30
      // m without a frequency. A frequency that is 0, empty or not readable, is not reported
      // either.
      const bool startMark = hz == uint64_t(band->lowKhz / 1000) * 1000000;
      if (hz != 0 && !startMark && InBandHz(*band, r) == 0) outOfBand.Add(q.number, Trim(r.Freq.Str()) + " MHz");
    }
    const uint32_t date = DateOf(r);
    const int minute = MinuteOf(r.Time.Str()), second = NumberOf(r.Seconds.Str(), 2);
    if (date == 0 || minute < 0) {
      unreadable.Add(q.number, Trim(r.Time.Str()));
      if (haveLatest) {
        // The QSO takes the time of the one before it in the file, which may itself have taken it
        // from an earlier one, so it stays next to it after the sort.
        q.date = qsos.back().date, q.minute = qsos.back().minute, q.second = qsos.back().second;
      } else {
        ++waiting;
      }
    } else {
      q.date = date;
      q.minute = minute;
      // Seconds that cannot be read or exceed 59 count as 0 and do not make the time unreadable.
      q.second = second >= 0 && second < 60 ? second : 0;
      // Tested before `latest` takes in this QSO. The first readable time has nothing to be
      // compared with and is never out of order.
      if (haveLatest && q.Key() < latest && r.Seconds.Str() == "00") lateManual.Add(q.number, Trim(r.Time.Str()));
      if (!haveLatest) {
        // Until a first time is read, every record so far is waiting, so they are exactly the
        // first `waiting` entries. They take this time and, being earlier in the file, sort in
        // front of this QSO.
        for (size_t k = 0; k < waiting; ++k)
          qsos[k].date = q.date, qsos[k].minute = q.minute, qsos[k].second = q.second;
        latest = q.Key();
      }
      latest = std::max(latest, q.Key());
      haveLatest = true;
    }
    qsos.push_back(q);
  }
  // The sort must be stable: QSOs with the same key, the ones with a borrowed time among them,
  // have to keep their file order.
  std::stable_sort(qsos.begin(), qsos.end(), [](const Qso& a, const Qso& b) { return a.Key() < b.Key(); });

  Result out;
  for (const Qso& q : qsos) {
    const QsoRecord& r = q.r;
    const Exchange x = ExchangeOf(r, station.ownDistrict);
    const post::ContestBand* band = post::BandOf(r.Band.Str());
    const uint64_t inBand = band ? InBandHz(*band, r) : 0;
    // No contest band gives 0, a frequency inside the band its whole kHz, anything else the band's
    // designator.
    const uint32_t khz = band == nullptr ? 0 : inBand ? uint32_t(inBand / 1000) : band->designatorKhz;
    const bool cw = r.Mode.Str() == "CW ";
    const std::string call = post::CabrilloCall(r.Call.Str());
    std::string khzText = std::to_string(khz);
    std::string line = "QSO: " + std::string(5 - std::min<size_t>(5, khzText.size()), ' ') + khzText +
                       (cw ? " CW " : " PH ") + Digits(q.date / 10000, 4) + "-" + Two(q.date / 100 % 100) + "-" +
                       Two(q.date % 100) + " " + Two(q.minute / 60) + Two(q.minute % 60) + " ";
    line += Padded(station.ownCall, 13) + " " + Padded(x.rstSent, 3) + " " + Padded(x.sentDistrict, 6) + " ";
    line += Padded(call, 13) + " " + Padded(x.rstRcvd, 3) + " " + x.rcvdDistrict;
    // Trim would take blanks from both ends; the x holds the front and is cut off again. Only the
    // blanks at the end go, as when the received district is empty.
    out.cabrilloQsos += Trim("x" + line).substr(1) + "\r\n";

    std::string a = AdifField("CALL", call) + AdifField("QSO_DATE", Digits(q.date, 8)) +
                    AdifField("TIME_ON", Two(q.minute / 60) + Two(q.minute % 60) + Two(q.second));
    // Without a frequency inside the band the ADIF field gets the lower band edge, where the
    // Cabrillo line takes the designator. A QSO on no contest band has neither BAND nor FREQ.
    if (band) a += AdifField("BAND", band->name) + AdifField("FREQ", Mhz(inBand ? inBand : band->lowKhz * 1000ull));
    a += AdifField("MODE", cw ? "CW" : "SSB") + AdifField("RST_SENT", x.rstSent) + AdifField("RST_RCVD", x.rstRcvd) +
         AdifField("STX_STRING", x.sentDistrict) + AdifField("SRX_STRING", x.rcvdDistrict) +
         AdifField("CONTEST_ID", station.contestId) + AdifField("STATION_CALLSIGN", station.ownCall) +
         AdifField("OPERATOR", station.clubOperator) + AdifField("TX_PWR", station.txPower) + "<EOR>\r\n";
    out.adifQsos += a;
  }
  if (badCall.count) out.problems.push_back(CountLine(badCall.count, "mit Zeichen außer A-Z, 0-9, / im Rufzeichen", badCall.first, ""));
  if (outOfBand.count)
    out.problems.push_back(CountLine(outOfBand.count, "außerhalb der Contest-Bänder", outOfBand.first, ", " + outOfBand.text));
  if (lateManual.count)
    out.problems.push_back(CountLine(lateManual.count, "mit Handzeit außer der Reihe", lateManual.first, ", " + lateManual.text));
  if (unreadable.count)
    out.problems.push_back(CountLine(unreadable.count, "mit unlesbarer Zeit", unreadable.first, ", \"" + unreadable.text + "\""));
  const int bands = seen[0] + seen[1] + seen[2];
  // A log on 30 m alone is ALL as well, and so is one on 80 m and 30 m, since the third band
  // counts in `bands`. An empty log has seen no band and is ALL too.
  out.bandCategory = bands == 1 && !other && seen[0] ? "80M" : bands == 1 && !other && seen[1] ? "40M" : "ALL";
  return out;
}

}  // namespace plain

// Keeps the last two digits of a larger number, so the result is two characters long in any case.
std::string Two2(int v) { return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10); }
std::string Padded13(std::string s) {
  s.resize(13, ' ');
  return s;
}

// A record of the kinds a log holds: a clock time near the one before,
// a typed time some minutes back, or odd and damaged fields of every sort.
QsoRecord RandomQso(std::mt19937& rng, int& clock) {
  // `clock` is the caller's and moves on by 0 to 39 seconds with each record, so times mostly
  // rise. One record in ten gets a typed time up to 899 seconds back; four more of the ten kinds
  // damage time, seconds or date.
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  std::string odd = "0123456789 :.,-/aZ\x8e\x99\x9a\x84\x94\x81\xe1\xff\xb0";
  // The zero byte is added separately because a string made from a literal ends at the first one.
  odd.push_back('\0');
  QsoRecord r = MakeQso("OE1ABC", "IN", "80m", "SSB");
  const int kind = int(rng() % 10);
  clock += int(rng() % 40);
  const int at = kind == 0 ? clock - int(rng() % 900) : clock;  // seconds since 2026-03-14 00:00
  const int day = 14 + at / 86400;
  r.Day.Set(Two2(day));
  r.Month.Set("03");
  r.Year.Set(pick({"26", "26", "26", "90", "91", "00", "99"}));
  r.Time.Set(Two2(at / 3600 % 24) + ":" + Two2(at / 60 % 60));
  r.Seconds.Set(kind == 0 ? "00" : Two2(at % 60));
  if (kind == 1) r.Time.Set(pick({"7:59", "0759", "7.59", "7,59", " 759", "12:5", "25:00", "", "ab:cd", "2359"}));
  if (kind == 2) r.Seconds.Set(pick({"", "7", "60", "99", "x0"}));
  if (kind == 3) {
    RandomText(r.Day, rng, odd);
    RandomText(r.Month, rng, odd);
    RandomText(r.Year, rng, odd);
  }
  if (kind == 4) RandomText(r.Time, rng, odd);
  r.Band.Set(pick({"80m", "40m", "30m", "80m", "40m", "20m", "80", "", "80M"}));
  if (rng() % 8 == 0) RandomText(r.Band, rng, "84030m ");
  r.Freq.Set(pick({"3.5 ", "3.65", "7.0 ", "7,05", " 3.7", "10.", "10.12", "7.3", "3.799999", "3.8000009", "14.2",
                   "", "abc", "0", "10.150999", "1234567.8"}));
  if (rng() % 8 == 0) RandomText(r.Freq, rng, odd);
  r.Mode.Set(pick({"CW ", "SSB", "CW", "CW  ", "FM"}));
  // The length 6 is given so that the zero byte at the end of the literal belongs to the alphabet.
  if (rng() % 8 == 0) RandomText(r.Mode, rng, std::string("CWSB \0", 6));
  r.RstSent.Set(pick({"59 -IN", "599-WI", "59", "5 9-ab", "-", "599", "59 -\x99\xe1", "57-"}));
  if (rng() % 4 == 0) RandomText(r.RstSent, rng, odd);
  r.RstRcvd.Set(pick({"59 -", "599-", "59", "5nn", ""}));
  if (rng() % 4 == 0) RandomText(r.RstRcvd, rng, odd);
  r.District.Set(pick({"IN", "wi", "\x8e\x81", "", "K "}));
  if (rng() % 4 == 0) RandomText(r.District, rng, odd);
  std::string calls = "OE1ABCZ/ P\x8e";
  calls.push_back('\0');
  if (rng() % 3 == 0) RandomText(r.Call, rng, calls);
  else r.Call.Set(Padded13("OE" + std::to_string(rng() % 10) + char('A' + rng() % 26) + char('A' + rng() % 26)));
  r.Dupe = rng() % 5 == 0;
  // A marked record gets any byte from 1 to 255, so the files may not depend on which value stands
  // for a duplicate.
  r.DupeByte = r.Dupe ? uint8_t(1 + rng() % 255) : 0;
  return r;
}

}  // namespace

// Random logs full of odd records (zero bytes and bytes of 0x80 and above
// in every field, every length byte, duplicates, every band and mode,
// typed times out of order, times that cannot be read, at the start of a
// log too) under several station settings: both files, the problems and
// the band category equal the plain way's, byte for byte.
TEST_F(SubmissionTest, RandomLogsGiveThePlainWaysFilesAndProblems) {
  std::mt19937 rng(18);
  // A fixed moment of creation, so that the ADIF header can be compared byte for byte.
  const kit::DateTime created{2026, 3, 15, 9, 8, 7};
  const struct {
    const char* district;
    const char* club;
    const char* power;
  } stations[] = {{"IN", "", "100 W"}, {"", "OE1QQQ", ""}, {"w\x81X", "", "0,5 W"}};
  int logs = 0;
  for (const auto& st : stations)
    for (int round = 0; round < 8; ++round) {
      data::Settings.OwnDistrict = st.district;
      data::Settings.ClubOperator = st.club;
      data::Settings.Power = st.power;
      std::vector<QsoRecord> log;
      int clock = int(rng() % 80000);
      // The first two rounds are the edge cases, an empty log and a single record; the others have
      // up to 2999.
      const int records = round == 0 ? 0 : round == 1 ? 1 : int(rng() % 3000);
      for (int i = 0; i < records; ++i) log.push_back(RandomQso(rng, clock));
      // Times that cannot be read at the start of the log, or all through it.
      const size_t unreadableAhead = round == 2 ? log.size() : round % 2 ? rng() % 4 : 0;
      // In round 2 this is the whole log, so there is no readable time to borrow and every QSO
      // keeps the date 0. Odd rounds have up to three such records in front.
      for (size_t i = 0; i < unreadableAhead && i < log.size(); ++i) log[i].Time.Set("??");
      SCOPED_TRACE(std::to_string(log.size()) + " records, district '" + st.district + "', round " +
                   std::to_string(round));
      OpenLog(log);
      const post::Submission sub = post::PrepareSubmission();
      ASSERT_TRUE(post::WriteSubmission(sub, created).empty());
      kit::CloseRecordFile(data::Log.LogFile);
      // Own call, own district, contest, operator and power are taken from `sub`. This comparison
      // therefore tests what is made of the log; those values have their own tests above.
      const plain::Result want = plain::Submission(log, sub);

      std::string cabrillo;
      for (const std::string& h : sub.header) cabrillo += h + "\r\n";
      // Compared inside EXPECT_TRUE, so a difference does not print two whole files.
      EXPECT_TRUE(ReadFile(kCbr) == cabrillo + want.cabrilloQsos + "END-OF-LOG:\r\n");
      EXPECT_TRUE(ReadFile(kAdi) == post::Adif3Header(data::Log.LogFileName, created) + want.adifQsos);
      EXPECT_NE(std::find(sub.header.begin(), sub.header.end(), "CATEGORY-BAND: " + want.bandCategory),
                sub.header.end());
      // The problems of the station come first in the list: one for an empty district and one for
      // an empty power. The rest must be those of the log, and the count is asserted first because
      // the cut needs that many entries.
      const size_t stationProblems = (*st.district ? 0 : 1) + (*st.power ? 0 : 1);
      ASSERT_EQ(sub.problems.size(), stationProblems + want.problems.size());
      EXPECT_EQ(std::vector<std::string>(sub.problems.begin() + long(stationProblems), sub.problems.end()),
                want.problems);
      ++logs;
      // Stops at the first log that fails, while its trace still names the round.
      if (HasFailure()) return;
    }
  EXPECT_EQ(logs, 24);
}

// Every QSO before the first readable time takes that time, not only the
// first of them: none is written with the date 0000-00-00.
TEST_F(SubmissionTest, UnreadableTimesAtTheStartTakeTheFirstReadableOne) {
  std::vector<QsoRecord> log = {Qso("OE3AAA", "AM", "80m", "SSB", "??", "00", "3.6"),
                                Qso("OE3BBB", "BA", "80m", "SSB", "", "00", "3.6"),
                                Qso("OE3CCC", "BR", "80m", "SSB", "x", "00", "3.6"),
                                Qso("OE3DDD", "GN", "80m", "SSB", "12:34", "56", "3.6"),
                                Qso("OE3EEE", "KR", "80m", "SSB", "12:30", "00", "3.6")};
  OpenLog(log);
  RunF7();
  const CabrilloLog cbr = ReadCabrillo(ReadFile(kCbr));
  std::vector<std::string> order;
  for (const auto& q : cbr.qsos) order.push_back(q.date + " " + q.time + " " + q.rcvdCall);
  // The waiting three take 12:34, the first time that can be read in the file, and not 12:30,
  // which is the earliest in the log. They stay ahead of OE3DDD at the same second.
  EXPECT_EQ(order, (std::vector<std::string>{"2026-03-14 1230 OE3EEE", "2026-03-14 1234 OE3AAA",
                                             "2026-03-14 1234 OE3BBB", "2026-03-14 1234 OE3CCC",
                                             "2026-03-14 1234 OE3DDD"}));
  const std::string adif = ReadFile(kAdi);
  EXPECT_EQ(adif.find("<QSO_DATE:8>00000000"), std::string::npos) << adif;
  EXPECT_NE(adif.find("<CALL:6>OE3BBB <QSO_DATE:8>20260314 <TIME_ON:6>123456 "), std::string::npos) << adif;
}

// In a long log a problem line's count and first number have six digits
// each: the line is wider than the window and goes on in the row below,
// broken at a blank, instead of losing its end.
TEST_F(SubmissionTest, AProblemLineWiderThanTheWindowGoesOnBelowIt) {
  const QsoRecord clean = Qso("OE3ABC", "AM", "80m", "SSB", "12:00", "30", "3.65");
  QsoRecord dashed = clean;
  dashed.Call.Set("OE3-XY       ");
  // 99999 good records followed by 100000 with a dash put the first bad one at number 100000. All
  // have the same time, so no order warning joins in.
  std::vector<QsoRecord> log(99999, clean);
  log.resize(199999, dashed);
  OpenLog(log);
  RunF7(false);
  const std::string problem = "100000 QSOs mit Zeichen außer A-Z, 0-9, / im Rufzeichen (erstes: Nr. 100000)";
  const std::vector<std::string> problems = ProblemsOf(log);
  ASSERT_EQ(problems, std::vector<std::string>{problem});
  std::vector<std::string> rows;
  std::istringstream screen(checkScreen_);
  for (std::string row; std::getline(screen, row);) rows.push_back(row);
  std::string first, second;
  for (size_t i = 0; i + 1 < rows.size(); ++i)
    if (rows[i].find("100000 QSOs mit Zeichen") != std::string::npos) first = rows[i], second = rows[i + 1];
  // The break comes at the last blank that fits, after "Nr."; the number goes on in the next row
  // with a deeper indent.
  EXPECT_NE(first.find(" 100000 QSOs mit Zeichen außer A-Z, 0-9, / im Rufzeichen (erstes: Nr."), std::string::npos)
      << first;
  EXPECT_NE(second.find("║   100000)"), std::string::npos) << second;
  EXPECT_FALSE(Exists(kCbr));
}

// Logs longer than the ring of the window the writing reads through: one
// whose QSOs stand at most a window less one away from their place in
// time order (written through the window) and one with a QSO a whole
// window away (held whole), over several days; both equal the plain way.
TEST_F(SubmissionTest, LongLogsNearAndFarFromTimeOrderGiveThePlainWaysFiles) {
  const kit::DateTime created{2026, 3, 15, 9, 8, 7};
  const uint32_t w = post::kOrderWindow;
  for (const uint32_t farthest : {w - 1, w}) {
    SCOPED_TRACE("a QSO " + std::to_string(farthest) + " places from its place in time order");
    // Several windows long, so positions in a ring of that size are used more than once.
    const int records = int(5 * w + 321);
    std::vector<QsoRecord> log;
    auto at = [](int seconds) {  // from 2026-03-14 00:00
      QsoRecord r = Qso("OE3ABC", "AM", "80m", "SSB", "", "", "3.65");
      r.Day.Set(Two2(14 + seconds / 86400));
      r.Time.Set(Two2(seconds / 3600 % 24) + ":" + Two2(seconds / 60 % 60));
      r.Seconds.Set(Two2(seconds % 60));
      return r;
    };
    for (int i = 0; i < records; ++i) {
      // One record every 37 seconds, so there is room to place a moved record between two
      // neighbours.
      log.push_back(at(i * 37));
      log.back().Call.Set(Padded13("OE" + std::to_string(i % 10) + char('A' + i / 10 % 26) + char('A' + i / 260 % 26)));
    }
    // Records moved back in time: each sorts `farthest` places (or less)
    // before its place in the file.
    for (int p : {int(w) + 5, int(w) + 7, int(2 * w) + 1, records - 1}) {
      const int k = p == int(w) + 5 ? int(farthest) : int(w) - 1;
      // One second before record p - k, so it sorts right in front of it. With k = w the record w
      // + 5 gets 5 * 37 - 1 = 184 seconds, just ahead of record 5 at 185, and has moved a whole
      // window.
      log[size_t(p)] = at((p - k) * 37 - 1);
    }
    // A record moved a window less one later in time, written just after
    // one moved as far back, whose reading has run two windows ahead.
    const int a = 3 * int(w) + 3, b = 5 * int(w);
    // This record has the same time as record a + w - 2 and follows it by file order; the next
    // line puts record a one second later. Record b thus lands at 4w + 1 and record a at 4w + 2,
    // both w - 1 places from where they stood.
    log[size_t(b)] = at((a + int(w) - 2) * 37);
    log[size_t(a)] = at((a + int(w) - 2) * 37 + 1);
    OpenLog(log);
    const post::Submission sub = post::PrepareSubmission();
    uint32_t most = 0;  // places between a QSO's place in the file and in time order
    for (uint32_t i = 0; i < sub.order.size(); ++i)
      most = std::max(most, uint32_t(std::abs(int64_t(uint32_t(sub.order[i])) - int64_t(i))));
    // Makes sure that the log built above really has the distance this round is about.
    EXPECT_EQ(most, farthest);
    // A log is kept in `sub` only when a QSO is a whole window away, so this shows that the two
    // rounds go through the two different ways of writing.
    EXPECT_EQ(sub.log.empty(), farthest < w);
    ASSERT_TRUE(post::WriteSubmission(sub, created).empty());
    kit::CloseRecordFile(data::Log.LogFile);
    const plain::Result want = plain::Submission(log, sub);
    std::string cabrillo;
    for (const std::string& h : sub.header) cabrillo += h + "\r\n";
    EXPECT_TRUE(ReadFile(kCbr) == cabrillo + want.cabrilloQsos + "END-OF-LOG:\r\n");
    EXPECT_TRUE(ReadFile(kAdi) == post::Adif3Header(data::Log.LogFileName, created) + want.adifQsos);
  }
}

// A log that cannot be read again while the files are written (the
// second reading of a log in time order) stops the program with the
// run-time error of the read; both old files stay and no temporary file
// is left.
TEST_F(SubmissionTest, AReadFaultWhileWritingKeepsTheOldFiles) {
  WriteFile(kCbr, "old cabrillo\r\n");
  WriteFile(kAdi, "old adif\r\n");
  OpenLog({Qso("OE3ABC", "AM", "80m", "SSB", "12:00", "30", "3.65"),
           Qso("OE3XYZ", "BA", "80m", "SSB", "12:01", "30", "3.65")});
  static int reads;
  // The counter is static so that the hook can use it without a capture; it is set back in case
  // the test runs more than once in a process.
  reads = 0;
  kit::SetFaultHook([](std::string_view op, const std::string& name) {
    // The count only rises for reads of the log, because the tests before it must hold first. The
    // first read serves the check window and the second the writing, which is the one that fails.
    return op == "read" && name == "NOCALL26.LOG" && ++reads == 2 ? EIO : 0;
  });
  hl::TypeKey(kit::key::kEnter);
  hl::TypeKey(' ');
  // The submission is run without the menu around it, so the script has no F7 in front and no Esc
  // at the end.
  RunResult r = RunScreen(post::CreateSubmission);
  kit::SetFaultHook(nullptr);
  // The fault came at the second read and the log was not read again after it.
  EXPECT_EQ(reads, 2);
  EXPECT_TRUE(r.runtimeError);
  EXPECT_NE(r.place.find("NOCALL26.LOG"), std::string::npos) << r.place;
  EXPECT_EQ(ReadFile(kCbr), "old cabrillo\r\n");
  EXPECT_EQ(ReadFile(kAdi), "old adif\r\n");
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}
