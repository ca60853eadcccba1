/*
 * Collects signs from the tool's output and, once they have come together, takes a frame from the
 * downloaded file on a worker thread while the tool goes on. observe() gathers the signs under the
 * lock, extract() leaves its result in frame_, and frame() and the destructor join the worker
 * before they read it. The object owns the picture and deletes it at its end, so a caller has to
 * take it over before then.
 */
#include "download/frame_prefetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "download/job_thumbnails.h"
#include "download/progress_events.h"
#include "media/source_errors.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

constexpr std::string_view kDestinationPrefix = "[download] Destination: ";

}  // namespace

FramePrefetch::FramePrefetch(bool enabled, std::string ffmpeg, std::string stagingDir, const CancelToken& parent)
    : enabled_(enabled && !ffmpeg.empty() && !stagingDir.empty()),
      ffmpeg_(std::move(ffmpeg)),
      stagingDir_(std::move(stagingDir)),
      source_(parent) {}

// Cancelling comes first, or the join could wait for a whole extraction. The frame's path is read
// after the join, since the worker writes it without the lock.
FramePrefetch::~FramePrefetch() {
  source_.cancel();
  if (worker_.joinable()) worker_.join();
  if (!frame_.empty()) ::unlink(frame_.c_str());
}

void FramePrefetch::observe(std::string_view line, DownloadPhase phase) {
  if (!enabled_) return;
  std::lock_guard lock(mu_);
  if (started_) return;
  const std::string_view text = trimView(line);
  if (toolTextShows(text, ToolTextSign::noSourceThumbnail)) sourceHasNoThumbnail_ = true;
  if (text.starts_with(kDestinationPrefix)) {
    // With the folder "/s/job", "/s/job/a.mp4" is taken, while "/s/job2/a.mp4" fails at the slash.
    const std::string_view path = trimView(text.substr(kDestinationPrefix.size()));
    // Only what the tool writes into this job's own folder.
    if (path.size() > stagingDir_.size() + 1 && path.starts_with(stagingDir_) && path[stagingDir_.size()] == '/') {
      destinations_.emplace_back(path);
    }
  }
  if (!sourceHasNoThumbnail_ || destinations_.empty() || phase != DownloadPhase::postprocessing) return;
  started_ = true;
  // The worker gets its own copy of the list, so it needs no lock to read it.
  worker_ = std::thread([this, candidates = destinations_] { extract(candidates); });
}

void FramePrefetch::extract(std::vector<std::string> candidates) {
  const CancelToken token = source_.token();
  // The first named file with a picture: a split download names its video
  // part first, and an audio part simply yields no frame.
  for (const std::string& media : candidates) {
    if (token.done()) return;
    struct stat st{};
    if (::lstat(media.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string output = stagingDir_ + "/.kavrin-frame-XXXXXX.jpg";
    // The 4 is the length of ".jpg" behind the six X.
    const int fd = ::mkostemps(output.data(), 4, O_CLOEXEC);
    if (fd < 0) return;
    ::close(fd);
    ::unlink(output.c_str());
    if (extractFallbackFrame(ffmpeg_, media, "video", output, token)) {
      frame_ = std::move(output);
      return;
    }
    ::unlink(output.c_str());
  }
}

std::string FramePrefetch::frame() {
  {
    std::lock_guard lock(mu_);
    // Nothing started: nothing will be, as the tool has ended.
    started_ = true;
  }
  // A second call finds nothing to join and returns the same path.
  if (worker_.joinable()) worker_.join();
  return frame_;
}

}  // namespace kavrin
