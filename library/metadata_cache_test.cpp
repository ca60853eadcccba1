/*
 * Checks the metadata cache from its smallest parts up to the file on disk. The first tests call
 * pure helpers for times, keys and roots, then encode a cache to JSON and decode it again,
 * including damaged and older documents. The tests on the shared fixture work on a real file in a
 * temporary environment, where they replace, damage or remove it behind the cache's back and look
 * at what the next read or update sees. In those tests the order of steps matters, because each
 * one starts from the file the previous step left.
 */
#include "library/metadata_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/state_folders.h"
#include "base/unique_fd.h"
#include "base/file_io.h"
#include "testing/library_cache_files.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

TEST(LibraryCacheTime, FormatsAndParsesRFC3339) {
  // A default instant is the first second of year 1, not the Unix epoch, so "no time set" and
  // second 0 print differently.
  EXPECT_EQ(formatLibraryCacheInstant(LibraryCacheInstant{}), "0001-01-01T00:00:00Z");
  EXPECT_EQ(formatLibraryTimeSeconds(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatLibraryTimeSeconds(1700000000), "2023-11-14T22:13:20Z");
  // The fraction drops its trailing zeros: 500000000 nanoseconds print as ".5", while 123456789
  // needs all nine digits.
  EXPECT_EQ(formatLibraryCacheInstant({1700000000, 500000000}), "2023-11-14T22:13:20.5Z");
  EXPECT_EQ(formatLibraryCacheInstant({1700000000, 123456789}), "2023-11-14T22:13:20.123456789Z");

  // Offsets are folded into UTC: 23:13:20+01:00 is 22:13:20Z, which is second 1700000000. A
  // missing zone, an empty or ten-digit fraction, a day the month does not have and trailing text
  // each give nullopt instead of a nearby time.
  struct Case {
    const char* text;
    std::optional<LibraryCacheInstant> want;
  } cases[] = {
      {"0001-01-01T00:00:00Z", LibraryCacheInstant{}},
      {"2023-11-14T22:13:20.5Z", LibraryCacheInstant{1700000000, 500000000}},
      {"2023-11-14T23:13:20+01:00", LibraryCacheInstant{1700000000, 0}},
      {"2023-11-14T21:13:20.000000001-01:00", LibraryCacheInstant{1700000000, 1}},
      {"2023-11-14 22:13:20Z", std::nullopt},
      {"2023-02-30T00:00:00Z", std::nullopt},
      {"2023-11-14T22:13:20", std::nullopt},
      {"2023-11-14T22:13:20.Z", std::nullopt},
      {"2023-11-14T22:13:20.1234567891Z", std::nullopt},
      {"2023-11-14T22:13:20Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parseLibraryCacheInstant(c.text);
    EXPECT_EQ(got, c.want) << c.text;
  }
  // Before and after: a retry a minute on compares as later.
  auto now = LibraryCacheInstant::fromClock(std::chrono::system_clock::time_point(std::chrono::nanoseconds(-1)));
  // One nanosecond before the epoch is rounded down to second -1 and then counts up by 999999999.
  // Rounding toward zero would give second 0 with negative nanoseconds and upset the ordering
  // checked below.
  EXPECT_EQ(now.unixSeconds, -1);
  EXPECT_EQ(now.nanos, 999999999);
  EXPECT_LT(now, now.plusSeconds(60));
}

TEST(LibraryMetadataCacheKeys, KeysSignaturesAndRoots) {
  // With a null buffer the platform's getcwd allocates the result itself, so it is copied into a
  // string and then freed here.
  char* cwd = ::getcwd(nullptr, 0);
  const std::string here = cwd;
  std::free(cwd);
  // Blank paths and "." give an empty key, not the working directory. In the long case the outer
  // spaces go, "//" and "/./" shrink to one slash and "a/.." cancels out, while the case of
  // "Clip.MP4" stays. Only the relative path gets the working directory in front.
  struct KeyCase {
    const char* path;
    std::string want;
  } keys[] = {
      {"", ""},
      {"  ", ""},
      {".", ""},
      {" /media//Lib/./a/../Clip.MP4 ", "/media/Lib/Clip.MP4"},
      {"rel/x.mp4", here + "/rel/x.mp4"},
  };
  for (const auto& c : keys) EXPECT_EQ(normalizeLibraryCachePath(c.path), c.want) << c.path;

  // A root matches whole path components, and the root itself counts as inside.
  // "/media/Library/a.mp4" begins with the text "/media/Lib" and is still outside. Letter case
  // counts, a trailing slash on the root does not, and "/" as root takes in nothing.
  struct RootCase {
    const char* key;
    const char* root;
    bool inside;
  } roots[] = {
      {"/media/Lib", "/media/Lib", true},
      {"/media/Lib/a.mp4", "/media/Lib", true},
      {"/media/Lib/a.mp4", "/media/Lib/", true},
      {"/media/Library/a.mp4", "/media/Lib", false},
      {"/media/lib/a.mp4", "/media/Lib", false},
      {"/a.mp4", "/", false},
      {"", "/media", false},
      {" /media/Lib/x ", "/media/Lib", true},
  };
  for (const auto& c : roots) {
    EXPECT_EQ(libraryCachePathInsideRoot(c.key, c.root), c.inside) << c.key << " in " << c.root;
  }

  testing::ScopedTestEnv env;
  const fs::path pic = env.root() / "pic.jpg";
  writeFile(pic, "12345");
  struct stat st{};
  ASSERT_EQ(::stat(pic.c_str(), &st), 0);
  // The signature is the size, a colon and the modification time in nanoseconds, so it starts with
  // "5:" for these five bytes. The seconds are widened to 64 bits before the multiplication so
  // that the product fits.
  const std::string want =
      std::to_string(st.st_size) + ":" +
      std::to_string(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  EXPECT_EQ(fileCacheSignature(pic.string()), want);
  fs::create_symlink(pic, env.root() / "link.jpg");
  EXPECT_EQ(fileCacheSignature((env.root() / "link.jpg").string()), want);  // links followed
  // A folder, a missing file and a blank path have no signature; the empty string stands for all
  // of these, with no separate error.
  EXPECT_EQ(fileCacheSignature(env.root().string()), "");
  EXPECT_EQ(fileCacheSignature((env.root() / "missing.jpg").string()), "");
  EXPECT_EQ(fileCacheSignature(" "), "");
}

// Sets each of the nine fields an entry can write, so that a codec losing one fails the round
// trip. The title needs escaping and holds a non-ASCII letter, and the frame rate needs the full
// precision of a double. The retry time of 1709287260 seconds and 250000000 nanoseconds must come
// out as 10:01:00.25Z.
libraryMetadataCacheEntry fullEntry() {
  libraryMetadataCacheEntry e;
  e.sizeBytes = 123456;
  e.modifiedAt = "2024-03-01T10:00:00Z";
  e.modifiedAtNano = 1709287200123456789;
  e.thumbnailPath = "/m/_thumbs/a.jpg";
  e.thumbnailSignature = "10:1709287200000000000";
  e.probe.YouTubeID = "dQw4w9WgXcQ";
  e.probe.TrackNumber = 3;
  e.probe.DurationSeconds = 212;
  e.probe.Width = 1920;
  e.probe.Height = 1080;
  e.probe.FrameRate = 29.97002997002997;
  e.probe.Quality = "1080p";
  e.probe.Title = "Tïtel \"quoted\"";
  e.probe.Provider = "youtube";
  e.probe.SeasonNumber = 1;
  e.probe.EpisodeNumber = 5;
  e.probe.EpisodeLabel = "S01E05";
  e.probeStatus = "failed";
  e.probeFailure = "timeout";
  e.probeRetryAfter = {1709287260, 250000000};
  return e;
}

TEST(LibraryMetadataCacheCodec, WritesTheFileFormat) {
  LibraryMetadataCache cache;
  cache.version = 4;  // always written as 6
  // This key goes in first, but the text has to open its entries with "/m/a.mp3": the order
  // written is that of the keys, not of insertion.
  cache.entries["/m/b.mp4"] = fullEntry();
  libraryMetadataCacheEntry plain;
  plain.sizeBytes = 7;
  plain.modifiedAt = "2024-01-01T00:00:00Z";
  cache.entries["/m/a.mp3"] = plain;
  const std::string text = encodeLibraryMetadataCache(cache);
  EXPECT_NE(text.back(), '\n');
  // The version, then the folder index on one line, then the entries.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 6,\n  \"folderIndex\": {")) << text;
  EXPECT_NE(text.find("},\n  \"entries\": {\n    \"/m/a.mp3\": {"), std::string::npos) << text;

  Json file = Json::parse(text);
  // Empty and zero fields are left out, the probe and the retry time never.
  const Json& a = file["entries"]["/m/a.mp3"];
  // The comparison covers the order of the fields as well as their names, which works because
  // iterating the parsed object follows the order in the text.
  std::vector<std::string> keys;
  for (auto it = a.begin(); it != a.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"sizeBytes", "modifiedAt", "probe", "probeRetryAfter"}));
  EXPECT_EQ(a["probeRetryAfter"], "0001-01-01T00:00:00Z");
  // The plain entry sets nothing in its probe, yet all 22 probe fields are written, unlike the
  // entry's own empty fields.
  EXPECT_EQ(a["probe"].size(), 22u);
  EXPECT_EQ(a["probe"].begin().key(), "YouTubeID");
  const Json& b = file["entries"]["/m/b.mp4"];
  keys.clear();
  for (auto it = b.begin(); it != b.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"sizeBytes", "modifiedAt", "modifiedAtNano", "thumbnailPath",
                                            "thumbnailSignature", "probe", "probeStatus", "probeFailure",
                                            "probeRetryAfter"}));
  EXPECT_EQ(b["probeRetryAfter"], "2024-03-01T10:01:00.25Z");

  auto back = decodeLibraryMetadataCache(text);
  ASSERT_TRUE(back);
  // The version read back is the one written, not the 4 set above, so only the entries are
  // compared with the original cache.
  EXPECT_EQ(back->version, 6);
  EXPECT_EQ(back->entries, cache.entries);
}

