#pragma once

// The thumbnail frame of a video whose source offers no picture, taken from
// the downloaded file while the tool is still post-processing it (remuxing,
// merging, writing tags), instead of after the tool has ended. The frame is
// the same either way: those steps copy the pictures unchanged. What the
// tool then names as the job's one final file gets it; in any other case the
// frame is dropped and the ordinary extraction runs afterwards.

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/cancel_token.h"
#include "download/progress_events.h"

namespace kavrin {

class FramePrefetch {
 public:
  // Disabled, it only ever answers an empty frame. Enable it for a video job
  // of one file whose request and probe gave no thumbnail address.
  FramePrefetch(bool enabled, std::string ffmpeg, std::string stagingDir, const CancelToken& parent);
  // Stops an extraction still running and waits for it, so nothing writes
  // into the staging folder once the job lets it go.
  ~FramePrefetch();
  FramePrefetch(const FramePrefetch&) = delete;
  FramePrefetch& operator=(const FramePrefetch&) = delete;

  // Each output line of the tool, with the job's phase after it. The
  // extraction starts once the tool has said it found no thumbnail, named
  // where it downloads to, and moved on to post-processing.
  void observe(std::string_view line, DownloadPhase phase);
  // Waits for a started extraction: the frame's path in the staging folder,
  // or empty.
  std::string frame();

 private:
  void extract(std::vector<std::string> candidates);

  const bool enabled_;
  const std::string ffmpeg_;
  const std::string stagingDir_;
  CancelSource source_;
  std::mutex mu_;
  bool sourceHasNoThumbnail_ = false;
  bool started_ = false;
  std::vector<std::string> destinations_;
  std::thread worker_;
  std::string frame_;  // the worker's result, read after joining it
};

}  // namespace kavrin
