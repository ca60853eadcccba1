#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavrin::testing {

// A program started in a process group of its own, its output discarded, as
// a benchmark starts the real program: no test automation, no pipes to
// drain. Asked to end (SIGTERM, up to 5 s) and then its group killed when
// the object goes away.
class StartedProgram {
 public:
  explicit StartedProgram(const std::vector<std::string>& argv);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }  // -1 when it could not be started
  std::chrono::steady_clock::time_point started() const { return started_; }
  bool alive() const;

 private:
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace kavrin::testing
