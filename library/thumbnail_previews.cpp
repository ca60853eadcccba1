#include "library/thumbnail_previews.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/run_tool.h"
#include "base/tools.h"
#include "base/unique_fd.h"
#include "base/user_dirs.h"
#include "library/image_sniff.h"
#include "library/sidecar_thumbnails.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// One attempt at a preview: the box it fits into and the JPEG quantiser
// (2 best .. 31 worst).
struct PreviewSize {
  int width;
  int height;
  int quantiser;
};
// A busy picture can outgrow the preview's limit at the first size; the
// second is smaller and coarser.
constexpr PreviewSize kFirstSize{240, 135, 6};
constexpr PreviewSize kSmallerSize{160, 90, 12};
constexpr std::size_t kMaxPreviewBytes = kMaxThumbnailPreviewBytes;
constexpr auto kRunLimit = std::chrono::seconds(30);

bool isJpeg(const std::string& bytes) { return bytes.size() >= 4 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0; }

// The arguments that turn input `index` into one preview written to `target`.
void appendOutput(std::vector<std::string>& args, std::size_t index, const PreviewSize& size,
                  const std::string& target) {
  // Never larger than the picture; scaled to fit the box, aspect kept.
  const std::string filter = "scale=w='min(" + std::to_string(size.width) + ",iw)':h='min(" +
                             std::to_string(size.height) +
                             ",ih)':force_original_aspect_ratio=decrease:flags=bicubic,format=yuvj420p";
  const std::string stream = std::to_string(index) + ":v:0";
  args.insert(args.end(), {"-map", stream, "-frames:v", "1", "-map_metadata", "-1", "-filter:v", filter, "-threads",
                           "1", "-c:v", "mjpeg", "-q:v", std::to_string(size.quantiser)});
  if (target == "-") {
    args.insert(args.end(), {"-f", "image2pipe", "-"});
  } else {
    // A single picture; "-update" keeps the name from being read as a
    // numbered sequence.
    args.insert(args.end(), {"-f", "image2", "-update", "1", target});
  }
}

std::vector<std::string> commonArgs(const std::vector<std::string>& paths) {
  // One thread for every decoder, filter and encoder: the work is tiny, and
  // threads of their own for each would cost more than it.
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-filter_threads", "1"};
  // image2pipe reads each picture by its content (a ".png" holding a JPEG
  // included) and never takes a "%" in its name for a numbered sequence.
  for (const std::string& path : paths) {
    args.insert(args.end(), {"-threads", "1", "-f", "image2pipe", "-i", "file:" + path});
  }
  return args;
}

ToolRun previewRun(const std::string& ffmpeg, std::vector<std::string> args, const CancelToken& cancel) {
  return ToolRun{.program = ffmpeg,
                 .args = std::move(args),
                 .token = cancel,
                 .limit = kRunLimit,
                 .env = kavrinToolEnv(),
                 .waitDelay = std::chrono::seconds(1),
                 .err = StreamTarget::null()};
}

// One picture's preview JPEG through standard output; empty on failure.
std::string onePreview(const std::string& ffmpeg, const std::string& path, const PreviewSize& size,
                       const CancelToken& cancel) {
  std::vector<std::string> args = commonArgs({path});
  appendOutput(args, 0, size, "-");
  auto ran = runTool(previewRun(ffmpeg, std::move(args), cancel));
  if (!ran || !isJpeg(ran->out)) return {};
  return ran->out;
}

// A private folder in the temporary folder for one run's pictures, removed
// with everything in it when the run is done.
class PreviewFolder {
 public:
  PreviewFolder() {
    const std::filesystem::path base = tempDir();
    if (base.empty()) return;
    std::string pattern = (base / "KAVRIN-previews-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~PreviewFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PreviewFolder(const PreviewFolder&) = delete;
  PreviewFolder& operator=(const PreviewFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file the run wrote, read only while it is small enough to be a preview.
std::string readPreviewFile(const std::string& path) {
  auto bytes = readSmallFile(path, 4 * static_cast<std::int64_t>(kMaxPreviewBytes), O_NOFOLLOW);
  if (!bytes || bytes->empty()) return {};
  return isJpeg(*bytes) ? std::move(*bytes) : std::string();
}

// The preview JPEGs of several pictures by one run; empty where none came.
std::vector<std::string> manyPreviews(const std::string& ffmpeg, const std::vector<std::string>& paths,
                                      const CancelToken& cancel) {
  std::vector<std::string> out(paths.size());
  PreviewFolder folder;
  if (folder.path().empty()) return out;
  std::vector<std::string> args = commonArgs(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    appendOutput(args, i, kFirstSize, folder.path() + "/" + std::to_string(i) + ".jpg");
  }
  // A picture ffmpeg cannot read fails the run; the others' files are read
  // all the same.
  (void)runTool(previewRun(ffmpeg, std::move(args), cancel));
  if (cancel.done()) return out;
  for (std::size_t i = 0; i < paths.size(); ++i)
    out[i] = readPreviewFile(folder.path() + "/" + std::to_string(i) + ".jpg");
  return out;
}

// A small picture's own bytes with their sniffed type; none when they are
// no PNG, JPEG or WebP, or when the file grew past its status meanwhile.
ThumbnailPreview asIs(const std::string& path, std::int64_t size) {
  auto read = readSmallFile(path, size);
  if (!read || read->empty()) return {};
  std::string bytes = std::move(*read);
  std::string type = sniffImageContentType(bytes);
  if (type != "image/jpeg" && type != "image/png" && type != "image/webp") return {};
  return {std::move(type), std::move(bytes)};
}

// What needs no ffmpeg: the answer for a thumbnail that is no usable file,
// or is small enough to go as it is; nullopt when a preview must be made.
std::optional<ThumbnailPreview> withoutPreview(const std::string& path) {
  if (path.empty() || holdsNulByte(path)) return ThumbnailPreview{};
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxThumbnailBytes) {
    return ThumbnailPreview{};
  }
  if (st.st_size <= kThumbnailAsIsBytes) return asIs(path, st.st_size);
  return std::nullopt;
}

}  // namespace

std::vector<ThumbnailPreview> thumbnailPreviews(const std::string& ffmpeg, const std::vector<std::string>& thumbnails,
                                                const CancelToken& cancel) {
  std::vector<ThumbnailPreview> out(thumbnails.size());
  std::vector<std::size_t> toMake;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < thumbnails.size(); ++i) {
    std::string path = trimSpace(thumbnails[i]);
    if (auto done = withoutPreview(path)) {
      out[i] = std::move(*done);
      continue;
    }
    toMake.push_back(i);
    paths.push_back(std::move(path));
  }
  if (toMake.empty() || trimSpace(ffmpeg).empty()) return out;
  std::vector<std::string> made = paths.size() == 1
                                      ? std::vector<std::string>{onePreview(ffmpeg, paths[0], kFirstSize, cancel)}
                                      : manyPreviews(ffmpeg, paths, cancel);
  for (std::size_t k = 0; k < toMake.size(); ++k) {
    if (cancel.done()) break;
    std::string jpeg = std::move(made[k]);
    // What the shared run could not make is tried alone.
    if (jpeg.empty() && paths.size() > 1) jpeg = onePreview(ffmpeg, paths[k], kFirstSize, cancel);
    if (jpeg.size() > kMaxPreviewBytes) jpeg = onePreview(ffmpeg, paths[k], kSmallerSize, cancel);
    if (!jpeg.empty() && jpeg.size() <= kMaxPreviewBytes) out[toMake[k]] = {"image/jpeg", std::move(jpeg)};
  }
  return out;
}

}  // namespace kavrin
