// The private directory and the fresh program of every fuzz target.
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/startup.h"
#include "kit/console.h"
#include "kit/printer.h"
#include "kit/screen.h"

namespace fuzz {

namespace {
std::string gDir;  // the process's working directory, empty until made

void RemoveDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(gDir, ec);
}
}  // namespace

void EnterPrivateDirectory() {
  if (!gDir.empty()) return;
  // Memory-backed when possible: the log target syncs its file on every
  // input, which costs nothing there.
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = base + "/quarno-fuzz-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  gDir = tmpl;
  if (chdir(gDir.c_str()) != 0) {
    std::perror("chdir");
    std::abort();
  }
  std::atexit(RemoveDirectory);
}

void FreshProgram() {
  EnterPrivateDirectory();
  // Nothing an earlier input left behind may play a part in this one.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(gDir, ec))
    std::filesystem::remove_all(entry.path(), ec);
  kit::headless::Install();
  kit::ResetConsole(0x07);
  kit::InitScreenKit();
  kit::SetFaultHook(nullptr);
  kit::SetPrinterPath("LPT1.PRN");
  frame::ResetProgramState();
}

void PutFile(const std::string& name, const uint8_t* data, size_t size) {
  PutFile(name, std::string_view(reinterpret_cast<const char*>(data), size));
}

void PutFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  Require(bool(out), "the input file could not be written");
}

std::string GetFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

long FileSize(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

void Require(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "==quarno-fuzz== property broken: %.*s\n", int(what.size()), what.data());
  std::abort();
}

}  // namespace fuzz

// libFuzzer calls this before the first input: corpus directories, files to
// replay and artifact paths given relative to the caller's directory are
// made absolute, since every input runs in the private directory.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> kept;
  static std::vector<char*> args;
  const std::string here = std::filesystem::current_path().string() + "/";
  auto absolute = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : here + p; };
  kept.reserve(size_t(*argc));
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    if (i > 0 && !a.empty() && a[0] != '-') {
      a = absolute(a);
    } else {
      for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
        std::string f = flag;
        if (a.compare(0, f.size(), f) == 0) a = f + absolute(a.substr(f.size()));
      }
    }
    kept.push_back(a);
  }
  for (auto& a : kept) args.push_back(a.data());
  args.push_back(nullptr);
  *argv = args.data();
  fuzz::EnterPrivateDirectory();
  return 0;
}