TEST(LibraryMetadataCacheCodec, ReadsLikeTheFileRules) {
  // Keys in any case, unknown keys (nested too) ignored, nulls leave zeros.
  auto loose = decodeLibraryMetadataCache(R"({"VERSION":5,"extra":[1,{"a":[]}],"Entries":{
      "/m/x.mp4":{"SIZEBYTES":9,"modifiedat":"2024-01-01T00:00:00Z","unknown":{"deep":[null]},
                  "probe":{"height":720,"FRAMERATE":25,"title":null},"probeStatus":"success",
                  "probeRetryAfter":null},
      "/m/y.mp4":null}})");
  ASSERT_TRUE(loose);
  ASSERT_EQ(loose->entries.size(), 2u);
  const auto& x = loose->entries.at("/m/x.mp4");
  EXPECT_EQ(x.sizeBytes, 9);
  EXPECT_EQ(x.probe.Height, 720);
  // A whole number is accepted for a floating-point field. The reverse is refused: the cases below
  // reject 1.5 as a width and even 5.0 as the version.
  EXPECT_DOUBLE_EQ(x.probe.FrameRate, 25);
  EXPECT_EQ(x.probeStatus, "success");
  EXPECT_TRUE(x.probeRetryAfter.isZero());
  EXPECT_EQ(loose->entries.at("/m/y.mp4"), libraryMetadataCacheEntry{});

  // The checked load shows a damaged file's text after "Metadaten-Cache ist
  // beschädigt:", so the texts of type errors stay as they are.
  struct Case {
    const char* what;
    const char* text;
    std::optional<ErrorKind> failure;
    const char* message = nullptr;
  } cases[] = {
      {"version 7", R"({"version":7,"entries":{}})", ErrorKind::unsupported},
      {"version 3", R"({"version":3,"entries":{}})", ErrorKind::unsupported},
      {"no version", R"({"entries":{}})", ErrorKind::unsupported},
      {"entries null", R"({"version":5,"entries":null})", ErrorKind::unsupported},
      {"entries missing", R"({"version":5})", ErrorKind::unsupported},
      {"null document", "null", ErrorKind::unsupported},
      {"cut short", R"({"version":5,"entries":{"/a.mp4":{"sizeBytes":1)", ErrorKind::corrupt},
      {"array document", "[]", ErrorKind::corrupt, "json: cannot unmarshal array into the metadata cache"},
      {"text document", R"("cache")", ErrorKind::corrupt, "json: cannot unmarshal string into the metadata cache"},
      {"text size", R"({"version":5,"entries":{"/a.mp4":{"sizeBytes":"1"}}})", ErrorKind::corrupt,
       "json: cannot unmarshal string into a field of another type"},
      {"fractional width", R"({"version":5,"entries":{"/a.mp4":{"probe":{"Width":1.5}}}})", ErrorKind::corrupt,
       "json: cannot unmarshal number into a field of another type"},
      {"version as float", R"({"version":5.0,"entries":{}})", ErrorKind::corrupt,
       "json: cannot unmarshal number into a field of another type"},
      {"probe as flag", R"({"version":5,"entries":{"/a.mp4":{"probe":true}}})", ErrorKind::corrupt,
       "json: cannot unmarshal bool into a field of another type"},
      {"title as object", R"({"version":5,"entries":{"/a.mp4":{"probe":{"title":{}}}}})", ErrorKind::corrupt,
       "json: cannot unmarshal object into a field of another type"},
      {"entry as list", R"({"version":5,"entries":{"/a.mp4":[]}})", ErrorKind::corrupt,
       "json: cannot unmarshal array into a field of another type"},
      {"entry as number", R"({"version":5,"entries":{"/a.mp4":1}})", ErrorKind::corrupt,
       "json: cannot unmarshal number into a field of another type"},
      {"bad retry time", R"({"version":5,"entries":{"/a.mp4":{"probeRetryAfter":"soon"}}})", ErrorKind::corrupt,
       "parsing time \"soon\" as RFC 3339 failed"},
      {"valid", R"({"version":5,"entries":{}})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = decodeLibraryMetadataCache(c.text);
    if (!c.failure) {
      EXPECT_TRUE(got) << c.what;
      continue;
    }
    // Has to stop the test at once, since the lines after it read the error, which a successful
    // result does not have.
    ASSERT_FALSE(got) << c.what;
    EXPECT_TRUE(got.error().has(*c.failure)) << c.what;
    if (*c.failure == ErrorKind::corrupt) {
      EXPECT_FALSE(got.error().message().empty()) << c.what;
    }
    // The cut-short case has no expected message: its text only has to be non-empty, while the
    // type errors are compared word for word.
    if (c.message != nullptr) {
      EXPECT_EQ(got.error().message(), c.message) << c.what;
    }
  }
}

