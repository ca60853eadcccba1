#pragma once

// What the update tests share: one local HTTPS server for the suite that
// answers under the real update host name (the transport is redirected to
// it, the addresses and host checks stay real), and an App whose requests go
// there. Tests only.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/json.h"
#include "net/https_transport.h"
#include "core/app.h"
#include "testing/https_test_server.h"
#include "testing/test_env.h"
#include "update/update_server.h"

namespace kavrin::testing {

// A loopback port where nothing listens: connecting there is refused.
inline int closedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// A 64-digit digest.
inline const std::string kDigest(64, 'a');

// A manifest of the stable channel; `version`/`code` describe the offer and
// its linux-amd64 asset lies on the update host.
inline Json updateManifest(const std::string& version, int code) {
  return Json{{"product", "KAVRIN"},
              {"channel", "stable"},
              {"version", version},
              {"versionCode", code},
              {"publishedUtc", " 2026-03-01T10:00:00Z "},
              {"notes", {"Behebt ein Problem bei der Signaturprüfung während des Updatevorgangs."}},
              {"assets",
               {{"linux-amd64",
                 {{"installerUrl",
                   "https://" + std::string(updateServerHost()) + "/kavrin/stable/KAVRIN-" + version + ".tar.gz"},
                  {"sha256", kDigest},
                  {"size", 1234}}}}}};
}

class UpdateServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::filesystem::temp_directory_path() / ("kavrin-update-test-" + std::to_string(::getpid()));
    server_ = new HttpsTestServer(folder_, {std::string(updateServerHost()), "elsewhere.example"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  void SetUp() override {
    server_->clearRequests();
    server_->setRoutes(Json::object());
  }

  // An App whose HTTPS requests reach the local server.
  static std::unique_ptr<App> servedApp() {
    AppTestSeams seams;
    seams.httpsConnectTo = server_->connectTo();
    seams.httpsCaFile = server_->caFile().string();
    return std::make_unique<App>(seams);
  }
  // Where an App's update requests really connect.
  static HttpsConnectSeams seamsOf(const App& app) {
    return HttpsConnectSeams{app.seams().httpsConnectTo, app.seams().httpsCaFile};
  }
  // An App whose requests to the update host are refused on loopback.
  static std::unique_ptr<App> unreachableApp() {
    AppTestSeams seams;
    seams.httpsConnectTo = {std::string(updateServerHost()) + ":443:127.0.0.1:" + std::to_string(closedLoopbackPort())};
    return std::make_unique<App>(seams);
  }
  static Json redirectTo(const std::string& location, int status = 302) {
    return {{"status", status}, {"headers", {{"Location", location}}}};
  }
  static std::string onHost(const std::string& path) { return "https://" + std::string(updateServerHost()) + path; }

  ScopedTestEnv env_;
  static inline std::filesystem::path folder_;
  static inline HttpsTestServer* server_ = nullptr;
};

}  // namespace kavrin::testing
