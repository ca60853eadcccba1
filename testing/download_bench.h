#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/app.h"
#include "testing/media_server.h"
#include "testing/recording_shell.h"
#include "testing/test_env.h"

namespace kavrin::testing {

// What a download test through the page's bridge table stands on: its own
// test folders, a local media server over `www`, and one App with the real
// tools and the harness standing in for the program (its playback check and
// the plug-in beside it), sending its events to a recording window.
// A test's own sources go into `www` after the bench is made; the server
// reads each file when it is asked for it.
class DownloadBench {
 public:
  DownloadBench();
  ~DownloadBench();
  DownloadBench(const DownloadBench&) = delete;
  DownloadBench& operator=(const DownloadBench&) = delete;

  // A method called as the page calls it; a refused call fails the test
  // and answers null.
  Json call(std::string_view method, Json args);
  Json download(const Json& request) { return call("DownloadMedia", Json::array({request})); }

  // The job's progress events, in order.
  std::vector<Json> progress(std::int64_t jobId) const { return shell.downloadProgress(jobId); }

  // The staging folders left in the temporary folder, by name, sorted.
  std::vector<std::string> stagingFolders() const;

  ScopedTestEnv env;
  std::filesystem::path www;     // served, made
  std::filesystem::path target;  // a target folder, not made
  LocalMediaServer server;
  RecordingWindowShell shell;
  std::unique_ptr<App> app;
};

}  // namespace kavrin::testing
