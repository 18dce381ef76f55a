// The printer port as an appended file, a device node or a pipe.
//
// Nothing here may hold the program: the target is opened and written
// without blocking, and a printer that takes no byte for kPrinterWaitMs
// counts as not ready. The waiting in between goes through the console's
// delay, so an ending signal is seen there as in any other wait.
#include "kit/printer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/config.h"
#include "kit/console.h"
#include "kit/files.h"

namespace kit {
namespace {

constexpr int kPrinterWaitMs = 2000;  // longest a printer may keep us waiting
constexpr int kRetryMs = 50;          // pause between two tries meanwhile

// The errno of a printer that did not accept within the time: the port's
// time-out.
constexpr int kTimedOut = ETIMEDOUT;

std::string gPath = "LPT1.PRN";
int gFd = -1;   // kept open between jobs; reopened after a failure

bool IsPipe(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A pipe nobody reads yet refuses a non-blocking open; its reader may be
// a moment late, so it is asked again until the time is up.
int OpenTarget() {
  if (gFd >= 0) return 0;
  for (int waited = 0;; waited += kRetryMs) {
    int fd = ::open(gPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd >= 0) {
      gFd = fd;
      return 0;
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err != ENXIO || !IsPipe(gPath)) return err;
    if (waited >= kPrinterWaitMs) return kTimedOut;
    Delay(kRetryMs);
  }
}

// Writes all bytes: 0, or the errno the printer failed with. A printer
// that is busy (a full pipe, a device still printing) is waited for as
// long as it takes bytes now and then.
int WriteTarget(const char* data, size_t size) {
  size_t done = 0;
  int idle = 0;  // ms waited since the printer last took a byte
  while (done < size) {
    ssize_t n = ::write(gFd, data + done, size - done);
    if (n > 0) {
      done += size_t(n);
      idle = 0;
      continue;
    }
    int err = n < 0 ? errno : ENOSPC;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return err;
    if (idle >= kPrinterWaitMs) return kTimedOut;
    Delay(kRetryMs);
    idle += kRetryMs;
  }
  return 0;
}

uint8_t StatusFor(int err) {
  switch (err) {
    case 0: return 16;
    case kTimedOut: return 17;  // selected, but timed out
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EPIPE: return 48;      // nobody at the other end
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
    case ENOENT:
    case EPIPE:
    case kTimedOut: return 152;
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
  const char c = char(ch);
  if (int e = WriteTarget(&c, 1)) {
    ClosePrinter();
    return StatusFor(e);
  }
  return 16;
}

uint8_t PrinterSendCharThen(uint8_t ch, std::string_view then, std::string_view place) {
  int err = OpenTarget();
  if (err) return StatusFor(err);
  // One write where the printer takes both at once, which a file or a
  // pipe with room does: the check before a printout costs one system
  // call less. Whatever the printer does not take at once goes the way of
  // the character on its own and the bytes after it.
  std::string both(1, char(ch));
  both += then;
  ssize_t n;
  do n = ::write(gFd, both.data(), both.size());
  while (n < 0 && errno == EINTR);
  if (n == ssize_t(both.size())) return 16;
  if (n >= 1) {
    PrinterWrite(then.substr(size_t(n) - 1), place);
    return 16;
  }
  // Busy, room for less than both (a pipe takes a short write whole or
  // not at all), or refused: the character goes on its own, which waits
  // for a busy printer and tells a refusal by its status.
  const uint8_t status = PrinterSendChar(ch);
  if (status == 16) PrinterWrite(then, place);
  return status;
}

void PrinterWrite(std::string_view bytes, std::string_view place) {
  if (int err = OpenTarget()) RuntimeError(CriticalCode(err), place);
  if (int e = WriteTarget(bytes.data(), bytes.size())) {
    ClosePrinter();
    RuntimeError(CriticalCode(e), place);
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
