#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <system_error>

namespace kavrin {

// True when an argument asks for the headless self-test: "--qa-smoke" (any
// case, surrounding blanks) or an argument starting with "--qa-smoke=".
bool smokeCommandRequested(const std::vector<std::string>& args);

// Runs the self-test and answers the process exit code.
int runSmokeCommand(const std::vector<std::string>& args);

// While a self-test run has set the process-wide state root, a state folder
// or file is redirected into it: (root/name, true). Otherwise ({}, false).
std::pair<std::filesystem::path, bool> smokeStateDirectoryPath(std::string_view name);
std::pair<std::filesystem::path, bool> smokeStateFilePath(std::string_view name);
// Sets or clears (empty path) the state root; used by the self-test runner.
void setSmokeStateRoot(const std::filesystem::path& root);

// (true, {}) for a symbolic link, (false, {}) for anything else that exists,
// (false, error) when the path cannot be examined.
std::pair<bool, std::error_code> smokePathHasReparsePoint(const std::filesystem::path& path);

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
