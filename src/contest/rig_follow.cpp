// Row 1 of the entry screen and the run values that follow the rig.
//
// The run values change only here, called from the entry field's wait:
// an answer that arrives while a QSO is completed and written waits in the
// client until the field waits again, so a record always carries what the
// screen showed when Enter was pressed.
#include "contest/rig_follow.h"

#include "contest/entry_screen.h"
#include "kit/console.h"
#include "kit/cp437.h"
#include "kit/edit_field.h"
#include "kit/rig_client.h"
#include "kit/shared.h"

namespace contest {
namespace {

constexpr int kLineCol = 2, kLineRow = 1, kLineWidth = 55;  // columns 2-56

struct FollowState {
  bool force = true;         // write the line even if its text seems shown
  uint64_t version = ~0ull;  // status version last applied
  std::string problem;       // daemon problem last applied
  std::string line;          // text on row 1
  bool freqFromRig = false;  // CurFreq holds a frequency read from the rig
};

FollowState& F() {
  static FollowState f;
  return f;
}

// The text the program logs on a band when it does not know the frequency.
std::string BandFreqText(const std::string& band) {
  if (band == "40m") return "7.0 ";
  if (band == "30m") return "10.";
  return "3.5 ";
}

void ShowLine(const std::string& text, int color) {
  auto& f = F();
  std::string shown = kit::Cut(text, kLineWidth);
  shown.resize(kLineWidth, ' ');
  if (!f.force && shown == f.line) return;
  kit::SetTextColor(color);
  kit::WriteAt(kLineCol, kLineRow, shown);
  f.line = shown;
  f.force = false;
}

// The frequency of a contest band and mode that F1 tunes to.
int64_t TuneTarget(const std::string& band, bool cw) {
  if (band == "40m") return cw ? 7020000 : 7100000;
  if (band == "30m") return 10120000;
  return cw ? 3520000 : 3650000;
}

void ApplyRig(const kit::rig::RigStatus& st) {
  auto& e = Entry;
  auto& f = F();
  const std::string band = ContestBandOf(st.freqHz);
  const std::string mode = ContestModeOf(st.mode);
  const std::string where = "Rig: "_cp + FreqTextOf(st.freqHz) + " MHz " + st.mode;
  if (band.empty() || mode.empty()) {
    ShowLine(where + (band.empty() ? " - außerhalb der Contestbänder"_cp : " - Betriebsart nicht im Contest"_cp), 12);
    if (f.freqFromRig) e.CurFreq = BandFreqText(e.CurBand);
    f.freqFromRig = false;
    return;
  }
  ShowLine(where, 10);
  e.CurFreq = FreqTextOf(st.freqHz);
  f.freqFromRig = true;
  const bool bandChanged = band != e.CurBand, modeChanged = mode != e.CurMode;
  if (!bandChanged && !modeChanged) return;
  kit::SetTextColor(15);
  if (bandChanged) {
    e.CurBand = band;
    kit::WriteAt(11, 17, e.CurBand);
  }
  if (modeChanged) {
    // The reports follow as with F2.
    e.CurMode = mode;
    e.CurRstSent = e.CurRstRcvd = mode == "CW " ? "599-" : "59 -";
    kit::WriteAt(19, 17, e.CurMode);
    kit::WriteAt(40, 17, e.CurRstSent);
    kit::WriteAt(48, 17, e.CurRstRcvd);
  }
  kit::SetTextColor(10);
  RewriteBandModePanel();
  DrawBandModeMarker();
}

}  // namespace

std::string ContestBandOf(int64_t hz) {
  if (hz >= 3500000 && hz <= 3800000) return "80m";
  if (hz >= 7000000 && hz <= 7200000) return "40m";
  if (hz >= 10100000 && hz <= 10150000) return "30m";
  return "";
}

std::string ContestModeOf(const std::string& m) {
  if (m == "USB" || m == "LSB" || m == "AM" || m == "FM") return "SSB";
  if (m == "CW" || m == "CWR") return "CW ";
  return "";
}

std::string FreqTextOf(int64_t hz) {
  if (hz < 0) hz = 0;
  std::string frac = std::to_string(hz % 1000000);
  frac.insert(0, 6 - frac.size(), '0');
  while (frac.size() > 3 && frac.back() == '0') frac.pop_back();
  return std::to_string(hz / 1000000) + "." + frac;
}

void RigScreenStart() {
  auto& f = F();
  f.force = true;
  f.version = ~0ull;
  f.line.clear();
}

void FollowRig() {
  kit::rig::RigClient* rig = kit::rig::Client();
  const std::string& problem = kit::rig::DaemonProblem();
  if (!rig && problem.empty()) return;
  if (rig) rig->SetPolling(true);
  auto& f = F();
  const uint64_t version = rig ? rig->Status().version : 0;
  if (!f.force && version == f.version && problem == f.problem) return;
  f.version = version;
  f.problem = problem;
  const uint8_t attr = kit::TextAttr();
  if (!problem.empty() || !rig || !rig->Status().connected) {
    ShowLine(problem.empty() ? "Rig: keine Verbindung" : problem, 12);
    if (f.freqFromRig) Entry.CurFreq = BandFreqText(Entry.CurBand);
    f.freqFromRig = false;
  } else if (!rig->Status().known) {
    ShowLine("Rig: verbunden", 10);
  } else {
    ApplyRig(rig->Status());
  }
  kit::SetTextAttr(attr);
}

void PauseRig() {
  if (kit::rig::RigClient* rig = kit::rig::Client()) rig->SetPolling(false);
}

bool TuneRig(uint8_t scan) {
  kit::rig::RigClient* rig = kit::rig::Client();
  if (!rig || !rig->Status().connected) return false;
  const auto& e = Entry;
  if (scan == kit::key::kF1) {
    const std::string next = e.CurBand == "80m" ? "40m" : e.CurBand == "40m" ? "30m" : "80m";
    return rig->TuneFrequency(TuneTarget(next, e.CurMode == "CW "));
  }
  if (scan == kit::key::kF2) {
    // Sideband as usual on the band: lower below 10 MHz.
    const std::string mode = e.CurMode == "SSB" ? "CW" : e.CurBand == "30m" ? "USB" : "LSB";
    return rig->TuneMode(mode);
  }
  return false;
}

}  // namespace contest
