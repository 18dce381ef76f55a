// What every fuzz target shares: a private working directory for the
// process, a fresh program on the headless backend for each input, the
// input put into the file the reader opens, and a run of the reader that
// tells how it ended. Anything else the reader throws is left to escape, so
// libFuzzer reports it as a crash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// Creates a temporary directory once per process, changes into it and
// removes it again at exit.
void EnterPrivateDirectory();

// An empty private directory, and the headless backend, the console and
// every program value at their start values, as at the start of a run.
void FreshProgram();

// Replaces the file with exactly these bytes.
void PutFile(const std::string& name, const uint8_t* data, size_t size);
void PutFile(const std::string& name, std::string_view bytes);
std::string GetFile(const std::string& name);
long FileSize(const std::string& name);

// How a call of a reader ended.
enum class Ended { Returned, RuntimeError, WaitedForKey };
struct Outcome {
  Ended how = Ended::Returned;
  int code = 0;       // run-time error number
  std::string place;  // run-time error place
};

// Calls fn, catching only the two reactions a bad file may cause: the
// run-time error line and a dialog waiting for a key.
template <class Fn>
Outcome Run(Fn&& fn);

// Stops the process with a message when a property of the reader is broken;
// libFuzzer keeps the input that did it.
void Require(bool ok, std::string_view what);

}  // namespace fuzz

#include "kit/files.h"
#include "kit/headless.h"

template <class Fn>
fuzz::Outcome fuzz::Run(Fn&& fn) {
  Outcome o;
  try {
    fn();
  } catch (const kit::RuntimeErrorExit& e) {
    o.how = Ended::RuntimeError;
    o.code = e.code;
    o.place = e.place;
  } catch (const kit::headless::ScriptExhausted&) {
    o.how = Ended::WaitedForKey;
  }
  return o;
}
