/*
 * Runs a Python HTTP server as a child process and steers it through small JSON files in a state
 * folder. The constructor returns once the script has written its port there. Each setter changes
 * one path's value in the file for its kind of behaviour, and the request queries read the log
 * that the server appends to. Nothing is cached on this side, so each query shows the log as it is
 * at that moment.
 */
#include "testing/media_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/json.h"
#include "testing/test_env.h"

extern char** environ;

namespace kavrin::testing {

namespace fs = std::filesystem;

LocalMediaServer::LocalMediaServer(const fs::path& root, const fs::path& state) : root_(root), state_(state) {
  fs::create_directories(state_);
  std::vector<std::string> argv = {kPython,   (sourceDir() / "testing" / "media_server.py").string(),
                                   "--root",  root_.string(),
                                   "--state", state_.string()};
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  const std::string logPath = (state_ / "server.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Standard error joins standard output in server.log, which the exception below quotes if the
  // script ends early.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int rc = ::posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start the media test server");

  const fs::path portFile = state_ / "port";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(portFile)) {
    int status = 0;
    // A return equal to the pid means that the child has ended and is now reaped, so pid_ must no
    // longer name it.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("media test server ended: " + readFile(logPath));
    }
    if (std::chrono::steady_clock::now() > until) throw std::runtime_error("media test server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  port_ = std::stoi(readFile(portFile));
}

LocalMediaServer::~LocalMediaServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // The kill only ends the child; waiting for it also frees its entry in the process table.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string LocalMediaServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

namespace {

// Reads the whole file, changes one key and writes it back, so values for other paths survive. A
// value of 0 or less removes the key, which is how the setters switch a behaviour off. Calls for
// the same file must come one after another, since each rewrites all of it.
void setServerValue(const fs::path& state, const std::string& file, const std::string& path, double value) {
  Json values = parseJsonText(fs::exists(state / file) ? readFile(state / file) : "{}");
  // Content that is not an object is replaced by an empty one, as keys could not be set on it.
  if (!values.is_object()) values = Json::object();
  if (value > 0) {
    values[path] = value;
  } else {
    values.erase(path);
  }
  const fs::path tmp = state / (file + ".tmp");
  writeFile(tmp, dumpJson(values));
  // The temporary file lies in the same folder, so the rename swaps it in whole and the server
  // does not read half a file.
  fs::rename(tmp, state / file);
}

}  // namespace

void LocalMediaServer::setDelay(const std::string& path, double seconds) const {
  setServerValue(state_, "delays.json", path, seconds);
}

void LocalMediaServer::setRate(const std::string& path, double bytesPerSecond) const {
  setServerValue(state_, "rates.json", path, bytesPerSecond);
}

void LocalMediaServer::setStatus(const std::string& path, int status) const {
  setServerValue(state_, "statuses.json", path, status);
}

void LocalMediaServer::setChunked(const std::string& path, bool chunked) const {
  // False is stored as 0 and so removes the key.
  setServerValue(state_, "chunked.json", path, chunked ? 1 : 0);
}

void LocalMediaServer::setCut(const std::string& path, long bytes) const {
  setServerValue(state_, "cuts.json", path, static_cast<double>(bytes));
}

std::vector<std::string> LocalMediaServer::requestRanges(std::string_view prefix) const {
  std::vector<std::string> out;
  std::ifstream in(state_ / "requests.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    Json value = parseJsonText(line);
    // The object check comes first, because value() throws on any other kind of JSON; it also
    // drops lines that do not parse. An empty prefix matches every target.
    if (value.is_object() && value.value("target", "").starts_with(prefix)) out.push_back(value.value("range", ""));
  }
  return out;
}

std::vector<std::string> LocalMediaServer::requestTargets() const {
  std::vector<std::string> out;
  std::ifstream in(state_ / "requests.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    Json value = parseJsonText(line);
    if (value.is_object()) out.push_back(value.value("target", ""));
  }
  return out;
}

// Reads the whole log again about every 20 ms. Requests logged before the call count too, and the
// log is checked before the clock, so even a wait of 0 seconds finds a request that is already
// there.
bool LocalMediaServer::waitForRequest(std::string_view prefix, double seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    for (const auto& target : requestTargets()) {
      if (target.starts_with(prefix)) return true;
    }
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kavrin::testing
