#include "library/library_listing.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "library/container_rename.h"
#include "library/dashboard_thumbnails.h"
#include "library/library_delete.h"
#include "library/listing_pool.h"
#include "base/run_tool.h"
#include "core/app.h"
#include "text/base64.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/library_cache_files.h"
#include "testing/media_generator.h"
#include "testing/recording_shell.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::writeFile;

// Real media made once for the suite and copied into each test's library.
class LibraryListingTest : public ::testing::Test {
 protected:
  static inline fs::path generated;

  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "kavrin-listing-media-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    generated = tmpl;
    testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p", (generated / "clip.mp4").string()});
    testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", "-b:a", "128k",
                        "-metadata", "title=Ton", (generated / "song.m4a").string()});
    testing::runFfmpeg(
        {"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", (generated / "thumb.jpg").string()});
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(generated, ec);
  }

  testing::ScopedTestEnv env;
  fs::path lib = env.root() / "Lib";
  fs::path tools = env.root() / "tools";
  fs::path probeLog = env.root() / "ffprobe.log";
  fs::path cacheFile = env.root() / "config" / "Tarnwick" / "KAVRIN" / "library_metadata_cache.json";
  std::unique_ptr<App> app;
  std::optional<LibraryListingHost> host;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();

  void SetUp() override {
    env.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
    fs::create_directories(lib);
    // An ffprobe that notes the file it was asked about, then runs the real one.
    writeFile(tools / "ffprobe", "#!/bin/sh\nfor last in \"$@\"; do :; done\nprintf '%s\\n' \"$last\" >> '" +
                                     probeLog.string() + "'\nexec '" + (testing::toolsDir() / "ffprobe").string() +
                                     "' \"$@\"\n");
    fs::permissions(tools / "ffprobe", fs::perms::owner_all);
    fs::create_symlink(testing::toolsDir() / "ffmpeg", tools / "ffmpeg");
    AppTestSeams seams;
    seams.toolSearchDirs = std::vector<fs::path>{tools};
    app = std::make_unique<App>(seams);
    host.emplace(app->libraryLock(), *app, app->shellLife.token());
  }

  void copyMedia(const std::string& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(generated / from, to);
  }

  // The files ffprobe was run on since the last call (health checks left out).
  std::vector<std::string> probed() {
    std::vector<std::string> out;
    std::istringstream lines(fs::exists(probeLog) ? readFile(probeLog) : "");
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("-")) out.push_back(line);
    }
    fs::remove(probeLog);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<LibraryFileEntry> list(bool refresh = false, const LibraryProbeFunction& probe = {}) {
    auto got = listLibraryFiles(&*host, lib.string(), refresh, probe, [this] { return now; });
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : std::vector<LibraryFileEntry>{};
  }

  static std::vector<std::string> names(const std::vector<LibraryFileEntry>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.Name);
    return out;
  }

  // The cache file with the changes written beside it, read afresh.
  static LibraryMetadataCache cacheOnDisk() { return testing::libraryCacheOnDisk(); }

  // An ffprobe that notes the file, then takes its time over it; the tool
  // check runs the real one at once.
  void slowProbes(const char* seconds) {
    writeFile(tools / "ffprobe", "#!/bin/sh\nfor last in \"$@\"; do :; done\ncase \"$last\" in -*) exec '" +
                                     (testing::toolsDir() / "ffprobe").string() + "' \"$@\";; esac\n" +
                                     "printf '%s\\n' \"$last\" >> '" + probeLog.string() + "'\nsleep " + seconds +
                                     "\nexec '" + (testing::toolsDir() / "ffprobe").string() + "' \"$@\"\n");
  }

  // Waits until ffprobe ran on `count` files (without taking the log).
  bool probesStarted(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + testing::scaledLimit(20s);
    while (std::chrono::steady_clock::now() < until) {
      std::istringstream lines(fs::exists(probeLog) ? readFile(probeLog) : "");
      std::size_t seen = 0;
      for (std::string line; std::getline(lines, line);) seen += line.starts_with("-") ? 0 : 1;
      if (seen >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  void touch(const fs::path& path, std::chrono::seconds by) {
    fs::last_write_time(path, fs::last_write_time(path) + by);
  }
};

TEST_F(LibraryListingTest, RootsThatAreNoFolderGiveAnEmptyList) {
  writeFile(env.root() / "file.mp4", "x");
  copyMedia("clip.mp4", lib / "clip.mp4");
  const BridgeTable& table = bridgeTable();
  for (const std::string& root :
       {std::string(""), std::string("   "), (env.root() / "missing").string(), (env.root() / "file.mp4").string()}) {
    auto answer = table.call(*app, "ListLibraryFiles", Json::array({root}));
    ASSERT_TRUE(answer) << root << ": " << answer.error();
    EXPECT_EQ(*answer, Json::array()) << root;
  }
  EXPECT_EQ(probed(), std::vector<std::string>{});
  EXPECT_EQ(listLibraryFiles(nullptr, lib.string(), false).error().message(), "App-Kontext fehlt.");

  // A folder the system cannot read (a link that leads to itself) is told
  // in words with what to do; the system's text waits in the details.
  const fs::path loop = env.root() / "loop";
  fs::create_symlink(loop, loop);
  auto unreadable = table.call(*app, "ListLibraryFiles", Json::array({loop.string()}));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(),
            "Der Bibliotheksordner konnte nicht gelesen werden. Die Details nennen die Antwort des Systems.");
  EXPECT_EQ(unreadable.errorDetails(), "stat " + loop.string() + ": " + std::strerror(ELOOP));
}

TEST_F(LibraryListingTest, ListsMediaWithTheirProbeAndThumbnails) {
  copyMedia("clip.mp4", lib / "CLIP.MP4");
  copyMedia("song.m4a", lib / "Album" / ".hidden song.m4a");
  copyMedia("thumb.jpg", lib / "_thumbs" / "CLIP.jpg");
  copyMedia("clip.mp4", lib / "_thumbs" / "inside.mp4");
  copyMedia("clip.mp4", lib / "Album" / "_THUMBS" / "inside.mp4");
  writeFile(lib / "notes.txt", "text");
  writeFile(lib / ".hidden.txt", "text");

  const BridgeTable& table = bridgeTable();
  auto answer = table.call(*app, "ListLibraryFiles", Json::array({lib.string() + "/"}));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 2u) << answer->dump(1);
  Json clip;
  Json song;
  for (const Json& item : *answer) (item["name"] == "CLIP.MP4" ? clip : song) = item;
  EXPECT_EQ(clip["path"], (lib / "CLIP.MP4").string());
  EXPECT_EQ(clip["type"], "Video");
  EXPECT_EQ(clip["container"], "MP4");
  EXPECT_EQ(clip["quality"], "240p");
  EXPECT_EQ(clip["durationSeconds"], 2);
  EXPECT_EQ(clip["width"], 320);
  EXPECT_EQ(clip["height"], 240);
  EXPECT_EQ(clip["provider"], "local");
  EXPECT_EQ(clip["sizeBytes"], static_cast<std::int64_t>(fs::file_size(lib / "CLIP.MP4")));
  EXPECT_EQ(clip["thumbnailPath"], (lib / "_thumbs" / "CLIP.jpg").string());
  EXPECT_EQ(clip["thumbnailSignature"], fileCacheSignature((lib / "_thumbs" / "CLIP.jpg").string()));
  EXPECT_FALSE(clip.contains("thumbnailData"));  // pictures go by reference
  EXPECT_FALSE(clip.contains("title"));  // empty fields are left out
  EXPECT_EQ(clip.begin().key(), "name");
  EXPECT_EQ(song["name"], ".hidden song.m4a");
  EXPECT_EQ(song["type"], "Audio");
  EXPECT_EQ(song["container"], "M4A");
  EXPECT_EQ(song["title"], "Ton");
  EXPECT_EQ(song["durationSeconds"], 1);
  EXPECT_FALSE(song.contains("thumbnailPath"));
  EXPECT_EQ(probed(),
            (std::vector<std::string>{(lib / "Album" / ".hidden song.m4a").string(), (lib / "CLIP.MP4").string()}));

  // The cache: version 6, one entry per listed file, keyed by its path.
  Json file = Json::parse(readFile(cacheFile));
  EXPECT_EQ(file["version"], 6);
  EXPECT_EQ(file["entries"].size(), 2u);
  const Json& entry = file["entries"][(lib / "CLIP.MP4").string()];
  EXPECT_EQ(entry["probeStatus"], "success");
  EXPECT_EQ(entry["probe"]["Height"], 240);
  EXPECT_EQ(entry["thumbnailPath"], (lib / "_thumbs" / "CLIP.jpg").string());
  EXPECT_EQ(entry["thumbnailSignature"], clip["thumbnailSignature"]);
  EXPECT_FALSE(entry.contains("thumbnailData"));
}

