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
//   of 5 each, in the process and as whole processes (kavrin-call listing
//   the folder as the page asks for it, against find; both answers read
//   through a pipe), each with a cache that holds only the listed folder
//   and again with one that also holds 10,000 entries of other folders.
//   The goal: the whole process within 3x find's.
// - The answer's bytes per file with every file's picture at 100 KB and at
//   2 KB: pictures go by reference, so the two are the same.
//
// Usage: bench_library_listing_bench [first-listing files, default 1000]
//        [--call PATH]   the harness to list with (another build's, to
//                        compare; the cache file's format is the same)
//        [--fixture DIR FILES OTHERS]
//                        only make a warm library of FILES files in DIR
//                        (HOME and the XDG folders below it, the library in
//                        DIR/Library) with OTHERS entries of other folders
//                        in its cache, and keep it: for a profiler's run of
//                        kavrin-call with those variables set
// Measure on idle cores (taskset) and read the load average it prints.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/json.h"
#include "base/process.h"
#include "base/tools.h"
#include "library/library_listing.h"
#include "library/listing_pool.h"
#include "library/local_media_probe.h"
#include "library/metadata_cache.h"
#include "core/app.h"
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
    const fs::path path =
        root / fmt::format("Folder {:03}", i / 100) / fmt::format("Item {:05}.{}", i, video ? "mp4" : "m4a");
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
    auto run = kavrin::runLocalMediaProbe(
        limit.token(), *ffprobe,
        {"-v", "error", "-show_entries", kavrin::localMediaProbeEntries(), "-of", "json", path});
    if (!run || run->out.empty()) ++failed;
  };
  const double serial = secondsOf([&] {
    for (const std::string& path : paths) probe(path);
  });
  // What the machine allows: the same runs, as many at once as the listing
  // makes, with nothing else around them.
  const std::size_t workers = kavrin::listingPoolWorkers();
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
  std::printf(
      "first listing of %d files, %zu probes at once: listing %.2f s (%.1f ms/file), serial ffprobe floor "
      "%.2f s (%.1f ms/file), ratio %.2fx; the same %zu at once %.2f s, listing %.2fx that; "
      "%zu progress reports\n",
      files, workers, listing, listing * 1e3 / files, serial, serial * 1e3 / files, listing / serial, workers, parallel,
      listing / parallel, reports);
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
    if (i % 2 == 0) writeFile(folder / "_thumbs" / (stem + ".mp4.jpg"), thumbnail);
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

// A whole process's run and what it wrote to its standard output (read
// through a pipe); empty output when it failed.
std::string processOutput(const std::string& program, std::vector<std::string> args) {
  kavrin::BackgroundCommand command(program, std::move(args), kavrin::CancelToken());
  command.setStdout(kavrin::StreamTarget::capture());
  command.setStderr(kavrin::StreamTarget::null());
  auto result = command.run();
  return result.error || result.exitCode != 0 ? std::string() : std::move(result.out);
}

// The page's listing of the folder by the harness, a process of its own:
// the program's start, the cache file read, the walk and the answer.
std::string callProgram;

std::string listingProcess(const fs::path& root) {
  return processOutput(callProgram.empty() ? kavrin::testing::kavrinCallPath().string() : callProgram,
                       {"ListLibraryFiles", kavrin::dumpJson(kavrin::Json::array({root.string()}))});
}

// Entries of folders other than the listed one, as a cache holds them after
// other library folders were listed.
void addOtherFolders(int entries) {
  std::lock_guard lock(kavrin::libraryMetadataCacheMu());
  (void)kavrin::updateLibraryMetadataCache([&](kavrin::LibraryMetadataCache& cache) {
    for (int i = 0; i < entries; ++i) {
      kavrin::libraryMetadataCacheEntry& entry =
          cache.entries[fmt::format("/srv/Other Library {}/Folder {:03}/Clip {:05} 1080p.mp4", i % 3, i / 100, i)];
      entry.sizeBytes = 1000000 + i;
      entry.modifiedAt = "2026-01-02T03:04:05Z";
      entry.modifiedAtNano = 1767323045000000000 + i;
      entry.probe = cannedProbe("").Info;
      entry.probeStatus = "success";
    }
    return true;
  });
}

// A library of `files` files below `root`, listed once so that every file
// is cached, with `otherEntries` entries of other folders in the cache.
bool makeWarmLibrary(const fs::path& root, int files, int otherEntries) {
  makeCachedLibrary(root, files);
  if (otherEntries > 0) addOtherFolders(otherEntries);
  kavrin::App app;
  const kavrin::LibraryListingHost host{app.libraryLock(), app, app.shellLife.token()};
  auto first = kavrin::listLibraryFiles(&host, root.string(), false, cannedProbe);
  if (!first || static_cast<int>(first->size()) != files) {
    std::fprintf(stderr, "first listing failed\n");
    return false;
  }
  return true;
}

