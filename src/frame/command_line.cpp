// The command line and the start-up configuration. Messages here are for a
// shell, so they are English and UTF-8, like the program's other lines on
// stderr; the screens stay German.
#include "frame/command_line.h"

#include <getopt.h>

#include <string>

#include "data/settings.h"
#include "kit/config.h"
#include "kit/version.h"

namespace frame {
namespace {

constexpr const char* kUsage = "Usage: quarno [--config FILE] [--print-config] [--help] [--version]\n";

enum Option { kHelp = 1, kVersion, kConfig, kPrintConfig };

const option kOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"config", required_argument, nullptr, kConfig},
    {"print-config", no_argument, nullptr, kPrintConfig},
    {nullptr, 0, nullptr, 0},
};

void PrintHelp(std::FILE* out) {
  std::string text = kUsage;
  text +=
      "\n"
      "A log program for the QUARNO CONTEST on 80 m and 40 m, in German, on an\n"
      "80 x 25 terminal. Start it in the directory that holds the contest's files\n"
      "(BEZIRKE.DAT, QUARNOC.DAT, the log); without options it starts at once.\n"
      "\n"
      "Options:\n"
      "  --config FILE   read the configuration from FILE instead of looking for it\n"
      "  --print-config  show the configuration in effect and where each value\n"
      "                  comes from, then end\n"
      "  --help          show this help, then end\n"
      "  --version       show the program's name and version, then end\n"
      "\n"
      "Configuration: quarno.conf in the working directory, else\n"
      "$XDG_CONFIG_HOME/quarno/quarno.conf (~/.config/quarno/quarno.conf); one\n"
      "\"key = value\" per line, '#' starts a comment. Keys and their defaults:\n";
  for (const kit::config::Key& k : kit::config::Keys()) {
    std::string line = "  " + std::string(k.name) + " =";
    if (*k.defaultValue) line += " " + std::string(k.defaultValue);
    text += line + "\n";
    text += "      " + std::string(k.help) + "\n";
  }
  text +=
      "\n"
      "Exit status: 0 at a regular end; 2 for a bad option or configuration;\n"
      "1 when the program cannot start; a run-time error's number when a file or\n"
      "the printer fails. See quarno(1).\n";
  std::fputs(text.c_str(), out);
}

void PrintVersion(std::FILE* out) { std::fprintf(out, "quarno %s\n", kit::VersionText); }

// In the form of the file itself, so the output can be kept as quarno.conf.
void PrintConfig(const kit::config::Loaded& loaded, std::FILE* out) {
  std::string text = "# configuration file: ";
  text += loaded.file.empty() ? "none found, every key at its default" : loaded.file;
  text += "\n";
  for (const kit::config::Key& k : kit::config::Keys()) {
    const kit::config::Setting& s = loaded.values.Get(k.name);
    std::string line = std::string(k.name) + " = " + s.value;
    if (line.size() < 40) line.resize(40, ' ');
    text += line + "  # " + s.origin + "\n";
  }
  std::fputs(text.c_str(), out);
}

StartRequest BadUsage(std::FILE* err, const std::string& what) {
  std::fprintf(err, "quarno: %s\n%sTry 'quarno --help' for more information.\n", what.c_str(), kUsage);
  return {false, 2};
}

}  // namespace

StartRequest ReadCommandLine(int argc, char* argv[], std::FILE* out, std::FILE* err) {
  bool help = false, version = false, printConfig = false;
  std::string configFile;
  opterr = 0;  // the messages are ours
  optind = 0;  // a fresh scan, also when called a second time
  for (;;) {
    int c = getopt_long(argc, argv, ":", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case kHelp: help = true; break;
      case kVersion: version = true; break;
      case kPrintConfig: printConfig = true; break;
      case kConfig:
        if (optarg[0] == '\0') return BadUsage(err, "option '--config' needs a FILE");
        configFile = optarg;
        break;
      case ':': return BadUsage(err, "option '" + std::string(argv[optind - 1]) + "' needs a FILE");
      default: {
        // getopt_long puts a known long option given a value ("--help=yes")
        // into optopt as its code, a short option as its letter; an unknown
        // long option leaves optopt at 0 and is the argument itself.
        std::string arg = argv[optind - 1];
        if (optopt >= kHelp && optopt <= kPrintConfig)
          return BadUsage(err, "option '" + arg.substr(0, arg.find('=')) + "' takes no value");
        std::string name = optopt != 0 ? std::string("-") + char(optopt) : arg;
        return BadUsage(err, "unknown option '" + name + "'");
      }
    }
  }
  if (optind < argc) return BadUsage(err, "unexpected argument '" + std::string(argv[optind]) + "'");
  if (help) {
    PrintHelp(out);
    return {false, 0};
  }
  if (version) {
    PrintVersion(out);
    return {false, 0};
  }
  kit::config::Loaded loaded = kit::config::Load(configFile);
  if (!loaded.report.empty()) {
    std::fputs(loaded.report.c_str(), err);
    return {false, 2};
  }
  if (printConfig) {
    PrintConfig(loaded, out);
    return {false, 0};
  }
  kit::config::SetEffective(std::move(loaded.values));
  return {true, 0};
}

}  // namespace frame
