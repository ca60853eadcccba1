#pragma once

// An ffprobe started before the file it is to look at is finished. Most of
// a probe's time is the program's own start (it loads some 200 libraries,
// 0.12 to 0.15 s here, against 0.03 to 0.05 s for reading the file's
// header): started while the tool still post-processes, it has loaded by
// the time the tool names its file, and then waits for the file's bytes on
// its standard input. Fed through a pipe, it reads the container's header
// as it would from the file, but cannot seek; a caller takes only its
// finding of a picture for sure and probes the file itself otherwise.

#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/cancel_token.h"
#include "base/error.h"
#include "base/run_tool.h"
#include "base/unique_fd.h"

namespace kavrin {

// What a video check asks ffprobe for: each stream's kind, and whether it is
// an attached picture (cover art, which is no video).
inline constexpr std::string_view kVideoCheckEntries = "stream=codec_type:stream_disposition=attached_pic";

class WaitingVideoProbe {
 public:
  // Starts ffprobe at once (on a thread of its own); `parent` ending kills it.
  WaitingVideoProbe(const std::string& ffprobe, const CancelToken& parent);
  // Kills a probe still waiting or running, and waits for its end.
  ~WaitingVideoProbe();
  WaitingVideoProbe(const WaitingVideoProbe&) = delete;
  WaitingVideoProbe& operator=(const WaitingVideoProbe&) = delete;

  // Feeds the open file `fd` from its start (at most as much as a probe
  // reads of a header, see the source) and answers whether ffprobe found a
  // video stream that is no attached picture; nothing when it gave no clear
  // answer (it failed, timed out, or `token` ended). Once only.
  std::optional<bool> probe(int fd, const CancelToken& token);

 private:
  void run(const std::string& ffprobe, UniqueFd theirs);
  void feed(int fd, const CancelToken& token, std::chrono::steady_clock::time_point deadline);

  CancelSource stop_;
  UniqueFd ours_;  // our end of its standard input
  std::mutex mu_;
  std::condition_variable ended_;
  std::optional<std::expected<ToolOutput, Error>> result_;  // guarded by mu_
  std::thread runner_;
};

}  // namespace kavrin
