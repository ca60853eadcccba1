/*
 * Runs a Python HTTPS server as a child process and exchanges data with it through files in one
 * folder. The constructor writes an empty route table, spawns the script and polls for the port
 * file before it returns. From then on tests replace routes.json and read requests.jsonl, and the
 * destructor kills the child. Both sides work on the folder by path, so it has to stay in place as
 * long as the object lives.
 */
#include "testing/https_test_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/test_env.h"

extern char** environ;

namespace kavrin::testing {

namespace fs = std::filesystem;

HttpsTestServer::HttpsTestServer(const fs::path& folder, std::vector<std::string> hosts)
    : folder_(folder), hosts_(std::move(hosts)) {
  fs::create_directories(folder_);
  // The route table is in place before the child starts, so the script can find one from its first
  // request.
  setRoutes(Json::object());
  std::vector<std::string> argv = {kPython, (sourceDir() / "testing" / "https_test_server.py").string(), "--dir",
                                   folder_.string()};
  for (const auto& h : hosts_) {
    argv.push_back("--host");
    argv.push_back(h);
  }
  // posix_spawn wants mutable pointers ended by a null; these point into argv's strings, so argv
  // must not change from here on.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  const std::string logPath = (folder_ / "server.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = ::posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start the HTTPS test server");

  const fs::path portFile = folder_ / "port";
  // Making the throwaway CA and certificates can take a while on a busy machine.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(portFile)) {
    int status = 0;
    // With WNOHANG this returns the pid only once the child has ended. The same call reaps it, so
    // pid_ must stop naming it.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("HTTPS test server ended: " + readFile(logPath));
    }
    if (std::chrono::steady_clock::now() > until) throw std::runtime_error("HTTPS test server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  port_ = std::stoi(readFile(portFile));
}

HttpsTestServer::~HttpsTestServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::vector<std::string> HttpsTestServer::connectTo() const {
  std::vector<std::string> out;
  for (const auto& h : hosts_) out.push_back(h + ":443:127.0.0.1:" + std::to_string(port_));
  return out;
}

void HttpsTestServer::setRoutes(const Json& routes) const {
  const fs::path tmp = folder_ / "routes.json.tmp";
  writeFile(tmp, dumpJson(routes));
  // A rename within one folder swaps the file in one step, so a reader gets the old table or the
  // new one, not half of one.
  fs::rename(tmp, folder_ / "routes.json");
}

std::vector<Json> HttpsTestServer::requests() const {
  std::vector<Json> out;
  std::ifstream in(folder_ / "requests.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    Json value = parseJsonText(line);
    // A line that does not parse, such as one read while half written, is left out.
    if (!value.is_discarded()) out.push_back(std::move(value));
  }
  return out;
}

std::vector<std::string> HttpsTestServer::requestTargets() const {
  std::vector<std::string> out;
  for (const auto& r : requests()) out.push_back(r.value("target", ""));
  return out;
}

void HttpsTestServer::clearRequests() const {
  std::error_code ec;
  // Empties the file in place; an error, such as no file yet, lands in `ec` and is ignored.
  fs::resize_file(folder_ / "requests.jsonl", 0, ec);
}

}  // namespace kavrin::testing
