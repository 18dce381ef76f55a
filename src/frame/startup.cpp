// Start-up, the regular end, and the log file as a whole.
#include "frame/startup.h"

#include "callinfo/callinfo_file.h"
#include "contest/district_table.h"
#include "contest/entry_screen.h"
#include "contest/exchange_entry.h"
#include "contest/rate_stats.h"
#include "contest/stats.h"
#include "data/qso_record.h"
#include "data/settings.h"
#include "frame/main_menu.h"
#include "kit/console.h"
#include "kit/edit_field.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/printer.h"
#include "kit/printout.h"
#include "kit/screen.h"
#include "kit/shared.h"
#include "kit/terminal.h"
#include "logedit/browse_log.h"
#include "logedit/log_replace.h"
#include "post/class_eval.h"
#include "post/export.h"
#include "post/submission.h"

namespace frame {

using data::SettingsValues;
using data::Settings;
using data::RunOptions;
using data::Options;
using data::kSettingsFileName;
using data::LoadSettings;
using data::SaveSettings;
using data::WriteSettingsFile;
using data::MarkSettingsStored;
namespace {

// What the ways out other than ExitProgram need to know of this run.
struct RunRecord {
  std::string CreatedLog;       // name of the log this run created, "" when none
  bool SettingsLoaded = false;  // the settings in memory stem from start-up's load
};
RunRecord Run;

// A log that this run created and that never got a record is no one's log:
// it goes on every way out, as the regular end lets an empty log go.
void DropEmptyCreatedLog() {
  auto& log = data::Log;
  if (Run.CreatedLog.empty() || !kit::IsOpen(log.LogFile) || log.LogFile.name != Run.CreatedLog) return;
  if (kit::RecordCount(log.LogFile, log.LogFile.name) != 0) return;
  kit::CloseRecordFile(log.LogFile);
  kit::EraseFile(Run.CreatedLog);
  kit::TakeIoResult();
}

}  // namespace

void ResetProgramState() {
  Run = RunRecord{};
  Settings = SettingsValues{};
  MarkSettingsStored();
  Options = RunOptions{};
  contest::Entry = contest::EntryState{};
  contest::Stats = contest::StatsValues{};
  contest::DistrictTable = contest::DistrictTableState{};
  contest::Exchange = contest::ExchangeState{};
  contest::Rates = contest::RateFigures{};
  logedit::Browser = logedit::BrowserState{};
  callinfo::Lookup = callinfo::LookupValues{};
  if (kit::IsOpen(data::Log.LogFile)) kit::CloseRecordFile(data::Log.LogFile);
  data::Log = data::LogFileState{};
  kit::Ui = kit::UiValues{};
  kit::TakeIoResult();
  kit::printout::DropOnlineJob();
}

std::string MakeLogFileName() {
  std::string year = std::to_string(kit::Now().year);
  std::string digits = year.size() >= 4 ? year.substr(2, 2) : year;
  return kit::Cut(Settings.OwnCall, 6) + digits + ".LOG";
}

bool IsReservedFileName(const std::string& name) {
  if (kit::IsNonRegularFile(name)) return true;
  const std::string& open = data::Log.LogFile.name;
  const std::string reserved[] = {
      kSettingsFileName,
      "BEZIRKE.DAT",
      callinfo::kCallInfoFileName,
      kit::PrinterPath(),
      logedit::kTempLogName,
      post::kSsbLogName,
      post::kCwLogName,
      post::ExportFileName(name, ".ADI"),
      post::ExportFileName(name, ".TXT"),
      post::CabrilloFileName(name),
      open.empty() ? std::string() : post::ExportFileName(open, ".ADI"),
      open.empty() ? std::string() : post::ExportFileName(open, ".TXT"),
      open.empty() ? std::string() : post::CabrilloFileName(open),
      open.empty() ? std::string() : post::Adif3FileName(open),
  };
  for (const std::string& r : reserved)
    if (kit::SameFileNames(name, r)) return true;
  return false;
}

void OpenLogFile() {
  auto& log = data::Log;
  Run.CreatedLog.clear();
  if (kit::FileExists(log.LogFileName)) {
    contest::Entry.RecountPending = true;
    data::OpenLog(data::LogOpen::Existing);
  } else if (data::OpenLog(data::LogOpen::Create)) {
    Run.CreatedLog = log.LogFile.name;
  }
}

void CloseLogFile() {
  auto& log = data::Log;
  bool empty = kit::IsOpen(log.LogFile) && data::LogRecordCount() == 0;
  kit::CloseRecordFile(log.LogFile);
  int code = kit::TakeIoResult();
  // The file goes by the name it was opened under: the main menu has often
  // set LogFileName to the next file already.
  if (empty && code == 0) {
    kit::EraseFile(log.LogFile.name);
    code = kit::TakeIoResult();
  }
  kit::SetIoResult(code);
  kit::DiskErrorDialog("altes Log");
}

void ExitProgram() {
  CloseLogFile();
  SaveSettings();
  kit::ClosePrinter();
  kit::ResetStartColors();
  kit::SetWindow(1, 1, 80, 25);
  kit::ClearWindow();
  const std::string farewell = "Good luck in Contest, de QQ0XQX";
  kit::WriteAt(1, 2, farewell);
  kit::GotoXY(1, 22);
  kit::WriteLn();
  throw kit::ProgramExit{0, farewell};
}

void RemoveLeftovers() {
  const std::string& log = data::Log.LogFileName;
  const std::string leftovers[] = {
      logedit::kTempLogName,
      kit::DirectoryPart(kit::ResolveLinks(log)) + logedit::kTempLogName,
      kit::ReplacementName(kSettingsFileName),
      kit::ReplacementName(post::kSsbLogName),
      kit::ReplacementName(post::kCwLogName),
      kit::ReplacementName(post::ExportFileName(log, ".ADI")),
      kit::ReplacementName(post::ExportFileName(log, ".TXT")),
      kit::ReplacementName(post::CabrilloFileName(log)),
      kit::ReplacementName(post::Adif3FileName(log)),
  };
  for (const std::string& name : leftovers) kit::RemoveLeftover(name);
}

void RunProgram() {
  try {
    kit::InitScreenKit();
    ResetProgramState();
    LoadSettings();
    Run.SettingsLoaded = true;
    data::Log.LogFileName = MakeLogFileName();
    RemoveLeftovers();
    kit::SetTextColor(10);
    kit::SetTextBackground(1);
    OpenLogFile();
    contest::LoadDistrictTable();
    MainMenu();
  } catch (const kit::terminal::Terminated&) {
    // Closing the window or a shutdown must not cost the settings made in
    // the menus. Before the load has finished, memory holds only defaults
    // that would overwrite the operator's file.
    if (Run.SettingsLoaded) WriteSettingsFile();
    DropEmptyCreatedLog();
    throw;
  } catch (const kit::RuntimeErrorExit&) {
    DropEmptyCreatedLog();
    throw;
  } catch (const std::exception&) {
    DropEmptyCreatedLog();
    throw;
  }
}

}  // namespace frame
