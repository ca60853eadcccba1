// Listing a library whose files are all cached, at 1,000 and at 10,000
// files: the time per file should stay flat (linear growth), and the
// listing should cost little more than a bare walk making the same status
// calls (the status of each entry plus its sidecar look-ups), since no tool
// runs and no thumbnail is read. The library: folders of 100 media files,
// every second one with a 2 KB thumbnail in its folder's _thumbs.
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "library/file_classification.h"
#include "library/library_listing.h"
#include "library/metadata_cache.h"
#include "library/sidecar_thumbnails.h"
#include "shell/app.h"
#include "testing/test_env.h"

namespace {

namespace fs = std::filesystem;
using kavrin::testing::writeFile;

void makeLibrary(const fs::path& root, int files) {
  const std::string thumbnail = "\xFF\xD8\xFF\xE0" + std::string(2044, 'j');
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / fmt::format("Folder {:03}", i / 100);
    const std::string stem = fmt::format("Clip {:05} 1080p", i);
    writeFile(folder / (stem + ".mp4"), "media");
    if (i % 2 == 0) writeFile(folder / "_thumbs" / (stem + ".jpg"), thumbnail);
  }
}

kavrin::localMediaProbeResult cannedProbe(const std::string&) {
  kavrin::localMediaProbeResult r;
  r.Info.DurationSeconds = 212;
  r.Info.Width = 1920;
  r.Info.Height = 1080;
  r.Info.FrameRate = 25;
  r.Info.Quality = "1080p";
  r.Info.Title = "A title of some length";
  r.Info.Artist = "An artist";
  r.Info.Provider = "youtube";
  r.Info.Source = "youtube.com";
  r.Info.YouTubeID = "dQw4w9WgXcQ";
  return r;
}

// The same status calls as the listing makes, and nothing else.
std::size_t bareWalk(int dirFd, const std::string& path) {
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) return 0;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name(e->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  std::size_t count = 0;
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string child = path + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      if (name == "_thumbs") continue;
      count += bareWalk(::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), child);
      continue;
    }
    if (kavrin::classifyLibraryFile(child).type.empty()) continue;
    const std::string thumbnail = kavrin::findSidecarThumbnail(child);
    if (!thumbnail.empty()) (void)kavrin::fileCacheSignature(thumbnail);
    ++count;
  }
  ::closedir(dir);
  return count;
}

double bestSeconds(int rounds, const std::function<void()>& fn) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

int measure(int files) {
  kavrin::testing::ScopedTestEnv env;
  const fs::path root = env.root() / "Library";
  makeLibrary(root, files);
  kavrin::App app;
  auto first = kavrin::listLibraryFiles(&app, root.string(), false, cannedProbe);
  if (!first || static_cast<int>(first->size()) != files) {
    std::fprintf(stderr, "first listing failed\n");
    return 1;
  }
  int probes = 0;
  auto counting = [&](const std::string& path) {
    ++probes;
    return cannedProbe(path);
  };
  std::size_t listed = 0;
  const double listing = bestSeconds(5, [&] {
    auto got = kavrin::listLibraryFiles(&app, root.string(), false, counting);
    listed = got ? got->size() : 0;
  });
  std::size_t walked = 0;
  const double walk = bestSeconds(5, [&] {
    walked = bareWalk(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), root.string());
  });
  auto cacheSize = fs::file_size(kavrin::libraryMetadataCachePath().value());
  std::printf("%6d files: listing %7.2f us/file (%6.1f ms), bare walk %7.2f us/file, ratio %.2f, "
              "probes %d, cache file %.1f MB\n",
              files, listing * 1e6 / files, listing * 1e3, walk * 1e6 / files, listing / walk, probes,
              static_cast<double>(cacheSize) / 1e6);
  if (listed != static_cast<std::size_t>(files) || walked != static_cast<std::size_t>(files) || probes != 0) {
    std::fprintf(stderr, "unexpected counts: listed %zu, walked %zu, probes %d\n", listed, walked, probes);
    return 1;
  }
  return 0;
}

}  // namespace

int main() {
  for (int files : {1000, 10000}) {
    if (int rc = measure(files); rc != 0) return rc;
  }
  return 0;
}
