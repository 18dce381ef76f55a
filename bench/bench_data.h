// The data every figure is taken on: generated logs of three sizes and a
// station-information file, written with the program's own record
// encoders into one working directory per log size.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace bench {

// The log sizes of every figure: a contest evening, a big multi-op log,
// the largest log 16-bit QSO numbers allow, and a log of a million
// records (32-bit counts), where every whole-log figure must have grown
// no faster than the log.
constexpr std::array<int, 4> kLogSizes = {300, 5000, 32767, 1000000};
constexpr int kLargestLog = 32767;
constexpr int kHugeLog = 1000000;
constexpr int kCallInfoStations = 20000;

constexpr const char* kOwnCall = "OE1XBN";  // the station that logs
constexpr const char* kOwnDistrict = "WI";  // its district in the sample table

// One QSO as the operator types it on the contest screen.
struct PlannedQso {
  std::string callKeys;      // typed into the call field after its "OE"
  std::string districtKeys;  // typed into the district field; empty: the offered one is taken
};

struct BenchDataValues {
  std::string Root;                    // temporary directory holding one directory per size
  std::vector<std::string> LogBytes;   // the generated log of each size, as stored (by index of kLogSizes)
  std::string CallInfoBytes;           // callinfo.dat as generated, 20 000 stations
  std::vector<std::string> SearchKeys; // per size: a call worked several times, as typed after "OE"
  std::vector<int> Stations;           // per size: stations in the log (the first of them are in callinfo)
  std::vector<PlannedQso> NewQsos;     // stations in no log: half typed in full, half known to callinfo
};
extern BenchDataValues Data;

// Generates everything under a new temporary directory below `parent`.
void PrepareData(const std::string& parent);
// Removes the temporary directory again.
void RemoveData();

int SizeIndex(int logSize);
std::string SizeDir(int logSize);
// The log file name the program forms for kOwnCall in the given year.
std::string LogFileNameFor(int year);

}  // namespace bench
