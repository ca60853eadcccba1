/*
 * Sets up a folder with a scripted yt-dlp and steers it through files there. Settings and rules go
 * out together in one scenario file, which is written anew on each change; the script's notes on
 * its calls and starts are read back from other files. The free functions build the JSON pieces
 * that rules are made of.
 */
#include "testing/fake_ytdlp.h"

#include <cstdlib>
#include <fstream>

#include "testing/test_env.h"

namespace kavrin::testing {

namespace fs = std::filesystem;

FakeYtDlp::FakeYtDlp(const fs::path& dir) : dir_(dir) {
  fs::create_directories(dir_);
  // Writes a scenario without rules before the program is in place, so the tool never stands there
  // without one.
  setRules(Json::array());
  const fs::path exe = dir_ / "yt-dlp";
  fs::copy_file(sourceDir() / "testing" / "fake_ytdlp.py", exe, fs::copy_options::overwrite_existing);
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
}

void FakeYtDlp::setVersionDelay(double seconds) {
  versionDelay_ = seconds;
  // The scenario is written as a whole, so the remembered rules go out again with the new delay.
  setRules(rules_);
}

void FakeYtDlp::holdVersion() {
  versionHold_ = true;
  setRules(rules_);
}

// The file's presence is the signal; it has no content.
void FakeYtDlp::releaseVersion() const { writeFile(dir_ / "version-release", ""); }

int FakeYtDlp::heldVersionPid() const {
  const std::string pid = readFile(dir_ / "version-held.pid");
  // No text yet means that no version check is waiting.
  return pid.empty() ? 0 : std::atoi(pid.c_str());
}

void FakeYtDlp::setRules(const Json& rules) const {
  rules_ = rules;
  Json scenario = Json::object();
  scenario["version"] = "2026.12.06";
  if (versionDelay_ > 0) scenario["versionSleep"] = versionDelay_;
  if (versionHold_) scenario["versionHold"] = true;
  scenario["fixtureDir"] = (sourceDir() / "testing" / "fixtures").string();
  scenario["rules"] = rules;
  // Written beside the target and then renamed over it, so a tool starting at that moment reads
  // either the old scenario or the new one, never half a file.
  const fs::path tmp = dir_ / "fake-ytdlp.json.tmp";
  writeFile(tmp, dumpJson(scenario));
  fs::rename(tmp, dir_ / "fake-ytdlp.json");
}

namespace {

std::vector<std::vector<std::string>> readArgumentLines(const fs::path& file) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    Json value = parseJsonText(line);
    if (!value.is_array()) continue;
    std::vector<std::string> args;
    // An argument that is no string becomes "" instead of being dropped, so the others keep their
    // positions: ["-J", 5] gives "-J" and "".
    for (const auto& a : value) args.push_back(a.is_string() ? a.get<std::string>() : std::string());
    out.push_back(std::move(args));
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> FakeYtDlp::calls() const { return readArgumentLines(dir_ / "calls.jsonl"); }

std::vector<std::vector<std::string>> FakeYtDlp::starts() const { return readArgumentLines(dir_ / "starts.jsonl"); }

Json fakeStdout(const std::string& text) { return Json{{"stream", "stdout"}, {"text", text}}; }
Json fakeStderr(const std::string& text) { return Json{{"stream", "stderr"}, {"text", text}}; }
Json fakeFinalFile(const std::string& name, const std::string& content) {
  return Json{{"finalFile", Json{{"name", name}, {"text", content}}}};
}
Json fakeListFinalFile(const std::string& name) {
  return Json{{"finalFile", Json{{"name", name}, {"listOnly", true}}}};
}
Json fakeSwapHomeForLink(const std::string& to) { return Json{{"swapHome", Json{{"to", to}}}}; }
Json fakeStdoutFile(const std::string& fixture) { return Json{{"stream", "stdout"}, {"file", fixture}}; }
Json fakeStderrFile(const std::string& fixture) { return Json{{"stream", "stderr"}, {"file", fixture}}; }
Json fakeSleep(double seconds) { return Json{{"sleep", seconds}}; }
Json fakeHoldOutput(double seconds) { return Json{{"holdOutput", seconds}}; }

Json fakeFetch(const std::string& tool, const std::string& link) {
  return Json{{"fetch", Json{{"tool", tool}, {"link", link}}}};
}

Json fakeIgnoreStop() { return Json{{"ignoreStop", true}}; }

Json fakeRule(std::vector<std::string> when, const std::string& link, std::vector<Json> output, int exitStatus) {
  Json rule = Json::object();
  rule["when"] = when;
  rule["link"] = link;
  // The parts keep the order in which the test lists them.
  Json parts = Json::array();
  for (auto& p : output) parts.push_back(std::move(p));
  rule["output"] = std::move(parts);
  rule["exit"] = exitStatus;
  return rule;
}

}  // namespace kavrin::testing