// An older library: Song.mp3 and Song.m4a (one title in two formats)
// beside the picture an older version named by their stem alone. Both list
// with it; renaming the MP3 gives it that picture under its own new name
// and leaves the shared one to the M4A.
TEST_F(LibraryListingTest, AnOlderStemPictureShowsForEachFileOfItsTitleAndARenameCopiesIt) {
  copyMedia("song.m4a", lib / "Song.mp3");
  copyMedia("song.m4a", lib / "Song.m4a");
  copyMedia("thumb.jpg", lib / "_thumbs" / "Song.jpg");
  const std::string shared = (lib / "_thumbs" / "Song.jpg").string();
  auto pictures = [&] {
    std::map<std::string, std::string> out;
    auto answer = bridgeTable().call(*app, "ListLibraryFiles", Json::array({lib.string()}));
    EXPECT_TRUE(answer) << answer.error();
    if (answer) {
      for (const Json& item : *answer) out[item.value("name", "")] = item.value("thumbnailPath", "");
    }
    return out;
  };
  EXPECT_EQ(pictures(), (std::map<std::string, std::string>{{"Song.m4a", shared}, {"Song.mp3", shared}}));

  auto renamed = bridgeTable().call(
      *app, "RenameLibraryFile",
      Json::array(
          {Json{{"path", (lib / "Song.mp3").string()}, {"libraryRoot", lib.string()}, {"newBaseName", "Hit"}}}));
  ASSERT_TRUE(renamed) << renamed.error();
  const std::string own = (lib / "_thumbs" / "Hit.mp3.jpg").string();
  EXPECT_EQ(renamed->value("thumbnailPath", ""), own);
  EXPECT_EQ(readFile(own), readFile(shared));
  EXPECT_EQ(pictures(), (std::map<std::string, std::string>{{"Hit.mp3", own}, {"Song.m4a", shared}}));
}

