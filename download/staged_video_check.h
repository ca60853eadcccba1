#pragma once

// Whether a video job's finished files hold a picture (cover art is none),
// asked of ffprobe as soon as the tool has named its finished files (the
// line with which it writes them into the job's list), while the tool is
// still ending its own process, instead of after it has exited. The answer
// is the same either way: it is taken only for exactly the files the job
// then publishes, each unchanged since it was probed; otherwise they are
// probed again. The probe of the first file is started with the tool's
// post-processing and waits for the file (see WaitingVideoProbe), so that
// the probe's own start is not added to the job's end.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/cancel_token.h"
#include "download/progress_events.h"
#include "download/waiting_video_probe.h"

namespace kavrin {

// Whether any of the files has a video stream that is no attached picture.
// A file the probe cannot read counts as video: only a clear answer says
// there is none. A missing or broken ffprobe gives no answer either, so
// this probe serves as ffprobe's check.
bool stagedFilesHaveVideo(const std::string& ffprobe, const std::vector<std::string>& files, const CancelToken& parent);

class StagedVideoCheck {
 public:
  // Disabled, it probes only when asked. `ffprobe` may be unchecked.
  StagedVideoCheck(bool enabled, std::string ffprobe, std::string stagingDir, const CancelToken& parent);
  // Stops a probe still running and waits for it.
  ~StagedVideoCheck();
  StagedVideoCheck(const StagedVideoCheck&) = delete;
  StagedVideoCheck& operator=(const StagedVideoCheck&) = delete;

  // Each output line of the tool, with the job's phase after it: ffprobe is
  // started once the tool post-processes, and given its file once the tool
  // says it writes the names of its finished files into the job's list.
  void observe(std::string_view line, DownloadPhase phase);
  // The answer for `staged`: the early probe's where it probed exactly
  // these files and none has changed since, else `staged` probed now.
  bool anyVideo(const std::vector<std::string>& staged, const CancelToken& token);

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNanos = 0;
    long long changedNanos = 0;
    bool operator==(const Identity&) const = default;
  };
  static bool identityOf(const std::string& path, Identity& out);
  void probeEarly();
  std::optional<bool> probeWaiting(const std::string& file, const Identity& before);

  const bool enabled_;
  const std::string ffprobe_;
  const std::string stagingDir_;
  const std::string manifestLine_;  // the tool's line that names its list
  CancelSource source_;
  std::mutex mu_;
  bool started_ = false;
  // Set before the worker starts, and only then; dropped once answered.
  std::unique_ptr<WaitingVideoProbe> waiting_;
  // Set once the tool has ended: the list is as complete as it will be.
  std::atomic<bool> toolEnded_{false};
  std::thread worker_;
  // The worker's result, read after joining it.
  bool answered_ = false;
  bool anyVideo_ = true;
  std::vector<std::string> probed_;
  std::vector<Identity> identities_;
};

}  // namespace kavrin