// Decoding keeps version 4 as the cache's version and keeps the probe and the thumbnail signature.
// The nanosecond time, probe status, failure and retry time are reset even when the document has
// them, as it does here.
TEST(LibraryMetadataCacheCodec, TakesOverVersionFourWithoutItsProbeBookkeeping) {
  LibraryMetadataCache cache;
  cache.entries["/m/b.mp4"] = fullEntry();
  Json file = Json::parse(encodeLibraryMetadataCache(cache));
  file["version"] = 4;
  auto got = decodeLibraryMetadataCache(file.dump());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->version, 4);
  const auto& e = got->entries.at("/m/b.mp4");
  EXPECT_EQ(e.probe, fullEntry().probe);
  EXPECT_EQ(e.thumbnailSignature, fullEntry().thumbnailSignature);
  EXPECT_EQ(e.modifiedAtNano, 0);
  EXPECT_EQ(e.probeStatus, "");
  EXPECT_EQ(e.probeFailure, "");
  EXPECT_TRUE(e.probeRetryAfter.isZero());
}

TEST(LibraryMetadataCacheEdits, StaleKeysAreInsideTheRootAndNoLongerThere) {
  LibraryMetadataCache cache;
  for (const char* key : {"/lib", "/lib/a.mp4", "/lib/sub/b.mp4", "/lib-other/c.mp4", "/library/d.mp4", "/x.mp4"}) {
    cache.entries[key].sizeBytes = 1;
  }
  // "/lib-other" and "/library" share the text of the root but lie outside it. In byte order "-"
  // comes before "/", so "/lib-other/c.mp4" sorts between "/lib" and "/lib/a.mp4": a scan over
  // sorted keys could not stop at the first one outside the root.
  EXPECT_EQ(staleLibraryCacheKeys(cache, "/lib", {"/lib/a.mp4"}), (std::vector<std::string>{"/lib", "/lib/sub/b.mp4"}));
}