TEST_F(LibraryListingTest, UnchangedFilesAreProbedOnce) {
  copyMedia("clip.mp4", lib / "a.mp4");
  copyMedia("clip.mp4", lib / "sub" / "b.mp4");
  copyMedia("song.m4a", lib / "c.m4a");
  const std::string a = (lib / "a.mp4").string();
  const std::string b = (lib / "sub" / "b.mp4").string();
  const std::string c = (lib / "c.m4a").string();
  const auto first = list();
  EXPECT_EQ(probed(), (std::vector<std::string>{a, c, b}));
  const std::string cacheBytes = readFile(cacheFile);

  // Nothing changed: no tool runs and the cache file is not rewritten.
  const auto again = list();
  EXPECT_EQ(probed(), std::vector<std::string>{});
  EXPECT_EQ(readFile(cacheFile), cacheBytes);
  ASSERT_EQ(again.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(toJson(again[i]), toJson(first[i])) << first[i].Name;
  }

  // Touching one file probes only that file.
  touch(lib / "sub" / "b.mp4", 5s);
  list();
  EXPECT_EQ(probed(), std::vector<std::string>{b});
  // A picture added, changed or removed probes nothing: only the picture's
  // identity changes, in the answer and in the cache.
  copyMedia("thumb.jpg", lib / "a.jpg");
  auto withThumb = list();
  EXPECT_EQ(probed(), std::vector<std::string>{});
  auto pictureOf = [](const std::vector<LibraryFileEntry>& files, const std::string& path) {
    for (const auto& f : files) {
      if (f.Path == path) return std::pair{f.ThumbnailPath, f.ThumbnailSignature};
    }
    return std::pair<std::string, std::string>{};
  };
  EXPECT_EQ(pictureOf(withThumb, a), std::pair((lib / "a.jpg").string(), fileCacheSignature((lib / "a.jpg").string())));
  touch(lib / "a.jpg", 5s);
  auto touched = list();
  EXPECT_EQ(probed(), std::vector<std::string>{});
  EXPECT_EQ(pictureOf(touched, a).second, fileCacheSignature((lib / "a.jpg").string()));
  EXPECT_NE(pictureOf(touched, a).second, pictureOf(withThumb, a).second);
  EXPECT_EQ(cacheOnDisk().entries.at(a).thumbnailSignature, pictureOf(touched, a).second);
  fs::remove(lib / "a.jpg");
  EXPECT_EQ(pictureOf(list(), a), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(probed(), std::vector<std::string>{});
  EXPECT_EQ(cacheOnDisk().entries.at(a).thumbnailPath, "");
  list();
  EXPECT_EQ(probed(), std::vector<std::string>{});
}

TEST_F(LibraryListingTest, AFailedProbeIsRetriedAfterAMinuteOrOnRefresh) {
  writeFile(lib / "broken.mp4", "not a video");
  const std::string broken = (lib / "broken.mp4").string();
  auto files = list();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Provider, "local");
  EXPECT_EQ(probed(), std::vector<std::string>{broken});
  const auto entry = cacheOnDisk().entries.at(broken);
  EXPECT_EQ(entry.probeStatus, "failed");
  EXPECT_EQ(entry.probeFailure, "process_failed");
  EXPECT_EQ(entry.probeRetryAfter, LibraryCacheInstant::fromClock(now).plusSeconds(60));

  now += 59s;
  list();
  EXPECT_EQ(probed(), std::vector<std::string>{});
  now += 2s;  // 61 s after the failure
  list();
  EXPECT_EQ(probed(), std::vector<std::string>{broken});
  now += 1s;
  list();
  EXPECT_EQ(probed(), std::vector<std::string>{});
  list(/*refresh=*/true);
  EXPECT_EQ(probed(), std::vector<std::string>{broken});
  // A retry time more than a minute ahead (the clock went back) forces a probe.
  now -= 1h;
  list();
  EXPECT_EQ(probed(), std::vector<std::string>{broken});

  // The page's refresh goes through the bridge too.
  auto answer = bridgeTable().call(*app, "RefreshLibraryFiles", Json::array({lib.string()}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(probed(), std::vector<std::string>{broken});
}

TEST_F(LibraryListingTest, AFailedProbeOfAnUnchangedFileKeepsTheCachedMetadata) {
  copyMedia("clip.mp4", lib / "a.mp4");
  list();
  probed();
  // An older cache's entry: no nanoseconds, no probe status, so it is probed once more.
  LibraryMetadataCache cache = cacheOnDisk();
  Json file = Json::parse(encodeLibraryMetadataCache(cache));
  file["version"] = 4;
  writeFile(cacheFile, file.dump());
  auto failing = [](const std::string& path) {
    localMediaProbeResult r;
    r.Info.Provider = "local";
    r.Info.Quality = path.empty() ? "" : "1080p";
    r.Failure = "timeout";
    return r;
  };
  auto files = list(false, failing);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Height, 240);
  EXPECT_EQ(files[0].DurationSeconds, 2);
  EXPECT_EQ(files[0].Quality, "240p");
  const auto stored = cacheOnDisk().entries.at((lib / "a.mp4").string());
  EXPECT_EQ(stored.probeStatus, "failed");
  EXPECT_EQ(stored.probe.Height, 240);
  EXPECT_NE(stored.modifiedAtNano, 0);
  // The real probe succeeds at the next refresh.
  list(true);
  EXPECT_EQ(probed(), std::vector<std::string>{(lib / "a.mp4").string()});
  EXPECT_EQ(cacheOnDisk().entries.at((lib / "a.mp4").string()).probeStatus, "success");
}

// The probes of a cold listing run without the library's locks: a delete
// started while ffprobe runs does not wait for the listing to end, and the
// probed entries still reach the cache.
TEST_F(LibraryListingTest, ProbesRunWithoutHoldingTheLibraryLocks) {
  copyMedia("clip.mp4", lib / "a.mp4");
  copyMedia("clip.mp4", lib / "b.mp4");
  writeFile(env.root() / "elsewhere" / "old.mp3", "x");
  std::mutex mu;  // the probes run in parallel
  std::vector<bool> deleteFinished;
  // Kept until the listing has ended: with the lock held during the probe,
  // waiting here would never end.
  std::vector<std::future<FileResult<>>> deletes;
  auto probing = [&](const std::string& path) {
    auto started = std::async(std::launch::async, [&] {
      return DeleteLibraryFile(app->libraryLock(), (fs::canonical(env.root()) / "elsewhere" / "old.mp3").string());
    });
    const bool finished = started.wait_for(testing::scaledLimit(5s)) == std::future_status::ready;
    {
      std::lock_guard lock(mu);
      deleteFinished.push_back(finished);
      deletes.push_back(std::move(started));
    }
    return probeLocalMediaFileResult(*app, path);
  };
  auto files = list(false, probing);
  for (auto& done : deletes) done.wait();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(deleteFinished, (std::vector<bool>{true, true}));
  EXPECT_FALSE(fs::exists(env.root() / "elsewhere" / "old.mp3"));
  EXPECT_EQ(files[0].Height, 240);
  EXPECT_EQ(cacheOnDisk().entries.at((lib / "a.mp4").string()).probeStatus, "success");
  EXPECT_EQ(cacheOnDisk().entries.at((lib / "b.mp4").string()).probe.Height, 240);
}

TEST_F(LibraryListingTest, EntriesOfGoneFilesArePrunedOnlyInsideTheRoot) {
  copyMedia("clip.mp4", lib / "a.mp4");
  copyMedia("clip.mp4", lib / "sub" / "b.mp4");
  copyMedia("clip.mp4", env.root() / "Library2" / "c.mp4");
  list();
  ASSERT_TRUE(listLibraryFiles(&*host, (env.root() / "Library2").string(), false));
  EXPECT_EQ(cacheOnDisk().entries.size(), 3u);
  fs::remove_all(lib / "sub");
  EXPECT_EQ(names(list()), std::vector<std::string>{"a.mp4"});
  auto keys = cacheOnDisk().entries;
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys.contains((lib / "a.mp4").string()));
  EXPECT_TRUE(keys.contains((env.root() / "Library2" / "c.mp4").string()));
}

