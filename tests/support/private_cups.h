// A CUPS scheduler of the test's own: cupsd with its configuration, spool
// and logs in a temporary directory, listening on a free port of
// 127.0.0.1, with one queue whose backend copies each job into a folder
// the test reads. Started and stopped by its process id.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

class PrivateCups {
 public:
  PrivateCups() = default;
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;
  ~PrivateCups();

  // Starts cupsd and adds the queue; false with the reason when cupsd is
  // missing or does not answer.
  bool Start(const std::string& queue, std::string* why);
  // Ends cupsd; with removeFiles its folder goes too.
  void Stop(bool removeFiles = true);
  // "127.0.0.1:PORT", for CUPS_SERVER.
  const std::string& Server() const { return server_; }
  // Makes the queue refuse new jobs (cupsreject and cupsdisable).
  bool StopQueue();
  // Files the backend has written, waiting up to timeoutMs for `count`.
  std::vector<std::string> ArrivedJobs(size_t count, int timeoutMs);

 private:
  bool StartScheduler(std::string* why);
  std::string LastLogLine() const;
  std::string dir_, server_, queue_;
  pid_t pid_ = -1;
};

}  // namespace testing_support
