#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/json.h"

namespace kavrin::testing {

// A local HTTPS server (testing/https_test_server.py) with a throwaway CA
// and a certificate for the given host names, for requests that the
// program sends to the real host names and the tests redirect to 127.0.0.1
// (curl's connect-to). Started in the constructor, killed in the
// destructor; failures to start are fatal test errors (thrown).
class HttpsTestServer {
 public:
  HttpsTestServer(const std::filesystem::path& folder, std::vector<std::string> hosts);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return port_; }
  std::filesystem::path caFile() const { return folder_ / "ca.pem"; }
  // "HOST:443:127.0.0.1:PORT" for every host the certificate names.
  std::vector<std::string> connectTo() const;

  // Replaces the routes (see the script for the form); takes effect with
  // the next request.
  void setRoutes(const Json& routes) const;

  // Every request so far, in arrival order: {"method","target","host",
  // "userAgent","accept","contentType","apiSecret"} and a POST's "body".
  std::vector<Json> requests() const;
  std::vector<std::string> requestTargets() const;
  // Forgets the requests so far.
  void clearRequests() const;

 private:
  std::filesystem::path folder_;
  std::vector<std::string> hosts_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kavrin::testing
