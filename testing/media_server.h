#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::testing {

// A local plain-HTTP server (testing/media_server.py) that serves one folder
// on 127.0.0.1 with an ephemeral port, logs every request and can hold
// responses back. Started in the constructor, killed in the destructor;
// a failure to start throws.
class LocalMediaServer {
 public:
  // `root` is served; `state` (created) holds the port, log and delays.
  LocalMediaServer(const std::filesystem::path& root, const std::filesystem::path& state);
  ~LocalMediaServer();
  LocalMediaServer(const LocalMediaServer&) = delete;
  LocalMediaServer& operator=(const LocalMediaServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (path starts with "/").
  std::string url(std::string_view path) const;

  // Holds back every response to `path` (no query; "*" for all) by `seconds`;
  // 0 removes the delay. A lower value also lets responses already held
  // back go sooner.
  void setDelay(const std::string& path, double seconds) const;

  // Sends the body of every file response to `path` (no query; "*" for
  // all) at `bytesPerSecond`; 0 removes the limit.
  void setRate(const std::string& path, double bytesPerSecond) const;

  // Answers every request for `path` (no query; "*" for all) with the HTTP
  // `status` and an empty body instead of the file; 0 serves the file again.
  void setStatus(const std::string& path, int status) const;

  // Sends `path` (no query; "*" for all) without its length, in chunks, as
  // a live or generated stream is sent; false sends it with its length again.
  void setChunked(const std::string& path, bool chunked) const;

  // Closes the connection after `bytes` of the body of `path` (no query; "*"
  // for all), its full length announced: a connection dropped in the
  // middle. 0 sends the whole body again.
  void setCut(const std::string& path, long bytes) const;

  // Request targets (path and query) in arrival order.
  std::vector<std::string> requestTargets() const;
  // The Range headers of the requests for a target starting with `prefix`
  // ("" for a request without one), in arrival order.
  std::vector<std::string> requestRanges(std::string_view prefix) const;
  // Waits until a request for a target starting with `prefix` arrived.
  bool waitForRequest(std::string_view prefix, double seconds) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path state_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kavrin::testing
