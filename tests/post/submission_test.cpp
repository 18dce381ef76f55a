// The electronic submission of the post-processing menu: a small log
// through F7 with both files checked field by field, the claimed score
// recounted from the records, every warning of the check window, power
// texts, time order, 30 m, duplicates, umlauts, the empty log, Esc and a
// failing write. The Cabrillo file is read back by a strict checker
// written here from the WWROF pages, the ADIF file by the independent
// ADIF reader of the export test.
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
#include "post/submission.h"
#include "post/submission_check.h"

using namespace testing_support;
using namespace post_test;
namespace hl = kit::headless;
using data::QsoRecord;

namespace {

const char* const kCbr = "NOCALL26.CBR";
const char* const kAdi = "NOCALL26_ADIF3.adi";

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line without CR LF: " << text.substr(pos);
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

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
  std::multimap<std::string, std::string> tags;  // header tag -> value
  std::vector<CabrilloQso> qsos;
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
const std::set<std::string> kOtherTags = {
    "START-OF-LOG", "END-OF-LOG", "CONTEST", "CALLSIGN", "LOCATION", "CLAIMED-SCORE", "CLUB", "CREATED-BY",
    "EMAIL", "GRID-LOCATOR", "NAME", "ADDRESS", "ADDRESS-CITY", "ADDRESS-STATE-PROVINCE", "ADDRESS-POSTALCODE",
    "ADDRESS-COUNTRY", "OPERATORS", "OFFTIME", "SOAPBOX", "CERTIFICATE", "CATEGORY-STATION", "CATEGORY-TIME",
    "CATEGORY-OVERLAY", "QSO"};
const std::set<std::string> kOnce = {"START-OF-LOG", "END-OF-LOG", "CONTEST", "CALLSIGN", "LOCATION",
                                     "CLAIMED-SCORE", "CLUB", "CREATED-BY", "EMAIL", "NAME", "OPERATORS",
                                     "CATEGORY-OPERATOR", "CATEGORY-BAND", "CATEGORY-MODE", "CATEGORY-POWER",
                                     "CATEGORY-TRANSMITTER"};

bool AllOf(const std::string& s, const char* allowed) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(allowed, c))) return false;
  return true;
}

bool KhzFitsBand(int khz) {
  return khz == 3500 || khz == 7000 || (khz >= 3500 && khz <= 3800) || (khz >= 7000 && khz <= 7200) ||
         (khz >= 10100 && khz <= 10150);
}

