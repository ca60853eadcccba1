#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavrin {

// Settings that only tests and the harness change; the program runs with the
// defaults. Nothing here is reachable from the page or the command line.
struct AppTestSeams {
  // Folders searched for the tools instead of the executable's own folders.
  std::optional<std::vector<std::filesystem::path>> toolSearchDirs;
  // Where HTTPS requests really connect ("HOST:443:127.0.0.1:PORT", curl's
  // connect-to form) and the CA file that vouches for the local server; the
  // URLs, the Host header and every host check stay as they are.
  std::vector<std::string> httpsConnectTo;
  std::string httpsCaFile;
  // Time limits of the analysis's yt-dlp runs (90 s per command, 120 s for
  // the streamed playlist listing) shortened for tests.
  std::optional<std::chrono::milliseconds> analysisCommandTimeout;
  std::optional<std::chrono::milliseconds> playlistListingTimeout;
  // The executable that stands for the program where a child runs the
  // program itself (the playback check of finished MP4 files, the MP4
  // plug-in's KAVRIN_QT_APP, and the plug-in package beside it); in-process
  // tests point it at the harness. Empty: the running executable.
  std::string programPath;
  // Bytes per second at which a download's finished file is copied into a
  // target folder on another file system (0: as fast as it goes): a slow
  // drive, so that a test can stop the program in the middle of the copy.
  std::uint64_t publishBytesPerSecond = 0;
};

}  // namespace kavrin
