#include "download/staged_video_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "base/file_io.h"
#include "base/unique_fd.h"
#include "download/final_media.h"
#include "library/local_media_probe.h"
#include "media/ffprobe_payload.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

constexpr auto kStagedVideoProbeLimit = std::chrono::seconds(20);
// How often the list is looked at while the tool is still writing it.
constexpr auto kManifestPoll = std::chrono::milliseconds(5);

long long stagedNanosOf(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

}  // namespace

bool stagedFilesHaveVideo(const std::string& ffprobe, const std::vector<std::string>& files,
                          const CancelToken& parent) {
  for (const auto& file : files) {
    CancelSource limit(parent, kStagedVideoProbeLimit);
    auto run = runLocalMediaProbe(
        limit.token(), ffprobe, {"-v", "error", "-show_entries", std::string(kVideoCheckEntries), "-of", "json", file});
    if (!run) return true;
    auto payload = decodeFFprobePayload(run->out);
    if (!payload) return true;
    for (const auto& stream : payload->streams) {
      if (equalFoldText(stream.codec_type, "video") && stream.disposition.attached_pic == 0) return true;
    }
  }
  return false;
}

StagedVideoCheck::StagedVideoCheck(bool enabled, std::string ffprobe, std::string stagingDir, const CancelToken& parent)
    : enabled_(enabled && !ffprobe.empty() && !stagingDir.empty()),
      ffprobe_(std::move(ffprobe)),
      stagingDir_(std::move(stagingDir)),
      manifestLine_(" to: " + finalMediaManifestPath(stagingDir_)),
      source_(parent) {}

StagedVideoCheck::~StagedVideoCheck() {
  source_.cancel();
  if (worker_.joinable()) worker_.join();
}

void StagedVideoCheck::observe(std::string_view line, DownloadPhase phase) {
  if (!enabled_) return;
  const std::string_view text = trimView(line);
  const bool named = text.starts_with("[info] Writing ") && text.ends_with(manifestLine_);
  if (!named && phase != DownloadPhase::postprocessing) return;
  std::lock_guard lock(mu_);
  if (started_) return;
  if (phase == DownloadPhase::postprocessing && waiting_ == nullptr) {
    waiting_ = std::make_unique<WaitingVideoProbe>(ffprobe_, source_.token());
  }
  if (!named) return;
  started_ = true;
  worker_ = std::thread([this] { probeEarly(); });
}

bool StagedVideoCheck::identityOf(const std::string& path, Identity& out) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out = {st.st_dev, st.st_ino, st.st_size, stagedNanosOf(st.st_mtim), stagedNanosOf(st.st_ctim)};
  return true;
}

void StagedVideoCheck::probeEarly() {
  // The tool prints its line first and then appends the line of names:
  // wait for that line to end (or for the tool to end). A list still
  // incomplete simply names other files than the job's, and they are
  // probed again.
  const std::string manifest = finalMediaManifestPath(stagingDir_);
  for (;;) {
    const bool last = toolEnded_.load();
    auto text = readSmallFile(manifest, kFinalMediaManifestMaxBytes, O_NOFOLLOW);
    if (text && text->ends_with('\n')) break;
    if (last || source_.token().waitFor(kManifestPoll)) return;
  }
  std::vector<std::string> files = finalMediaPathsFromManifest(stagingDir_, stagingDir_);
  if (files.empty()) return;
  std::vector<Identity> before(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!identityOf(files[i], before[i])) return;
  }
  // A picture that the waiting probe found in the first file answers for
  // all; anything else is asked of the files themselves.
  const bool video =
      probeWaiting(files.front(), before.front()) == true || stagedFilesHaveVideo(ffprobe_, files, source_.token());
  if (source_.token().done()) return;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Identity after;
    if (!identityOf(files[i], after) || !(after == before[i])) return;
  }
  anyVideo_ = video;
  probed_ = std::move(files);
  identities_ = std::move(before);
  answered_ = true;
}

std::optional<bool> StagedVideoCheck::probeWaiting(const std::string& file, const Identity& before) {
  if (waiting_ == nullptr) return std::nullopt;
  // Not blocked by anything but a regular file, which the identity holds.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st{};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  // The bytes fed are those of the file that was named, as it was then.
  const Identity opened{st.st_dev, st.st_ino, st.st_size, stagedNanosOf(st.st_mtim), stagedNanosOf(st.st_ctim)};
  if (!(opened == before)) return std::nullopt;
  return waiting_->probe(fd.get(), source_.token());
}

bool StagedVideoCheck::anyVideo(const std::vector<std::string>& staged, const CancelToken& token) {
  {
    std::lock_guard lock(mu_);
    // Nothing started: nothing will be, as the tool has ended.
    started_ = true;
  }
  toolEnded_ = true;
  if (worker_.joinable()) worker_.join();
  // A probe still waiting (the tool named no list) has nothing to wait for.
  waiting_.reset();
  if (answered_) {
    std::vector<std::string> wanted = staged;
    std::vector<std::string> probed = probed_;
    std::sort(wanted.begin(), wanted.end());
    std::sort(probed.begin(), probed.end());
    bool same = wanted == probed;
    for (std::size_t i = 0; same && i < probed_.size(); ++i) {
      Identity now;
      same = identityOf(probed_[i], now) && now == identities_[i];
    }
    if (same) return anyVideo_;
  }
  if (ffprobe_.empty()) return true;
  return stagedFilesHaveVideo(ffprobe_, staged, token);
}

}  // namespace kavrin