TEST_F(LibraryListingTest, NewestFirst) {
  for (const char* name : {"old.mp4", "new.mp4", "middle.mp4"}) copyMedia("clip.mp4", lib / name);
  const auto base = fs::last_write_time(lib / "old.mp4");
  fs::last_write_time(lib / "new.mp4", base + 20s);
  fs::last_write_time(lib / "middle.mp4", base + 10s);
  auto files = list();
  EXPECT_EQ(names(files), (std::vector<std::string>{"new.mp4", "middle.mp4", "old.mp4"}));
  EXPECT_TRUE(files[0].ModifiedAt.ends_with("Z"));
  EXPECT_EQ(files[0].ModifiedAt.size(), 20u);
}

// The start page's summary is the library page's listing summed up: the
// same counts by kind, its newest entries as they are listed, and of the
// paths asked about those no entry has.
TEST_F(LibraryListingTest, TheSummaryCountsWhatTheListingHolds) {
  copyMedia("clip.mp4", lib / "a.mp4");
  copyMedia("clip.mp4", lib / "Serie" / "b.mp4");
  copyMedia("song.m4a", lib / "c.m4a");
  copyMedia("song.m4a", lib / "Serie" / "d.m4a");
  copyMedia("clip.mp4", lib / "e.mp4");
  const auto base = fs::last_write_time(lib / "a.mp4");
  fs::last_write_time(lib / "Serie" / "d.m4a", base + 40s);
  fs::last_write_time(lib / "c.m4a", base + 30s);
  fs::last_write_time(lib / "e.mp4", base + 20s);
  const BridgeTable& table = bridgeTable();
  auto listing = table.call(*app, "ListLibraryFiles", Json::array({lib.string()}));
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->size(), 5u);

  const std::string gone = (lib / "gone.mp4").string();
  const std::string elsewhere = (env.root() / "elsewhere.mp3").string();
  const Json asked = Json::array({(lib / "a.mp4").string(), gone, (lib / "Serie" / "d.m4a").string(), gone, elsewhere});
  for (bool refresh : {false, true}) {
    auto summary = table.call(*app, "ReadLibrarySummary", Json::array({lib.string(), refresh, asked}));
    ASSERT_TRUE(summary) << summary.error();
    std::size_t videos = 0;
    for (const Json& entry : *listing) videos += entry["type"] == "Video" ? 1 : 0;
    EXPECT_EQ((*summary)["files"], listing->size());
    EXPECT_EQ((*summary)["videos"], videos);
    EXPECT_EQ((*summary)["audio"], listing->size() - videos);
    EXPECT_EQ((*summary)["newest"], Json(std::vector<Json>(listing->begin(), listing->begin() + 3)));
    EXPECT_EQ((*summary)["newest"][0]["name"], "d.m4a");
    EXPECT_EQ((*summary)["unlisted"], Json::array({gone, elsewhere}));
  }
  EXPECT_EQ(probed().size(), 5u);  // each file once, by the first listing

  // An empty folder: nothing counted, every asked path unlisted.
  fs::create_directories(env.root() / "Leer");
  auto empty =
      table.call(*app, "ReadLibrarySummary", Json::array({(env.root() / "Leer").string(), false, Json::array({gone})}));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, Json::parse(R"({"files":0,"videos":0,"audio":0,"newest":[],"unlisted":[")" + gone + R"("]})"));
}

TEST_F(LibraryListingTest, ADamagedOrMissingCacheIsMadeWholeAgain) {
  copyMedia("clip.mp4", lib / "a.mp4");
  copyMedia("song.m4a", lib / "b.m4a");
  const auto first = list();
  probed();
  const std::string whole = readFile(cacheFile);

  // Cut off in the middle of a write: the listing still answers, probes
  // again and leaves a whole file.
  writeFile(cacheFile, whole.substr(0, whole.size() / 2));
  auto afterCut = list();
  ASSERT_EQ(afterCut.size(), 2u);
  EXPECT_EQ(toJson(afterCut[0]), toJson(first[0]));
  EXPECT_EQ(probed().size(), 2u);
  // A whole file again, with the probes in the cache (the changes written
  // beside it count).
  EXPECT_TRUE(decodeLibraryMetadataCache(readFile(cacheFile)));
  EXPECT_EQ(cacheOnDisk().entries.size(), 2u);

  // Gone, with the backup of an interrupted checked write beside it: the
  // backup comes back, and nothing needs probing.
  fs::rename(cacheFile, cacheFile.parent_path() / ".kavrin-library-cache-backup-77");
  auto afterLoss = list();
  EXPECT_EQ(afterLoss.size(), 2u);
  EXPECT_EQ(probed(), std::vector<std::string>{});
  EXPECT_TRUE(decodeLibraryMetadataCache(readFile(cacheFile)));
  EXPECT_FALSE(fs::exists(cacheFile.parent_path() / ".kavrin-library-cache-backup-77"));
}