class LibraryMetadataCacheFileTest : public ::testing::Test {
 protected:
  // Must stay declared before the path below, whose initializer asks it for the root; members are
  // initialized in the order of declaration.
  testing::ScopedTestEnv env;
  fs::path file = env.root() / "config" / "Tarnwick" / "KAVRIN" / "library_metadata_cache.json";

  // Single-digit sizes encode to the same length, which the in-place rewrite further down depends
  // on.
  static LibraryMetadataCache oneEntry(std::int64_t size) {
    LibraryMetadataCache cache;
    cache.entries["/lib/a.mp4"].sizeBytes = size;
    cache.entries["/lib/a.mp4"].modifiedAt = "2024-01-01T00:00:00Z";
    return cache;
  }
};

TEST_F(LibraryMetadataCacheFileTest, WritesPrivatelyAndReadsBack) {
  // Copies the cache out of the callback so that it can be compared afterwards. A missing or
  // unusable file gives an empty cache here, not an error.
  auto listed = [] {
    LibraryMetadataCache seen;
    readLibraryMetadataCacheWithin({"/lib"}, [&](const LibraryMetadataCache& cache) { seen = cache; });
    return seen;
  };
  ASSERT_EQ(libraryMetadataCachePath().value(), file);
  EXPECT_TRUE(listed().entries.empty());
  ASSERT_TRUE(updateLibraryMetadataCache([](LibraryMetadataCache& cache) {
    cache = oneEntry(5);
    return true;
  }));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  EXPECT_EQ(testing::libraryCacheOnDisk().entries, oneEntry(5).entries);
  EXPECT_EQ(listed().entries, oneEntry(5).entries);

  // Everything the listing cannot use reads as an empty cache.
  for (const char* bad :
       {"", "{\"version\":5,", "{\"version\":7,\"entries\":{}}", "{\"version\":5,\"entries\":null}"}) {
    writeFile(file, bad);
    EXPECT_TRUE(listed().entries.empty()) << bad;
  }
}

