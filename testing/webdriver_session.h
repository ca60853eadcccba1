#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/json.h"

namespace kavrin::testing {

// A WebKitWebDriver process and the W3C WebDriver calls the window tests
// use. The driver starts the program itself (with the test process's
// environment), so the program must allow automation when asked to by a
// test; see the window shell.
class WebDriver {
 public:
  WebDriver();
  // A driver for a program already running with WEBKIT_INSPECTOR_SERVER set
  // to `target` (ip:port): attachSession opens a session on its page, again
  // after the page's process has ended (which ends the session).
  explicit WebDriver(const std::string& target);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }

  // Starts the program under automation and opens a session on it.
  std::expected<void, std::string> startSession(const std::string& binary, const std::vector<std::string>& args = {});
  std::expected<void, std::string> attachSession();
  // Ends the session (the driver closes the program if it still runs).
  void endSession();

  // Runs a script in the page; `return` gives its value. The async form
  // gets a callback as its last argument.
  std::expected<Json, std::string> execute(const std::string& script);
  std::expected<Json, std::string> executeAsync(const std::string& script);
  // Runs `expression` until it is truthy or the time is up; its last value.
  std::expected<Json, std::string> waitFor(const std::string& expression, std::chrono::milliseconds limit);
  // The page as a PNG file's bytes.
  std::expected<std::string, std::string> screenshotPng();

  // Ends the driver (with a program it still runs) and starts a new one,
  // whose programs take the test process's environment as it is now.
  std::expected<void, std::string> restart();

  // The program the driver started (a child of the driver), or -1.
  pid_t programPid() const;
  // Waits until the driver's program has ended (the limit scaled as the
  // tests' time scale says); false when it still runs.
  bool waitForProgramExit(std::chrono::milliseconds limit) const;

 private:
  void startDriver();
  void stopDriver();
  std::expected<Json, std::string> request(const std::string& method, const std::string& path, const Json* body,
                                           long timeoutSeconds = 120);

  std::string target_;
  pid_t driverPid_ = -1;
  int port_ = 0;
  std::string session_;
  std::string error_;
};

// A script's answer as JSON text ("error: ..." when the call failed), for
// comparisons and failure messages.
inline std::string text(const std::expected<Json, std::string>& value) {
  if (!value) return "error: " + value.error();
  return dumpJson(*value);
}

// Whether a script answered exactly true.
inline bool truthy(const std::expected<Json, std::string>& value) { return value && *value == true; }

}  // namespace kavrin::testing