int fixture(const fs::path& dir, int files, int otherEntries) {
  for (const char* sub : {"home", "tmp", "config", "cache", "data"}) fs::create_directories(dir / sub);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  if (!makeWarmLibrary(dir / "Library", files, otherEntries)) return 1;
  std::printf("HOME=%s TMPDIR=%s XDG_CONFIG_HOME=%s XDG_CACHE_HOME=%s XDG_DATA_HOME=%s\n", (dir / "home").c_str(),
              (dir / "tmp").c_str(), (dir / "config").c_str(), (dir / "cache").c_str(), (dir / "data").c_str());
  return 0;
}

int warmListing(int files, int otherEntries) {
  kavrin::testing::ScopedTestEnv env;
  const fs::path root = env.root() / "Library";
  if (!makeWarmLibrary(root, files, otherEntries)) return 1;
  kavrin::App app;
  const kavrin::LibraryListingHost host{app.libraryLock(), app, app.shellLife.token()};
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
  std::printf(
      "warm listing of %6d files (+%5d other entries): %7.2f us/file (%6.1f ms), find -printf %7.2f us/file, "
      "ratio %.2fx, probes %d, cache file %.1f MB\n",
      files, otherEntries, listing * 1e6 / files, listing * 1e3, walk * 1e6 / files, listing / walk, probes,
      static_cast<double>(cacheSize) / 1e6);
  std::size_t answerBytes = 0;
  const double process = bestSeconds(5, [&] { answerBytes = listingProcess(root).size(); });
  std::size_t findBytes = 0;
  const double findProcess = bestSeconds(
      5, [&] { findBytes = processOutput("/usr/bin/find", {root.string(), "-printf", "%p\t%s\t%T@\n"}).size(); });
  std::printf(
      "warm listing of %6d files (+%5d other entries) as a whole process: %6.1f ms, find -printf %6.1f ms, "
      "ratio %.2fx (goal 3x); answer %zu bytes, %.0f bytes/file\n",
      files, otherEntries, process * 1e3, findProcess * 1e3, process / findProcess, answerBytes,
      static_cast<double>(answerBytes) / files);
  if (listed != static_cast<std::size_t>(files) || !walked || probes != 0 || answerBytes == 0 || findBytes == 0) {
    std::fprintf(stderr, "unexpected: listed %zu, find ran %d, probes %d, answer %zu bytes\n", listed, walked ? 1 : 0,
                 probes, answerBytes);
    return 1;
  }
  return 0;
}

// The answer's bytes per file when every file has a picture of `pictureBytes`.
int answerWeight(int files, std::size_t pictureBytes) {
  kavrin::testing::ScopedTestEnv env;
  const fs::path root = env.root() / "Library";
  const std::string picture = "\xFF\xD8\xFF\xE0" + std::string(pictureBytes - 4, 'j');
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / fmt::format("Folder {:03}", i / 100);
    const std::string name = fmt::format("Clip {:05} 1080p.mp4", i);
    writeFile(folder / name, "media");
    writeFile(folder / "_thumbs" / (name + ".jpg"), picture);
  }
  kavrin::App app;
  const kavrin::LibraryListingHost host{app.libraryLock(), app, app.shellLife.token()};
  auto listed = kavrin::listLibraryFiles(&host, root.string(), false, cannedProbe);
  if (!listed || static_cast<int>(listed->size()) != files) {
    std::fprintf(stderr, "listing failed\n");
    return 1;
  }
  const std::size_t answer = listingProcess(root).size();
  std::printf("answer with %3zu KB pictures: %.0f bytes/file (%d files)\n", pictureBytes / 1024,
              static_cast<double>(answer) / files, files);
  return answer == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  int files = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--call" && i + 1 < argc) {
      callProgram = argv[++i];
    } else if (arg == "--fixture" && i + 3 < argc) {
      const fs::path dir = fs::absolute(argv[i + 1]);
      return fixture(dir, std::atoi(argv[i + 2]), std::atoi(argv[i + 3]));
    } else {
      files = std::atoi(arg.c_str());
    }
  }
  printLoad("at start");
  if (files > 0) {
    if (int rc = firstListing(files); rc != 0) return rc;
  }
  for (int warm : {1000, 10000}) {
    for (int others : {0, 10000}) {
      if (int rc = warmListing(warm, others); rc != 0) return rc;
    }
  }
  for (std::size_t picture : {std::size_t{100} * 1024, std::size_t{2} * 1024}) {
    if (int rc = answerWeight(1000, picture); rc != 0) return rc;
  }
  printLoad("at end");
  return 0;
}
