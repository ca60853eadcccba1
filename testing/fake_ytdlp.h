#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"

namespace kavrin::testing {

// A tools folder whose "yt-dlp" is testing/fake_ytdlp.py answering from
// rules the test sets (see the script for their form). It passes the tool
// discovery's health check like the real one.
class FakeYtDlp {
 public:
  explicit FakeYtDlp(const std::filesystem::path& dir);

  const std::filesystem::path& dir() const { return dir_; }

  // Replaces the rules; file parts are relative to testing/fixtures.
  void setRules(const Json& rules) const;
  // Makes "--version" (the tool discovery's health check) take this long.
  void setVersionDelay(double seconds);
  // Makes "--version" wait until releaseVersion(); the waiting check's
  // process id is then in heldVersionPid() (0 before it waits).
  void holdVersion();
  void releaseVersion() const;
  int heldVersionPid() const;
  // Every call's arguments (without the program), oldest first; version
  // checks are not calls.
  std::vector<std::vector<std::string>> calls() const;
  // Every start of the tool, version checks included, oldest first.
  std::vector<std::vector<std::string>> starts() const;

 private:
  std::filesystem::path dir_;
  double versionDelay_ = 0;
  bool versionHold_ = false;
  mutable Json rules_ = Json::array();  // kept for setVersionDelay
};

// Rule parts.
Json fakeStdout(const std::string& text);
Json fakeStderr(const std::string& text);
Json fakeStdoutFile(const std::string& fixture);
Json fakeStderrFile(const std::string& fixture);
Json fakeSleep(double seconds);
// Leaves a helper in a session of its own that keeps the output open this
// long, even after the tool itself was killed.
Json fakeHoldOutput(double seconds);
// Hands the command to the real tool `tool` with the link replaced by
// `link` (a local server's address); ends the rule.
Json fakeFetch(const std::string& tool, const std::string& link);
// Writes a file of that name and content into the output folder ("home:"
// of --paths) and names it in the tool's list of finished files.
Json fakeFinalFile(const std::string& name, const std::string& content);
// Only names the file of that name in the output folder as finished.
Json fakeListFinalFile(const std::string& name);
// Moves the output folder away and puts a symbolic link to `to` in its
// place, as a hostile tool might.
Json fakeSwapHomeForLink(const std::string& to);
// Makes the tool ignore every catchable signal from here on and note its
// pid in "ignore-stop.pid" in its folder.
Json fakeIgnoreStop();
// A rule: options that must all be present, a text the link must contain,
// the output parts and the exit status.
Json fakeRule(std::vector<std::string> when, const std::string& link, std::vector<Json> output, int exitStatus);

}  // namespace kavrin::testing
