#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <system_error>

#include "shell/state_folders.h"

namespace kavrin {

// True when an argument asks for the headless self-test: "--qa-smoke" (any
// case, surrounding blanks) or an argument starting with "--qa-smoke=".
bool smokeCommandRequested(const std::vector<std::string>& args);

// Runs the self-test and answers the process exit code.
int runSmokeCommand(const std::vector<std::string>& args);

// The self-test's record of the yt-dlp commands a download started.
class SmokeAudioCommandAudit {
 public:
  void record(const std::vector<std::string>& args);

  struct Snapshot {
    int commands = 0;
    std::vector<std::pair<std::string, int>> formats;        // -f / --format
    std::vector<std::pair<std::string, int>> audioFormats;   // --audio-format
    std::vector<std::pair<std::string, int>> audioQualities; // --audio-quality
    bool extractAudio = false;
    bool ignoreConfig = false;
  };
  Snapshot snapshot() const;

 private:
  mutable std::mutex mu_;
  Snapshot data_;
};

}  // namespace kavrin
