// Generation of the benchmark's logs and callinfo file. One contest of
// a million QSOs is made up once (fixed seed, so every run measures the
// same bytes); the smaller logs are its first 300, 5 000 and 32 767 QSOs.
#include "bench/bench_data.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

#include "callinfo/callinfo_file.h"
#include "contest/district_table.h"
#include "data/qso_record.h"

namespace bench {

BenchDataValues Data;

namespace {

struct Station {
  std::string call;      // as stored, without padding
  std::string district;  // its district identifier
  int state = 0;         // federal state of that district
};

// Districts of the sample table by federal state, read with the program's
// own table reader.
std::map<int, std::vector<const contest::DistrictEntry*>> DistrictsByState() {
  std::map<int, std::vector<const contest::DistrictEntry*>> out;
  for (const auto& e : contest::DistrictTable.Entries) out[contest::StateNumber(e)].push_back(&e);
  return out;
}

class Generator {
 public:
  Generator() : rng_(20260314u) {}

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // A call sign no station has yet: mostly "OE" + area + two or three
  // letters, some portable, a few official stations ("OE" + letter + two
  // digits).
  Station NewStation(const std::map<int, std::vector<const contest::DistrictEntry*>>& byState) {
    for (;;) {
      Station s;
      int area = Uniform(1, 9);
      if (Chance(0.005)) {
        const char letters[] = "CHPYK";
        s.call = std::string("OE") + letters[Uniform(0, 4)] + char('0' + Uniform(0, 9)) + char('0' + Uniform(0, 9));
      } else {
        s.call = "OE" + std::to_string(area);
        int n = Chance(0.4) ? 2 : 3;
        for (int i = 0; i < n; ++i) s.call += char('A' + Uniform(0, 25));
        if (Chance(0.01)) s.call += "/P";
      }
      if (!used_.insert(s.call).second) continue;
      auto it = byState.find(area);
      const auto& pool = it != byState.end() && !it->second.empty() ? it->second : byState.begin()->second;
      const contest::DistrictEntry* d = pool[size_t(Uniform(0, int(pool.size()) - 1))];
      s.district = d->Code;
      s.state = contest::StateNumber(*d);
      return s;
    }
  }