TEST_F(LibraryMetadataCacheFileTest, UpdatesFollowEveryWriteOfTheFile) {
  // Uses an update as a probe: the callback sees the cache a change would start from, and
  // returning false says there is nothing to save. A result of 0 means no such entry, and -1 that
  // the callback never ran.
  auto sizeSeen = [] {
    std::int64_t size = -1;
    EXPECT_TRUE(updateLibraryMetadataCache([&](LibraryMetadataCache& cache) {
      size = cache.entries.contains("/lib/a.mp4") ? cache.entries.at("/lib/a.mp4").sizeBytes : 0;
      return false;
    }));
    return size;
  };
  EXPECT_EQ(sizeSeen(), 0);
  ASSERT_TRUE(updateLibraryMetadataCache([](LibraryMetadataCache& cache) {
    cache = oneEntry(1);
    return true;
  }));
  EXPECT_EQ(testing::libraryCacheOnDisk().entries, oneEntry(1).entries);
  EXPECT_EQ(sizeSeen(), 1);
  // Another writer's file renamed into place.
  ASSERT_TRUE(testing::writeLibraryCacheFile(oneEntry(2)));
  EXPECT_EQ(sizeSeen(), 2);
  // Rewritten in place with the same length, a moment later.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string same = encodeLibraryMetadataCache(oneEntry(3));
  // With equal length and the same inode, only the file's times can reveal the rewrite. That is
  // why the test waits first and insists on the length here.
  ASSERT_EQ(same.size(), encodeLibraryMetadataCache(oneEntry(2)).size());
  {
    // Opened without truncation, so the bytes are overwritten in place; equal length means that no
    // old tail is left behind.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(::write(fd.get(), same.data(), same.size()), static_cast<ssize_t>(same.size()));
  }
  EXPECT_EQ(sizeSeen(), 3);
  // Damaged: an empty cache, and a change saves a whole file again.
  writeFile(file, "{\"version\":5,\"ent");
  EXPECT_EQ(sizeSeen(), 0);
  ASSERT_TRUE(updateLibraryMetadataCache([](LibraryMetadataCache& cache) {
    cache.entries["/lib/a.mp4"].sizeBytes = 4;
    return true;
  }));
  EXPECT_EQ(sizeSeen(), 4);
  EXPECT_EQ(testing::libraryCacheOnDisk().entries.at("/lib/a.mp4").sizeBytes, 4);
}