TEST_F(LibraryListingTest, PipesAndDevicesNeverBlockTheListing) {
  copyMedia("clip.mp4", lib / "clip.mp4");
  ASSERT_EQ(::mkfifo((lib / "pipe.mp4").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((lib / "clip.jpg").c_str(), 0600), 0);  // a sidecar name
  ASSERT_EQ(::mkfifo((env.root() / "elsewhere").c_str(), 0600), 0);
  fs::create_symlink(env.root() / "elsewhere", lib / "linked-pipe.m4a");
  fs::create_symlink("/dev/zero", lib / "device.mp3");
  const auto start = std::chrono::steady_clock::now();
  auto files = list();
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::scaledLimit(10s));
  EXPECT_EQ(names(files), std::vector<std::string>{"clip.mp4"});
  EXPECT_EQ(files[0].ThumbnailPath, "");
  EXPECT_EQ(probed(), std::vector<std::string>{(lib / "clip.mp4").string()});
}

// The listing names pictures without reading them, whatever they weigh:
// what the page may be shown of them is the picture server's to decide.
TEST_F(LibraryListingTest, PicturesAreNamedNotRead) {
  copyMedia("clip.mp4", lib / "big.mp4");
  copyMedia("clip.mp4", lib / "empty.mp4");
  copyMedia("clip.mp4", lib / "linked.mp4");
  // 33 MiB (sparse), past the cap of what is read.
  writeFile(lib / "big.png", "\x89PNG");
  ASSERT_EQ(::truncate((lib / "big.png").c_str(), 33LL * 1024 * 1024), 0);
  writeFile(lib / "empty.jpg", "");
  copyMedia("thumb.jpg", env.root() / "outside.jpg");
  fs::create_symlink(env.root() / "outside.jpg", lib / "linked.jpg");
  auto files = list();
  ASSERT_EQ(files.size(), 3u);
  for (const auto& f : files) {
    const std::string picture =
        (lib / (fs::path(f.Name).stem().string() + (f.Name == "big.mp4" ? ".png" : ".jpg"))).string();
    EXPECT_EQ(f.ThumbnailPath, picture) << f.Name;
    EXPECT_EQ(f.ThumbnailSignature, fileCacheSignature(picture)) << f.Name;
  }
}

TEST_F(LibraryListingTest, LinksAreListedButNeverCached) {
  copyMedia("clip.mp4", env.root() / "outside" / "real.mp4");
  fs::create_symlink(env.root() / "outside" / "real.mp4", lib / "link.mp4");
  fs::create_directories(env.root() / "outside" / "folder");
  copyMedia("clip.mp4", env.root() / "outside" / "folder" / "deep.mp4");
  fs::create_symlink(env.root() / "outside" / "folder", lib / "linked-folder");
  const std::string link = (lib / "link.mp4").string();
  for (int round = 0; round < 2; ++round) {
    auto files = list();
    ASSERT_EQ(names(files), std::vector<std::string>{"link.mp4"});
    struct stat own{};
    ASSERT_EQ(::lstat(link.c_str(), &own), 0);
    EXPECT_EQ(files[0].SizeBytes, own.st_size);  // the link's own size
    EXPECT_EQ(files[0].Height, 240);
    EXPECT_EQ(probed(), std::vector<std::string>{link});
    EXPECT_FALSE(cacheOnDisk().entries.contains(link));
  }
}

// A library reached through a linked folder (a second disk linked into the
// home folder) is listed under the folder it resolves to, so the paths the
// page gets back are the ones every other operation accepts.
TEST_F(LibraryListingTest, ARootBelowALinkedFolderListsResolvedPathsThatEveryOperationTakes) {
  fs::create_directory_symlink(env.root(), env.root() / "Disk");
  const fs::path linkedRoot = env.root() / "Disk" / "Lib";
  const fs::path real = fs::canonical(lib);
  copyMedia("clip.mp4", lib / "Mix" / "clip.mp4");
  copyMedia("thumb.jpg", lib / "Mix" / "_thumbs" / "clip.jpg");
  auto listed = listLibraryFiles(&*host, linkedRoot.string(), false, {}, [this] { return now; });
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].Path, (real / "Mix" / "clip.mp4").string());
  EXPECT_EQ(probed().size(), 1u);

  auto thumbnails = ReadDashboardThumbnails(linkedRoot.string(), {(*listed)[0].Path});
  ASSERT_TRUE(thumbnails) << thumbnails.error().message();
  EXPECT_EQ(thumbnails->size(), 1u);

  auto renamed = RenameLibraryContainer(
      app->libraryLock(), LibraryContainerRenameRequest{(real / "Mix").string(), linkedRoot.string(), "Neu"});
  ASSERT_TRUE(renamed) << renamed.error().message();
  ASSERT_EQ(renamed->entries.size(), 1u);
  EXPECT_EQ(renamed->entries[0].oldPath, (*listed)[0].Path);
  // The cache entry moved with the folder: nothing is probed again.
  auto again = listLibraryFiles(&*host, linkedRoot.string(), false, {}, [this] { return now; });
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].Path, (real / "Neu" / "clip.mp4").string());
  EXPECT_EQ(probed(), std::vector<std::string>{});

  auto deleted = DeleteLibraryFile(app->libraryLock(), (*again)[0].Path);
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_FALSE(fs::exists(real / "Neu" / "clip.mp4"));
}

TEST_F(LibraryListingTest, AFileReplacedWhileProbedIsListedButNotCached) {
  copyMedia("clip.mp4", lib / "a.mp4");
  copyMedia("clip.mp4", lib / "b.mp4");
  const std::string a = (lib / "a.mp4").string();
  auto replacing = [&](const std::string& path) {
    localMediaProbeResult r;
    r.Info.Provider = "local";
    r.Info.Height = 240;
    if (path == a) {
      fs::remove(a);
      copyMedia("song.m4a", a);
    }
    return r;
  };
  auto files = list(false, replacing);
  EXPECT_EQ(files.size(), 2u);
  auto entries = cacheOnDisk().entries;
  EXPECT_FALSE(entries.contains(a));
  EXPECT_TRUE(entries.contains((lib / "b.mp4").string()));
}

