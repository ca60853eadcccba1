#include "library/library_pictures.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/app_services.h"
#include "base/clean_path.h"
#include "base/unique_fd.h"
#include "library/library_folder_guard.h"
#include "library/library_lock.h"
#include "library/sidecar_thumbnails.h"
#include "library/thumbnail_previews.h"
#include "net/web_url.h"
#include "text/ascii_text.h"

namespace kavrin {
namespace {

constexpr std::size_t kKeptPreviewBytes = 32u << 20;

// Previews made, by picture path and signature; the oldest go first once
// they hold more than kKeptPreviewBytes.
class KeptPreviews {
 public:
  std::optional<ThumbnailPreview> find(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = kept_.find(key);
    if (it == kept_.end()) return std::nullopt;
    return it->second;
  }
  void keep(const std::string& key, const ThumbnailPreview& preview) {
    std::lock_guard lock(mu_);
    if (!kept_.emplace(key, preview).second) return;
    order_.push_back(key);
    bytes_ += preview.bytes.size();
    while (bytes_ > kKeptPreviewBytes && !order_.empty()) {
      auto it = kept_.find(order_.front());
      bytes_ -= it->second.bytes.size();
      kept_.erase(it);
      order_.pop_front();
    }
  }

 private:
  std::mutex mu_;
  std::map<std::string, ThumbnailPreview> kept_;
  std::deque<std::string> order_;
  std::size_t bytes_ = 0;
};

KeptPreviews& keptPreviews() {
  static KeptPreviews& kept = *new KeptPreviews();
  return kept;
}

// Requests that need ffmpeg at the same time share its runs: the first
// makes the previews of every picture waiting when a run starts (up to
// kMostPreviewsPerRun), until none waits; the others wait for theirs.
class PreviewRuns {
 public:
  ThumbnailPreview make(const std::string& ffmpeg, const std::string& path) {
    auto wanted = std::make_shared<Wanted>();
    wanted->path = path;
    std::future<ThumbnailPreview> made = wanted->done.get_future();
    bool runner = false;
    {
      std::lock_guard lock(mu_);
      waiting_.push_back(wanted);
      runner = !running_;
      running_ = true;
    }
    if (!runner) return made.get();
    for (;;) {
      std::vector<std::shared_ptr<Wanted>> batch;
      {
        std::lock_guard lock(mu_);
        if (waiting_.empty()) {
          running_ = false;
          break;
        }
        while (!waiting_.empty() && batch.size() < kMostPreviewsPerRun) {
          batch.push_back(std::move(waiting_.front()));
          waiting_.pop_front();
        }
      }
      std::vector<std::string> paths;
      for (const auto& w : batch) paths.push_back(w->path);
      std::vector<ThumbnailPreview> previews = thumbnailPreviews(ffmpeg, paths, CancelToken());
      for (std::size_t i = 0; i < batch.size(); ++i) batch[i]->done.set_value(std::move(previews[i]));
    }
    return made.get();
  }

 private:
  struct Wanted {
    std::string path;
    std::promise<ThumbnailPreview> done;
  };
  std::mutex mu_;
  std::deque<std::shared_ptr<Wanted>> waiting_;
  bool running_ = false;
};

PreviewRuns& previewRuns() {
  static PreviewRuns& runs = *new PreviewRuns();
  return runs;
}

bool isPictureName(std::string_view path) {
  const std::string ext = asciiLower(fileExtension(path));
  for (std::string_view known : kThumbnailImageExtensions) {
    if (ext == known) return true;
  }
  return false;
}

}  // namespace

LibraryPictureAnswer readLibraryPicture(const LibraryLock& library, const ToolLocator& tools, std::string_view query) {
  auto path = firstQueryValue(query, "path");
  if (!path || path->empty() || holdsNulByte(*path)) return {};
  // Only a picture below the listed library folder, reached through real
  // folders and written as the listing writes it.
  if (auto inside = ensureInsideLibraryFolder(library, *path); !inside || *path != cleanPath(*path)) {
    return {.status = 403};
  }
  if (!isPictureName(*path)) return {};
  // The picture itself, never what a link there points to, and never a pipe
  // or device that would hold the read.
  UniqueFd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return {};
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxThumbnailBytes) {
    return {};
  }
  const std::string key =
      fmt::format("{}\n{}:{}:{}:{}", *path, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ino);
  std::optional<ThumbnailPreview> preview = keptPreviews().find(key);
  if (!preview) {
    std::string ffmpeg;
    if (st.st_size > kThumbnailAsIsBytes) {
      if (auto found = tools.toolExecutable("ffmpeg")) ffmpeg = *found;
    }
    // ffmpeg reads the path that was just checked: the folders on the way
    // are real ones inside the library and the picture itself no link.
    preview = !ffmpeg.empty() ? previewRuns().make(ffmpeg, *path) : thumbnailPreviews({}, {*path}, CancelToken())[0];
    if (preview->bytes.empty()) return {};
    keptPreviews().keep(key, *preview);
  }
  return {.status = 200, .contentType = preview->contentType, .bytes = std::move(preview->bytes)};
}

}  // namespace kavrin
