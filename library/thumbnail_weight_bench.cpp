// What the thumbnails' weight costs a warm listing: 1,000 files, each with
// a sidecar thumbnail in its folder's _thumbs, once with 100 KB pictures
// (what downloads bring) and once with 2 KB pictures. For each: the first
// listing (canned probes, so only the thumbnails' handling differs), then
// the warm listing as the page gets it (listing and the answer's JSON text),
// best of 9, with the cache in memory and with the cache file read again
// (as after a start of the program), and the cache file's size per file.
// The goal: the 100 KB library's warm listing at most 2x the 2 KB one's.
//
// Usage: bench_thumbnail_weight_bench [files, default 1000].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <utime.h>

#include <fmt/format.h>

#include "base/tools.h"
#include "library/library_listing.h"
#include "library/metadata_cache.h"
#include "core/app.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace {

namespace fs = std::filesystem;

double secondsOf(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double bestSeconds(int rounds, const std::function<void()>& fn) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) best = std::min(best, secondsOf(fn));
  return best;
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

// A JPEG of a noisy test picture of at least `bytes` (the coarsest that
// still has them): a real picture that ffmpeg reads, the size of what
// downloads bring.
fs::path pictureOf(const fs::path& folder, int width, int height, std::uintmax_t bytes) {
  fs::path best;
  for (int q = 2; q <= 31; ++q) {
    const fs::path out = folder / fmt::format("picture-{}x{}-q{}.jpg", width, height, q);
    kavrin::testing::runFfmpeg({"-f", "lavfi", "-i", fmt::format("testsrc2=size={}x{}", width, height), "-frames:v",
                                "1", "-vf", "noise=alls=12", "-q:v", std::to_string(q), out.string()});
    if (fs::file_size(out) < bytes) break;
    best = out;
  }
  return best;
}

struct Figures {
  double first = 0;
  double warm = 0;
  double warmFromFile = 0;
  std::uintmax_t cacheBytes = 0;
  std::size_t answerBytes = 0;
  std::uintmax_t pictureBytes = 0;
};

bool measure(int files, const fs::path& picture, Figures& out) {
  kavrin::testing::ScopedTestEnv env;
  env.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
  const fs::path root = env.root() / "Library";
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / fmt::format("Folder {:03}", i / 100);
    const std::string stem = fmt::format("Clip {:05} 1080p", i);
    kavrin::testing::writeFile(folder / (stem + ".mp4"), "media");
    fs::create_directories(folder / "_thumbs");
    fs::copy_file(picture, folder / "_thumbs" / (stem + ".jpg"));
  }
  out.pictureBytes = fs::file_size(picture);
  kavrin::AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{kavrin::testing::toolsDir()};
  kavrin::App app(seams);
  const kavrin::LibraryListingHost host{app.libraryLock(), app, app.shellLife.token()};
  std::size_t listed = 0;
  out.first = secondsOf([&] {
    auto got = kavrin::listLibraryFiles(&host, root.string(), false, cannedProbe);
    listed = got ? got->size() : 0;
  });
  if (listed != static_cast<std::size_t>(files)) {
    std::fprintf(stderr, "first listing answered %zu of %d files\n", listed, files);
    return false;
  }
  int probes = 0;
  auto counting = [&](const std::string& path) {
    ++probes;
    return cannedProbe(path);
  };
  // The page's warm listing: the listing and the text of its answer.
  auto pageListing = [&] {
    auto got = kavrin::listLibraryFiles(&host, root.string(), false, counting);
    listed = got ? got->size() : 0;
    out.answerBytes = got ? kavrin::toJson(*got).dump().size() : 0;
  };
  out.warm = bestSeconds(9, pageListing);
  const fs::path cacheFile = kavrin::libraryMetadataCachePath().value();
  out.warmFromFile = bestSeconds(9, [&] {
    // New times make the cache's mirror read and decode the file again.
    struct stat st{};
    ::stat(cacheFile.c_str(), &st);
    const struct utimbuf times{st.st_atime, st.st_mtime + 1};
    ::utime(cacheFile.c_str(), &times);
    pageListing();
  });
  out.cacheBytes = fs::file_size(cacheFile);
  if (listed != static_cast<std::size_t>(files) || probes != 0) {
    std::fprintf(stderr, "unexpected: listed %zu, probes %d\n", listed, probes);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  kavrin::testing::ScopedTestEnv pictures;
  const fs::path large = pictureOf(pictures.root(), 1280, 720, 100 * 1024);
  const fs::path small = pictureOf(pictures.root(), 160, 90, 2 * 1024);
  if (large.empty() || small.empty()) {
    std::fprintf(stderr, "no test picture of the wanted size\n");
    return 1;
  }
  Figures heavy;
  Figures light;
  if (!measure(files, small, light) || !measure(files, large, heavy)) return 1;
  for (const auto& [name, f] : {std::pair{"2 KB", light}, std::pair{"100 KB", heavy}}) {
    std::printf(
        "%d files, %s thumbnails (%ju bytes): first listing %.2f s; warm listing %.1f ms (cache in memory), "
        "%.1f ms (cache file read again); answer %.1f KB; cache file %.1f KB, %.2f KB per file\n",
        files, name, f.pictureBytes, f.first, f.warm * 1e3, f.warmFromFile * 1e3,
        static_cast<double>(f.answerBytes) / 1024, static_cast<double>(f.cacheBytes) / 1024,
        static_cast<double>(f.cacheBytes) / 1024 / files);
  }
  std::printf(
      "100 KB against 2 KB thumbnails, warm listing: %.2fx (cache in memory), %.2fx (cache file read again); "
      "goal at most 2x\n",
      heavy.warm / light.warm, heavy.warmFromFile / light.warmFromFile);
  return 0;
}