// A cold library is probed several files at once; the answer, its order
// and the cache are the same as one probe after the other gives, a broken
// file among the good ones included.
TEST_F(LibraryListingTest, ParallelProbesKeepOrderAndResults) {
  struct Case {
    std::string name;
    std::string from;  // "" for a file that is no media
    std::int64_t height;
    std::int64_t duration;
    std::string title;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"a.mp4", "clip.mp4", 240, 2, "", "success"},    {"b.m4a", "song.m4a", 0, 1, "Ton", "success"},
      {"broken.mp4", "", 0, 0, "", "failed"},          {"d.mp4", "clip.mp4", 240, 2, "", "success"},
      {"e/f.m4a", "song.m4a", 0, 1, "Ton", "success"}, {"g.mp4", "clip.mp4", 240, 2, "", "success"},
      {"h.mp4", "clip.mp4", 240, 2, "", "success"},    {"i.m4a", "song.m4a", 0, 1, "Ton", "success"},
      {"j.mp4", "clip.mp4", 240, 2, "", "success"},
  };
  // Each file a minute older than the one before: the newest-first order is the table's.
  const auto start = fs::file_time_type::clock::now();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path path = lib / cases[i].name;
    if (cases[i].from.empty()) {
      writeFile(path, "not a video");
    } else {
      copyMedia(cases[i].from, path);
    }
    fs::last_write_time(path, start - std::chrono::minutes(i));
  }
  std::atomic<int> inFlight{0};
  std::atomic<int> mostAtOnce{0};
  auto counting = [&](const std::string& path) {
    const int now = ++inFlight;
    int seen = mostAtOnce.load();
    while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
    }
    auto result = probeLocalMediaFileResult(*app, path);
    --inFlight;
    return result;
  };
  const auto files = list(false, counting);
  if (listingPoolWorkers() > 1) {
    EXPECT_GT(mostAtOnce.load(), 1);
  }
  EXPECT_LE(mostAtOnce.load(), 8);
  ASSERT_EQ(files.size(), cases.size());
  const LibraryMetadataCache cache = cacheOnDisk();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(files[i].Path, (lib / c.name).string());
    EXPECT_EQ(files[i].Height, c.height) << c.name;
    EXPECT_EQ(files[i].DurationSeconds, c.duration) << c.name;
    EXPECT_EQ(files[i].Title, c.title) << c.name;
    EXPECT_EQ(cache.entries.at(files[i].Path).probeStatus, c.status) << c.name;
  }
  EXPECT_EQ(probed().size(), cases.size());
  // The cached listing answers the same without a probe.
  const auto again = list();
  EXPECT_EQ(probed(), std::vector<std::string>{});
  ASSERT_EQ(again.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(toJson(again[i]), toJson(files[i])) << files[i].Name;
}

