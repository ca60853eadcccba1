// The library listing against its floor, each pair measured in one run:
//
// - First listing: 1,000 small generated media files (folders of 100, video
//   and audio alternating) listed with an empty cache, against the same
//   ffprobe runs one after another (the serial floor: what a listing that
//   probes one file at a time cannot go below), and against the same runs
//   as many at once as the listing makes (what the machine allows).
// - Warm listing: every file cached, at 1,000 and at 10,000 files (every
//   second one with a 2 KB thumbnail in its folder's _thumbs), against a
//   `find -printf` walk of the same tree printing path, size and time; best
//   of 5 each.
//
// Usage: bench_library_listing_bench [first-listing files, default 1000].
// Measure on idle cores (taskset) and read the load average it prints.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "base/process.h"
#include "base/tools.h"
#include "library/library_listing.h"
#include "library/listing_probes.h"
#include "library/local_media_probe.h"
#include "library/metadata_cache.h"
#include "shell/app.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace {

namespace fs = std::filesystem;
using kavrin::testing::writeFile;

void printLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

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

kavrin::AppTestSeams realTools() {
  kavrin::AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{kavrin::testing::toolsDir()};
  return seams;
}

int firstListing(int files) {
  kavrin::testing::ScopedTestEnv env;
  env.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
  const fs::path made = env.root() / "made";
  fs::create_directories(made);
  kavrin::testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "libx264",
                              "-preset", "ultrafast", "-pix_fmt", "yuv420p", (made / "clip.mp4").string()});
  kavrin::testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", "-b:a", "64k",
                              (made / "song.m4a").string()});
  const fs::path root = env.root() / "Library";
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) {
    const bool video = i % 2 == 0;
    const fs::path path = root / fmt::format("Folder {:03}", i / 100) / fmt::format("Item {:05}.{}", i, video ? "mp4" : "m4a");
    fs::create_directories(path.parent_path());
    fs::copy_file(made / (video ? "clip.mp4" : "song.m4a"), path);
    paths.push_back(fs::canonical(path).string());
  }
  kavrin::App app(realTools());
  const kavrin::LibraryListingHost host{app.libraryLock(), app, app.shellLife.token()};
  auto ffprobe = app.toolExecutable("ffprobe");
  if (!ffprobe) {
    std::fprintf(stderr, "no ffprobe: %s\n", ffprobe.error().message().c_str());
    return 1;
  }

  std::atomic<int> failed{0};
  auto probe = [&](const std::string& path) {
    kavrin::CancelSource limit(std::chrono::seconds(20));
    auto run = kavrin::runLocalMediaProbe(limit.token(), *ffprobe,
                                          {"-v", "error", "-show_entries", kavrin::localMediaProbeEntries(), "-of",
                                           "json", path});
    if (!run || run->out.empty()) ++failed;
  };
  const double serial = secondsOf([&] {
    for (const std::string& path : paths) probe(path);
  });
  // What the machine allows: the same runs, as many at once as the listing
  // makes, with nothing else around them.
  const std::size_t workers = kavrin::listingProbeWorkers();
  const double parallel = secondsOf([&] {
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        for (std::size_t i; (i = next++) < paths.size();) probe(paths[i]);
      });
    }
  });
  std::size_t reports = 0;
  std::size_t listed = 0;
  const double listing = secondsOf([&] {
    auto got = kavrin::listLibraryFiles(&host, root.string(), false, {}, {}, {},
                                        [&](const kavrin::LibraryListingProgress&) { ++reports; });
    listed = got ? got->size() : 0;
  });
  std::printf("first listing of %d files, %zu probes at once: listing %.2f s (%.1f ms/file), serial ffprobe floor "
              "%.2f s (%.1f ms/file), ratio %.2fx; the same %zu at once %.2f s, listing %.2fx that; "
              "%zu progress reports\n",
              files, workers, listing, listing * 1e3 / files, serial, serial * 1e3 / files, listing / serial, workers,
              parallel, listing / parallel, reports);
  if (failed != 0 || listed != static_cast<std::size_t>(files)) {
    std::fprintf(stderr, "unexpected: %d floor runs failed, %zu files listed\n", failed.load(), listed);
    return 1;
  }
  return 0;
}

void makeCachedLibrary(const fs::path& root, int files) {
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

// find's own walk of the tree, its output thrown away.
bool findWalk(const fs::path& root) {
  kavrin::BackgroundCommand find("/usr/bin/find", {root.string(), "-printf", "%p\t%s\t%T@\n"}, kavrin::CancelToken());
  find.setStdout(kavrin::StreamTarget::null());
  find.setStderr(kavrin::StreamTarget::null());
  return !find.run().error;
}

int warmListing(int files) {
  kavrin::testing::ScopedTestEnv env;
  const fs::path root = env.root() / "Library";
  makeCachedLibrary(root, files);
  kavrin::App app;
  const kavrin::LibraryListingHost host{app.libraryLock(), app, app.shellLife.token()};
  auto first = kavrin::listLibraryFiles(&host, root.string(), false, cannedProbe);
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
    auto got = kavrin::listLibraryFiles(&host, root.string(), false, counting);
    listed = got ? got->size() : 0;
  });
  bool walked = true;
  const double walk = bestSeconds(5, [&] { walked = findWalk(root) && walked; });
  auto cacheSize = fs::file_size(kavrin::libraryMetadataCachePath().value());
  std::printf("warm listing of %6d files: %7.2f us/file (%6.1f ms), find -printf %7.2f us/file, ratio %.2fx, "
              "probes %d, cache file %.1f MB\n",
              files, listing * 1e6 / files, listing * 1e3, walk * 1e6 / files, listing / walk, probes,
              static_cast<double>(cacheSize) / 1e6);
  if (listed != static_cast<std::size_t>(files) || !walked || probes != 0) {
    std::fprintf(stderr, "unexpected: listed %zu, find ran %d, probes %d\n", listed, walked ? 1 : 0, probes);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  printLoad("at start");
  if (files > 0) {
    if (int rc = firstListing(files); rc != 0) return rc;
  }
  for (int warm : {1000, 10000}) {
    if (int rc = warmListing(warm); rc != 0) return rc;
  }
  printLoad("at end");
  return 0;
}