TEST_F(LibraryMetadataCacheFileTest, ASelfTestUsesItsStateRoot) {
  const fs::path state = env.root() / "run" / "state";
  auto restore = activateSmokeStateRoot(state.string());
  ASSERT_EQ(libraryMetadataCachePath().value(), state / "library_metadata_cache.json");
  ASSERT_TRUE(testing::writeLibraryCacheFile(oneEntry(1)));
  EXPECT_TRUE(fs::exists(state / "library_metadata_cache.json"));
  EXPECT_FALSE(fs::exists(file));
  restore();
  // The entry was saved under the state root only, so after the restore the normal location still
  // has no cache.
  EXPECT_TRUE(testing::libraryCacheOnDisk().entries.empty());
}

TEST_F(LibraryMetadataCacheFileTest, AMissingFileComesBackFromTheNewestBackup) {
  const fs::path folder = file.parent_path();
  fs::create_directories(folder);
  writeFile(folder / ".kavrin-library-cache-backup-1", encodeLibraryMetadataCache(oneEntry(1)));
  writeFile(folder / ".kavrin-library-cache-backup-2", encodeLibraryMetadataCache(oneEntry(2)));
  // The first one is the older.
  const auto older = fs::last_write_time(folder / ".kavrin-library-cache-backup-2") - std::chrono::seconds(10);
  // Files written one after the other can carry nearly the same time; ten seconds between them
  // make clear which is newest.
  fs::last_write_time(folder / ".kavrin-library-cache-backup-1", older);
  // This read also has an effect on disk: the chosen backup becomes the cache file and its own
  // name disappears, while the older backup stays.
  EXPECT_EQ(testing::libraryCacheOnDisk().entries, oneEntry(2).entries);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder / ".kavrin-library-cache-backup-2"));
  // With the file in place again, no backup is taken over.
  ASSERT_TRUE(testing::writeLibraryCacheFile(oneEntry(3)));
  EXPECT_EQ(testing::libraryCacheOnDisk().entries, oneEntry(3).entries);
  EXPECT_TRUE(fs::exists(folder / ".kavrin-library-cache-backup-1"));
  // A link named like a backup is no backup.
  fs::remove(file);
  // The remaining real backup has to go too, or it would be taken over and hide how the link is
  // treated. The link's target is a valid cache, so an empty result can only come from refusing
  // the link.
  fs::remove(folder / ".kavrin-library-cache-backup-1");
  const fs::path elsewhere = env.root() / "elsewhere.json";
  writeFile(elsewhere, encodeLibraryMetadataCache(oneEntry(9)));
  fs::create_symlink(elsewhere, folder / ".kavrin-library-cache-backup-3");
  EXPECT_TRUE(testing::libraryCacheOnDisk().entries.empty());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(LibraryMetadataCacheFileTest, TooBigOrNoRegularFileLoadsEmpty) {
  ASSERT_TRUE(testing::writeLibraryCacheFile(oneEntry(1)));
  // Past the limit (a sparse file here): refused by its size, never read.
  ASSERT_EQ(::truncate(file.c_str(), kMaxLibraryMetadataCacheBytes + 1), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(testing::libraryCacheOnDisk().entries.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::scaledLimit(std::chrono::seconds(2)));
  // A pipe in its place never blocks the load.
  fs::remove(file);
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a load that
  // did so would hang the test.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_TRUE(testing::libraryCacheOnDisk().entries.empty());
}

}  // namespace
}  // namespace kavrin