bool ValidDate(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(uint8_t(d[size_t(i)]))) return false;
  int m = std::stoi(d.substr(5, 2)), day = std::stoi(d.substr(8, 2));
  return m >= 1 && m <= 12 && day >= 1 && day <= 31;
}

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
  std::string l = line + std::string(line.size() < 79 ? 79 - line.size() : 0, ' ');
  for (size_t gap : {4u, 10u, 13u, 24u, 29u, 43u, 47u, 54u, 68u, 72u}) EXPECT_EQ(l[gap], ' ') << "column " << gap + 1;
  auto cut = [&](size_t from, size_t len) { return Trim(l.substr(from, len)); };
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
    std::string value = line.size() > colon + 1 ? line.substr(colon + 2) : "";
    EXPECT_TRUE(line.size() == colon + 1 || line[colon + 1] == ' ');
    if (tag == "QSO") {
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
  for (const char* must : {"CONTEST", "CALLSIGN", "CATEGORY-OPERATOR", "CATEGORY-BAND", "CATEGORY-MODE",
                           "CATEGORY-TRANSMITTER", "CLAIMED-SCORE", "CREATED-BY"})
    EXPECT_EQ(log.tags.count(must), 1u) << must;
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
  pos += 9;
  while (pos < json.size()) {
    if (json[pos] != '{') {
      ++pos;
      continue;
    }
    std::map<std::string, std::string> obj;
    ++pos;
    while (pos < json.size() && json[pos] != '}') {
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

bool AdifNumber(const std::string& v) {
  size_t dot = v.find('.');
  if (v.empty() || v == ".") return false;
  for (size_t i = 0; i < v.size(); ++i)
    if (i != dot && !std::isdigit(uint8_t(v[i]))) return false;
  return true;
}

// The type of each field the file may hold, as the ADIF 3.1.4 tables give it.
void CheckAdifTypes(const std::map<std::string, std::string>& rec) {
  static const std::set<std::string> kKnown = {"call",       "qso_date",   "time_on",    "band",
                                               "freq",       "mode",       "rst_sent",   "rst_rcvd",
                                               "stx_string", "srx_string", "contest_id", "station_callsign",
                                               "operator",   "tx_pwr"};
  for (const auto& [k, v] : rec) {
    SCOPED_TRACE(k + "=" + v);
    EXPECT_TRUE(kKnown.count(k));
    for (unsigned char c : v) EXPECT_TRUE(c >= 32 && c < 127);
    if (k == "qso_date") {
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
    if (it == stateOf.end() || band == "30m") continue;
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
  static void Configure(const std::vector<std::pair<std::string, std::string>>& keys) {
    kit::config::Values v;
    for (const auto& [k, value] : keys) v.Set(k, value, "test");
    kit::config::SetEffective(v);
  }
  // F7 in the post-processing menu with Enter (or Esc) in the check
  // window; the check window's and the result window's screens.
  void RunF7(bool enter = true) {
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
  EXPECT_EQ(cbr.tags.count("OPERATORS"), 0u);
  EXPECT_EQ(cbr.Tag("NAME"), "Juergen Gross");
  EXPECT_EQ(cbr.All("ADDRESS"), (std::vector<std::string>{"HAUPTSTRASSE 5", "1010 Wien"}));
  EXPECT_EQ(cbr.Tag("EMAIL"), "oe1xyz@example.org");
  EXPECT_EQ(cbr.Tag("CREATED-BY"), std::string("quarno ") + kit::VersionText);
  EXPECT_EQ(cbr.All("SOAPBOX"), (std::vector<std::string>{"Erster Contest mit neuer Antenne", "Gutes Wetter",
                                                           "Station: IC-7300, 100 W", "Antenne: Dipol"}));

  struct Want {
    int khz;
    const char *mo, *time, *call, *sentRst, *rcvdRst, *rcvdExch;
  };
  const Want want[] = {
      {3650, "PH", "1200", "OE3ABC", "59", "59", "AM"},  {7000, "CW", "1210", "OE5KLM", "599", "599", "LI"},
      {3512, "CW", "1215", "OE1AAA", "599", "599", "WI"}, {3500, "PH", "1220", "OE3ABC", "59", "59", "AM"},
      {10125, "CW", "1230", "OE9ZZZ", "599", "599", "KL"}, {7077, "PH", "1240", "OE2BBB", "59", "59", "SA"},
  };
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
  EXPECT_NE(adif.find(std::string("<PROGRAMVERSION:4>") + kit::VersionText), std::string::npos);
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
  if (!ReaderAvailable(why)) GTEST_SKIP() << why;
  const auto objects = JsonObjects(ReadWithReader(kAdi));
  ASSERT_EQ(objects.size(), 1 + std::size(want));
  const auto& header = objects[0];
  EXPECT_EQ(header.at("adif_ver"), "3.1.4");
  EXPECT_EQ(header.at("programid"), "quarno");
  EXPECT_EQ(header.at("programversion"), kit::VersionText);
  const std::string stamp = header.at("created_timestamp");
  ASSERT_EQ(stamp.size(), 15u);
  EXPECT_TRUE(ValidDate(stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2))) << stamp;
  EXPECT_EQ(stamp[8], ' ');
  EXPECT_TRUE(ValidTime(stamp.substr(9, 4))) << stamp;
  const char* seconds[] = {"30", "10", "00", "05", "45", "59"};
  const char* bands[] = {"80m", "40m", "80m", "80m", "30m", "40m"};
  const char* mhz[] = {"3.65", "7", "3.5123", "3.5", "10.125", "7.077"};
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const auto& rec = objects[i + 1];
    CheckAdifTypes(rec);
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
         log[1].Freq.Set("3.85");
         log[2].Freq.Set("3.9");
       },
       "2 QSOs außerhalb der Contest-Bänder (erstes: Nr. 2, 3.85 MHz)"},
      {"QSO on a band the contest has not", [](auto& log) { log[2].Band.Set("20m"); },
       "1 QSO außerhalb der Contest-Bänder (erstes: Nr. 3, 20m)"},
      {"typed time before the QSO above it",
       [](auto& log) {
         log[2].Time.Set("11:58");
         log[2].Seconds.Set("00");
       },
       "1 QSO mit Handzeit außer der Reihe (erstes: Nr. 3, 11:58)"},
      {"time that is no time", [](auto& log) { log[2].Time.Set("25:00"); },
       "1 QSO mit unlesbarer Zeit (erstes: Nr. 3, \"25:00\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station();
    std::vector<QsoRecord> log = {clean, clean, clean};
    log[1].Time.Set("12:01");
    log[2].Time.Set("12:02");
    c.change(log);
    const std::vector<std::string> problems = ProblemsOf(log);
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
  EXPECT_EQ(ProblemsOf(marks), std::vector<std::string>{});

  // All at once in the window, which still writes on Enter.
  data::Settings.OwnCall = "NOCALL";
  data::Settings.OwnDistrict = "";
  data::Settings.Power = "viel";
  Configure({});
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.power);
    data::Settings.Power = c.power;
    OpenLog({Qso("OE3ABC", "AM", "80m", "SSB", "12:00", "30", "3.65")});
    post::Submission sub = post::PrepareSubmission();
    kit::CloseRecordFile(data::Log.LogFile);
    std::string categoryLine;
    for (const auto& h : sub.header)
      if (h.rfind("CATEGORY-POWER:", 0) == 0) categoryLine = h;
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
  EXPECT_EQ(order, (std::vector<std::string>{"2026-03-14 2300 OE3AAA", "2026-03-14 2305 OE3CCC",
                                             "2026-03-14 2310 OE3BBB", "2026-03-14 2310 OE3EEE",
                                             "2026-03-15 0005 OE3DDD"}));
  EXPECT_EQ(cbr.Tag("CATEGORY-BAND"), "80M");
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
  EXPECT_EQ(cbr.qsos[2].rcvdCall, "OE1BC");
  EXPECT_EQ(cbr.Tag("OPERATORS"), "OE1QQQ");
  EXPECT_EQ(cbr.Tag("CLAIMED-SCORE"), std::to_string(2 * (1 + 2 * 1)));  // IN on 40 m; 30 m gives nothing
  EXPECT_NE(checkScreen_.find("1 QSO mit Zeichen außer A-Z, 0-9, / im Rufzeichen (erstes: Nr. 3)"), std::string::npos)
      << checkScreen_;
  const std::string adif = ReadFile(kAdi);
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
  EXPECT_EQ(adif.substr(adif.size() - 7), "<EOH>\r\n");
  EXPECT_EQ(adif.find("<EOR>"), std::string::npos);
}

TEST_F(SubmissionTest, HeaderIsAsciiWithinSeventyFiveAndTheContestKeyIsChecked) {
  data::Settings.InfoLines[0] = kit::Utf8ToCp437("Ärger über Störungen ½ ") + std::string(60, 'x');
  data::Settings.OpName = kit::Utf8ToCp437("Renée Ölz");
  Configure({{"email", "a@b.c"}, {"category-operator", "MULTI-OP"}});
  OpenLog({});
  post::Submission sub = post::PrepareSubmission();
  EXPECT_EQ(sub.header[1], "CONTEST: QUARNO-CONTEST");  // the key's default
  EXPECT_NE(std::find(sub.header.begin(), sub.header.end(), "CATEGORY-OPERATOR: MULTI-OP"), sub.header.end());
  EXPECT_NE(std::find(sub.header.begin(), sub.header.end(), "NAME: Rene Oelz"), sub.header.end());
  const std::string soapbox = "SOAPBOX: Aerger ueber Stoerungen  " + std::string(60, 'x');
  EXPECT_NE(std::find(sub.header.begin(), sub.header.end(), soapbox.substr(0, 75)), sub.header.end());
  for (const std::string& h : sub.header) EXPECT_LE(h.size(), 75u) << h;

  // The key takes only what Cabrillo's CONTEST allows.
  kit::config::Values v;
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
  hl::TypeScan(kit::key::kPgUp);
  hl::TypeScan(kit::key::kHome);
  hl::Then([&] { back = hl::ScreenUtf8(); });
  hl::TypeKey(kit::key::kEsc);
  hl::TypeKey(kit::key::kEsc);
  RunResult r = RunScreen(post::PostProcessingMenu);
  EXPECT_FALSE(r.scriptEnded || r.runtimeError);
  // The list is longer than the window: its end only after End.
  EXPECT_EQ(top.find(" END-OF-LOG:"), std::string::npos) << top;
  EXPECT_NE(top.find("↓║"), std::string::npos) << top;
  EXPECT_NE(end.find(" ... 1 QSO-Zeile in zeitlicher Reihenfolge"), std::string::npos) << end;
  EXPECT_NE(end.find(" END-OF-LOG:"), std::string::npos) << end;
  EXPECT_EQ(end.find("Keine Probleme gefunden."), std::string::npos) << end;
  EXPECT_NE(end.find("↑ ║"), std::string::npos) << end;
  EXPECT_EQ(back, top);
  EXPECT_FALSE(Exists(kCbr));
}

TEST_F(SubmissionTest, EscWritesNothing) {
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
