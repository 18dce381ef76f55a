// The printer port as an appended file or a device node.
#include "kit/printer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "kit/config.h"
#include "kit/files.h"

namespace kit {
namespace {

std::string gPath = "LPT1.PRN";
int gFd = -1;   // kept open between jobs; reopened after a failure

int OpenTarget() {
  if (gFd >= 0) return 0;
  int fd = ::open(gPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return errno;
  gFd = fd;
  return 0;
}

uint8_t StatusFor(int err) {
  switch (err) {
    case 0: return 16;
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: return 48;
    case ENOSPC:
    case EDQUOT: return 56;
    case EACCES:
    case EPERM:
    case EROFS: return 24;
    default: return 72;
  }
}

int CriticalCode(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT: return 159;
    case ENXIO:
    case ENODEV:
    case ENOENT: return 152;
    default: return 160;
  }
}

}  // namespace

void SetPrinterPath(const std::string& path) {
  ClosePrinter();
  gPath = path;
}

const std::string& PrinterPath() { return gPath; }

// QUARNO_PRINTER has already had its say in the configuration.
void ConfigurePrinter() { SetPrinterPath(config::Get("printer")); }

uint8_t PrinterSendChar(uint8_t ch) {
  int err = OpenTarget();
  if (err) return StatusFor(err);
  ssize_t n;
  do n = ::write(gFd, &ch, 1);
  while (n < 0 && errno == EINTR);
  if (n == 1) return 16;
  int e = n < 0 ? errno : ENOSPC;
  ClosePrinter();
  return StatusFor(e);
}

void PrinterWrite(std::string_view bytes, std::string_view place) {
  if (int err = OpenTarget()) RuntimeError(CriticalCode(err), place);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(gFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n < 0 ? errno : ENOSPC;
      ClosePrinter();
      RuntimeError(CriticalCode(e), place);
    }
    done += size_t(n);
  }
}

void PrinterWriteLine(std::string_view line, std::string_view place) {
  std::string s(line);
  s += "\r\n";
  PrinterWrite(s, place);
}

void ClosePrinter() {
  if (gFd >= 0) ::close(gFd);
  gFd = -1;
}

}  // namespace kit