// The page hears of a cold listing: 0 of all files first, then the probed
// entries in batches until all are read; a cached listing sends nothing.
TEST_F(LibraryListingTest, ProgressReachesThePageUpToAllFiles) {
  for (int i = 0; i < 6; ++i)
    copyMedia(i % 2 == 0 ? "clip.mp4" : "song.m4a", lib / ("f" + std::to_string(i) + (i % 2 == 0 ? ".mp4" : ".m4a")));
  writeFile(lib / "broken.mp4", "x");
  testing::RecordingWindowShell shell;
  app->setContext(&shell);
  auto answer = bridgeTable().call(*app, "ListLibraryFiles", Json::array({" " + lib.string() + " "}));
  ASSERT_TRUE(answer) << answer.error();
  std::vector<Json> progress;
  for (const auto& e : shell.events()) {
    if (e.name == "library-listing-progress") progress.push_back(e.payload);
  }
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front()["done"], 0);
  EXPECT_EQ(progress.front()["text"], "0 von 7 Dateien gelesen");
  EXPECT_EQ(progress.back()["text"], "7 von 7 Dateien gelesen");
  std::int64_t done = 0;
  std::map<std::string, Json> sent;
  for (const Json& p : progress) {
    EXPECT_EQ(p["folder"], lib.string());
    EXPECT_EQ(p["total"], 7);
    const std::int64_t now = p["done"].get<std::int64_t>();
    EXPECT_EQ(now, done + static_cast<std::int64_t>(p["files"].size()));
    done = now;
    for (const Json& f : p["files"]) sent[f["path"].get<std::string>()] = f;
  }
  EXPECT_EQ(done, 7);
  // Each entry went out as the answer has it.
  ASSERT_EQ(answer->size(), 7u);
  for (const Json& f : *answer) EXPECT_EQ(sent[f["path"].get<std::string>()], f) << f["path"];

  answer = bridgeTable().call(*app, "ListLibraryFiles", Json::array({lib.string()}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(shell.events().size(), progress.size());
  app->setContext(nullptr);
}

// A cancel, and the window's end, stop a cold listing: no further probe
// starts, the running ffprobe processes are ended, the call fails.
TEST_F(LibraryListingTest, ACancelledListingLeavesNoProbeRunning) {
  const fs::path pids = env.root() / "pids";
  // An ffprobe that takes its time over each file; the tool check runs the real one.
  writeFile(tools / "ffprobe", "#!/bin/sh\nfor last in \"$@\"; do :; done\ncase \"$last\" in -*) exec '" +
                                   (testing::toolsDir() / "ffprobe").string() + "' \"$@\";; esac\n" + "echo $$ >> '" +
                                   pids.string() + "'\nexec sleep 60\n");
  for (int i = 0; i < 20; ++i) copyMedia("clip.mp4", lib / ("c" + std::to_string(i) + ".mp4"));
  auto startedPids = [&] {
    std::vector<pid_t> out;
    std::istringstream lines(fs::exists(pids) ? readFile(pids) : "");
    for (std::string line; std::getline(lines, line);) out.push_back(std::stoi(line));
    return out;
  };
  const std::size_t workers = listingPoolWorkers();
  for (const bool windowCloses : {false, true}) {
    SCOPED_TRACE(windowCloses ? "window closes" : "cancel");
    fs::remove(pids);
    CancelSource cancel;
    auto listing = std::async(std::launch::async,
                              [&] { return listLibraryFiles(&*host, lib.string(), false, {}, {}, cancel.token()); });
    const auto until = std::chrono::steady_clock::now() + testing::scaledLimit(10s);
    while (startedPids().size() < workers && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(startedPids().size(), workers);
    const auto cancelledAt = std::chrono::steady_clock::now();
    if (windowCloses) {
      app->shellLife.cancel();
    } else {
      cancel.cancel();
    }
    ASSERT_EQ(listing.wait_for(testing::scaledLimit(10s)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, testing::scaledLimit(10s));
    auto answer = listing.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "operation canceled");
    EXPECT_EQ(startedPids().size(), workers);  // none started after the cancel
    for (pid_t pid : startedPids()) EXPECT_NE(::kill(pid, 0), 0) << pid << " still runs";
    EXPECT_TRUE(!fs::exists(cacheFile) || cacheOnDisk().entries.empty());
  }
}

// A library folder that is itself a link (~/Videos linked to another disk)
// is listed as the folder it resolves to, the root its check answers; links
// inside it are still never followed.
TEST_F(LibraryListingTest, ALibraryFolderThatIsALinkListsTheFolderItResolvesTo) {
  copyMedia("clip.mp4", lib / "a.mp4");
  copyMedia("thumb.jpg", lib / "_thumbs" / "a.jpg");
  copyMedia("clip.mp4", env.root() / "outside" / "folder" / "deep.mp4");
  fs::create_directory_symlink(env.root() / "outside" / "folder", lib / "linked-folder");
  fs::create_directory_symlink(lib, env.root() / "Videos");
  const fs::path real = fs::canonical(lib);
  const BridgeTable& table = bridgeTable();
  for (const std::string& link : {(env.root() / "Videos").string(), (env.root() / "Videos").string() + "/"}) {
    SCOPED_TRACE(link);
    auto check = table.call(*app, "CheckLibraryFolder", Json::array({link}));
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ((*check)["state"], "found");
    EXPECT_EQ((*check)["root"], real.string());
    for (const char* method : {"ListLibraryFiles", "RefreshLibraryFiles"}) {
      auto answer = table.call(*app, method, Json::array({link}));
      ASSERT_TRUE(answer) << method << ": " << answer.error();
      ASSERT_EQ(answer->size(), 1u) << method << ": " << answer->dump(1);
      EXPECT_EQ((*answer)[0]["path"], (real / "a.mp4").string()) << method;
      EXPECT_EQ((*answer)[0]["thumbnailPath"], (real / "_thumbs" / "a.jpg").string()) << method;
      EXPECT_EQ((*answer)[0]["height"], 240) << method;
    }
  }
  EXPECT_EQ(probed(), std::vector<std::string>{(real / "a.mp4").string()});
}

// A slow first listing while the library changes under it: a file deleted,
// a file renamed, a folder renamed and a file replaced while ffprobe runs.
// The answer holds every file as it stands when the listing ends, each with
// the probe of that very file, and nothing that is gone.
TEST_F(LibraryListingTest, AColdListingAnswersNoFileThatWentOrChangedWhileItRan) {
  slowProbes("0.3");
  for (int i = 0; i < 12; ++i) copyMedia("clip.mp4", lib / ("f" + std::to_string(i) + ".mp4"));
  for (const char* name : {"Gone.mp4", "Old name.mp4", "Serie/01.mp4", "Serie/02.mp4", "Swapped.mp4"}) {
    copyMedia("clip.mp4", lib / name);
  }
  copyMedia("thumb.jpg", lib / "_thumbs" / "Old name.jpg");
  const fs::path real = fs::canonical(lib);
  const BridgeTable& table = bridgeTable();
  auto listing =
      std::async(std::launch::async, [&] { return table.call(*app, "ListLibraryFiles", Json::array({lib.string()})); });
  ASSERT_TRUE(probesStarted(1));
  auto deleted = table.call(*app, "DeleteLibraryFile", Json::array({(real / "Gone.mp4").string()}));
  ASSERT_TRUE(deleted) << deleted.error();
  auto renamed = table.call(
      *app, "RenameLibraryFile",
      Json::array({Json{
          {"path", (real / "Old name.mp4").string()}, {"libraryRoot", real.string()}, {"newBaseName", "New name"}}}));
  ASSERT_TRUE(renamed) << renamed.error();
  auto folder = table.call(
      *app, "RenameLibraryContainer",
      Json::array({Json{{"path", (real / "Serie").string()}, {"libraryRoot", real.string()}, {"newName", "Staffel"}}}));
  ASSERT_TRUE(folder) << folder.error();
  fs::remove(lib / "Swapped.mp4");
  copyMedia("song.m4a", lib / "Swapped.mp4");
  ASSERT_EQ(listing.wait_for(testing::scaledLimit(60s)), std::future_status::ready);
  auto answer = listing.get();
  ASSERT_TRUE(answer) << answer.error();

  std::set<std::string> paths;
  std::map<std::string, Json> byName;
  for (const Json& f : *answer) {
    paths.insert(f["path"].get<std::string>());
    byName[fs::relative(f["path"].get<std::string>(), real).string()] = f;
  }
  std::set<std::string> expected;
  for (int i = 0; i < 12; ++i) expected.insert((real / ("f" + std::to_string(i) + ".mp4")).string());
  for (const char* name : {"New name.mp4", "Staffel/01.mp4", "Staffel/02.mp4", "Swapped.mp4"}) {
    expected.insert((real / name).string());
  }
  EXPECT_EQ(paths, expected);
  for (const std::string& path : paths) EXPECT_TRUE(fs::is_regular_file(path)) << path;
  EXPECT_EQ(byName["New name.mp4"]["height"], 240);
  EXPECT_EQ(byName["New name.mp4"]["thumbnailPath"], (real / "_thumbs" / "New name.mp4.jpg").string());
  EXPECT_EQ(byName["Staffel/02.mp4"]["height"], 240);
  // The file now named Swapped.mp4 is the song: its own probe is answered.
  EXPECT_FALSE(byName["Swapped.mp4"].contains("height"));
  EXPECT_EQ(byName["Swapped.mp4"]["durationSeconds"], 1);
  EXPECT_EQ(byName["Swapped.mp4"]["sizeBytes"], static_cast<std::int64_t>(fs::file_size(lib / "Swapped.mp4")));
  // The cache holds exactly what was answered, each under its path.
  const auto entries = cacheOnDisk().entries;
  std::set<std::string> keys;
  for (const auto& [key, entry] : entries) keys.insert(key);
  EXPECT_EQ(keys, expected);
}

// Requests for a folder whose listing runs join it: downloads that end
// one after the other meanwhile, and the same folder named through a link,
// give one listing that probes each file once and answers every request
// with every file, each with its probe, and reports one walk's progress
// after the other.
TEST_F(LibraryListingTest, OneListingPerFolderAtATime) {
  slowProbes("0.3");
  for (int i = 0; i < 16; ++i) copyMedia("clip.mp4", lib / ("f" + std::to_string(i) + ".mp4"));
  fs::create_directory_symlink(lib, env.root() / "Videos");
  const fs::path real = fs::canonical(lib);
  testing::RecordingWindowShell shell;
  app->setContext(&shell);
  const BridgeTable& table = bridgeTable();
  std::vector<std::future<BridgeAnswer>> calls;
  auto request = [&](const std::string& method, const fs::path& folder) {
    calls.push_back(std::async(std::launch::async, [&table, this, method, folder] {
      return table.call(*app, method, Json::array({folder.string()}));
    }));
  };
  request("ListLibraryFiles", lib);
  ASSERT_TRUE(probesStarted(1));
  const std::vector<std::pair<std::string, fs::path>> joining = {
      {"ListLibraryFiles", env.root() / "Videos"}, {"RefreshLibraryFiles", lib}, {"ListLibraryFiles", lib}};
  for (std::size_t k = 0; k < joining.size(); ++k) {
    copyMedia("clip.mp4", lib / ("arrived " + std::to_string(k) + ".mp4"));
    request(joining[k].first, joining[k].second);
    std::this_thread::sleep_for(400ms);
  }
  std::vector<Json> answers;
  for (auto& call : calls) {
    ASSERT_EQ(call.wait_for(testing::scaledLimit(60s)), std::future_status::ready);
    auto answer = call.get();
    ASSERT_TRUE(answer) << answer.error();
    answers.push_back(*answer);
  }
  app->setContext(nullptr);
  ASSERT_EQ(answers[0].size(), 19u) << answers[0].dump(1);
  for (const Json& answer : answers) EXPECT_EQ(answer, answers[0]);
  for (const Json& entry : answers[0]) EXPECT_EQ(entry["height"], 240) << entry["path"];

  std::vector<std::string> expected;
  for (int i = 0; i < 16; ++i) expected.push_back((real / ("f" + std::to_string(i) + ".mp4")).string());
  for (std::size_t k = 0; k < joining.size(); ++k) {
    expected.push_back((real / ("arrived " + std::to_string(k) + ".mp4")).string());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(probed(), expected);  // each file once

  // One walk's progress after the other: within a walk the count only
  // grows towards its total; a new walk starts again at 0.
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  for (const auto& e : shell.events()) {
    if (e.name == "library-listing-progress") progress.emplace_back(e.payload["done"], e.payload["total"]);
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().first, 0);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    const auto [done, total] = progress[i];
    const auto [before, beforeTotal] = progress[i - 1];
    EXPECT_TRUE(done == 0 || (total == beforeTotal && done >= before))
        << i << ": " << before << "/" << beforeTotal << " then " << done << "/" << total;
  }
}

// A cache of the earlier version held every picture as a data URL: it is
// read with its probes (no file is probed again), and written again at
// once as the current version without the pictures.
TEST_F(LibraryListingTest, ACacheThatHeldPicturesIsReadAndWrittenAgainWithout) {
  copyMedia("clip.mp4", lib / "Clip.mp4");
  copyMedia("thumb.jpg", lib / "_thumbs" / "Clip.mp4.jpg");
  list();
  EXPECT_EQ(probed().size(), 1u);
  Json older = Json::parse(readFile(cacheFile));
  older["version"] = 5;
  const std::string picture = "data:image/jpeg;base64," + encodeBase64(readFile(lib / "_thumbs" / "Clip.mp4.jpg"));
  older["entries"][(lib / "Clip.mp4").string()]["thumbnailData"] = picture;
  writeFile(cacheFile, older.dump(2));

  auto files = list();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Height, 240);
  EXPECT_EQ(probed(), std::vector<std::string>{});
  const Json now = Json::parse(readFile(cacheFile));
  EXPECT_EQ(now["version"], 6);
  EXPECT_FALSE(now["entries"][(lib / "Clip.mp4").string()].contains("thumbnailData"));
  EXPECT_EQ(readFile(cacheFile).find("base64"), std::string::npos);
}

// After a thumbnail repair has made pictures, the next listing runs no
// ffprobe (the wrapper counts every run): no video changed.
TEST_F(LibraryListingTest, AListingAfterAThumbnailRepairRunsNoProbe) {
  for (int i = 0; i < 10; ++i) copyMedia("clip.mp4", lib / ("Clip " + std::to_string(i) + ".mp4"));
  const BridgeTable& table = bridgeTable();
  ASSERT_TRUE(table.call(*app, "ListLibraryFiles", Json::array({lib.string()})));
  EXPECT_EQ(probed().size(), 10u);
  auto repaired = table.call(*app, "RepairMissingLibraryVideoThumbnails", Json::array({lib.string()}));
  ASSERT_TRUE(repaired) << repaired.error();
  EXPECT_EQ((*repaired)["created"], 10);
  auto listed = table.call(*app, "ListLibraryFiles", Json::array({lib.string()}));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(probed(), std::vector<std::string>{});
  ASSERT_EQ(listed->size(), 10u);
  for (const Json& f : *listed) {
    const std::string picture = (lib / "_thumbs" / (f["name"].get<std::string>() + ".jpg")).string();
    EXPECT_EQ(f["thumbnailPath"], picture);
    EXPECT_EQ(f["thumbnailSignature"], fileCacheSignature(picture));
  }
}

}  // namespace
}  // namespace kavrin