 private:
  std::mt19937 rng_;
  std::set<std::string> used_;
};

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

data::QsoRecord RecordFor(const Station& s, const std::string& band, const std::string& mode, std::time_t utc,
                             bool typedTime) {
  data::QsoRecord r;
  std::string call = s.call;
  call.resize(13, ' ');
  r.Call.Set(call);
  std::tm tm{};
  gmtime_r(&utc, &tm);
  r.Day.Set(TwoDigits(tm.tm_mday));
  r.Month.Set(TwoDigits(tm.tm_mon + 1));
  r.Year.Set(TwoDigits(tm.tm_year % 100));
  r.Time.Set(TwoDigits(tm.tm_hour) + ":" + TwoDigits(tm.tm_min));
  r.Seconds.Set(typedTime ? "00" : TwoDigits(tm.tm_sec));
  r.Freq.Set(band == "80m" ? "3.5 " : band == "40m" ? "7.0 " : "10.");
  r.Band.Set(band);
  r.Mode.Set(mode);
  std::string prefix = mode == "CW " ? "599-" : "59 -";
  r.RstSent.Set(prefix + kOwnDistrict);
  r.RstRcvd.Set(prefix);
  r.District.Set(s.district);
  r.State = int16_t(s.state);
  return r;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int SizeIndex(int logSize) {
  for (size_t i = 0; i < kLogSizes.size(); ++i)
    if (kLogSizes[i] == logSize) return int(i);
  throw std::runtime_error("no log of size " + std::to_string(logSize));
}

std::string SizeDir(int logSize) { return Data.Root + "/log" + std::to_string(logSize); }

std::string LogFileNameFor(int year) {
  return std::string(kOwnCall).substr(0, 6) + TwoDigits(year % 100) + ".LOG";
}

void PrepareData(const std::string& parent) {
  std::string tmpl = parent + "/quarno-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a directory in " + parent);
  Data = BenchDataValues{};
  Data.Root = tmpl;
  const std::string districts = std::string(QUARNO_SOURCE_DIR) + "/data/BEZIRKE.DAT";

  // The table as the program reads it.
  const std::string oldDir = std::filesystem::current_path().string();
  std::filesystem::current_path(Data.Root);
  std::filesystem::copy_file(districts, "BEZIRKE.DAT");
  contest::LoadDistrictTable();
  std::filesystem::remove("BEZIRKE.DAT");
  std::filesystem::current_path(oldDir);
  const auto byState = DistrictsByState();

  // The contest: about 5 % of the QSOs repeat a station worked before,
  // mostly on another band or mode; those on the same band and mode carry
  // the Dupe mark, as the duplicate evaluation would leave them.
  Generator gen;
  std::vector<Station> stations;
  std::vector<int> qsoStation;
  std::set<std::string> worked;  // call + band + mode
  std::string log;
  std::tm start{};
  start.tm_year = 2026 - 1900;
  start.tm_mon = 2;
  start.tm_mday = 14;
  start.tm_hour = 7;
  std::time_t t = timegm(&start);
  for (int i = 0; i < kLogSizes.back(); ++i) {
    int who;
    // Past the largest 16-bit log most QSOs repeat a station: the call
    // signs of the generator run out otherwise (about 160 000 of them).
    if (!stations.empty() && gen.Chance(i < kLargestLog ? 0.05 : 0.9)) {
      who = gen.Uniform(0, int(stations.size()) - 1);
    } else {
      stations.push_back(gen.NewStation(byState));
      who = int(stations.size()) - 1;
    }
    int b = gen.Uniform(0, 99);
    std::string band = b < 55 ? "80m" : b < 95 ? "40m" : "30m";
    std::string mode = gen.Chance(0.6) ? "SSB" : "CW ";
    t += gen.Uniform(5, 35);
    // A QSO logged late with the time typed in: a few minutes back.
    bool typed = gen.Chance(0.01);
    std::time_t at = typed ? (t - gen.Uniform(60, 600)) / 60 * 60 : t;
    data::QsoRecord r = RecordFor(stations[size_t(who)], band, mode, at, typed);
    r.Dupe = !worked.insert(stations[size_t(who)].call + band + mode).second;
    uint8_t bytes[data::kQsoRecordSize];
    data::EncodeQso(r, bytes);
    log.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    qsoStation.push_back(who);
  }

  // callinfo.dat: half of it stations of the log (the earliest worked),
  // half stations the log does not know.
  std::vector<Station> extra;
  for (int i = 0; i < kCallInfoStations / 2 + 5; ++i) extra.push_back(gen.NewStation(byState));
  const char* names[] = {"Franz", "Maria", "Josef", "Anna", "Karl", "Herta", "Johann", "Gerti", "Alois", "Resi"};
  auto addInfo = [&](const Station& s) {
    callinfo::CallInfoRecord rec;
    std::string call = s.call;
    call.resize(13, ' ');
    rec.Call.Set(call);
    rec.District.Set(s.district);
    rec.Name.Set(names[gen.Uniform(0, 9)]);
    rec.Year.Set("25");
    uint8_t bytes[callinfo::kCallInfoRecordSize];
    callinfo::EncodeCallInfo(rec, bytes);
    Data.CallInfoBytes.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  };
  for (int i = 0; i < kCallInfoStations / 2; ++i) addInfo(stations[size_t(i)]);
  for (int i = 0; i < kCallInfoStations / 2; ++i) addInfo(extra[size_t(i)]);

  // The QSOs the entry figures log: new to the log, every second one known
  // to callinfo (its district is offered and taken with Enter).
  for (int i = 0; i < 5; ++i) {
    Station fresh = gen.NewStation(byState);
    Data.NewQsos.push_back({fresh.call.substr(2), fresh.district});
    Data.NewQsos.push_back({extra[size_t(i)].call.substr(2), ""});
  }

  for (int n : kLogSizes) {
    // The station worked most often in this log is the one searched for.
    std::map<int, int> count;
    int best = 0;
    for (int i = 0; i < n; ++i)
      if (++count[qsoStation[size_t(i)]] > count[best]) best = qsoStation[size_t(i)];
    Data.SearchKeys.push_back(stations[size_t(best)].call.substr(2));
    // Stations are numbered in the order they were first worked.
    Data.Stations.push_back(1 + *std::max_element(qsoStation.begin(), qsoStation.begin() + n));
    Data.LogBytes.push_back(log.substr(0, size_t(n) * data::kQsoRecordSize));

    const std::string dir = SizeDir(n);
    std::filesystem::create_directory(dir);
    std::filesystem::copy_file(districts, dir + "/BEZIRKE.DAT");
    WriteBytes(dir + "/" + LogFileNameFor(2026), Data.LogBytes.back());
    WriteBytes(dir + "/" + callinfo::kCallInfoFileName, Data.CallInfoBytes);
  }
  ::sync();
}

void RemoveData() {
  if (Data.Root.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(Data.Root, ec);
  Data.Root.clear();
}

}  // namespace bench
