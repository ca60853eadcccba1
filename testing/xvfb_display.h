#pragma once

#include <string>
#include <sys/types.h>

namespace kavrin::testing {

// A private X server (Xvfb) for window tests: it picks a free display number
// itself (-displayfd), so parallel tests never share or collide. Killed and
// reaped when the object goes away, and ended by the kernel when the thread
// that made it dies (so make it on the test's own thread).
class XvfbDisplay {
 public:
  XvfbDisplay(int width = 1920, int height = 1080);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // ":N", empty when it did not start
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
};

}  // namespace kavrin::testing
