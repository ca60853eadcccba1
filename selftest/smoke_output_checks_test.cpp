/*
 * Pins down the file stage's checks by comparing complete result lists, so a check that is
 * missing, extra or out of order fails a test just as a changed message does. Small builders
 * supply a test, a listing entry and a probe that agree with each other, and the cases then spoil
 * chosen properties of them. The first tests work on such made-up values; the remainder tests
 * build real folder trees. The last test joins the parts: it generates a clip, lists and probes it
 * with the app's own code, and runs the whole stage over it.
 */
#include "selftest/smoke_output_checks.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/app.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Nothing under `expected` is filled in, so a test built here asks for no size, duration, title or
// metadata check until the caller sets one. The default source is the same word that `fileOf`
// stores as provider, which lets the two match without further setup.
SmokeTestCase testOf(std::string mode, std::string source = "ard") {
  SmokeTestCase t;
  t.id = "t";
  t.kind = SmokeTestKind::single;
  t.mode = smokeTestModeOf(mode);
  t.source = std::move(source);
  return t;
}

// An entry that passes the default checks: 5000 bytes, a title, and a provider and host that
// belong together. The path is built from `e.Name` because `name` has already been moved from.
// `type` has to be a word of LibraryFileType, here "Video" or "Audio".
LibraryFileEntry fileOf(std::string name, std::string type) {
  LibraryFileEntry e;
  e.Name = std::move(name);
  e.Path = "/m/" + e.Name;
  e.Type = *wireChoiceFromWord<LibraryFileType>(type);
  e.Container = "MP4";
  e.SizeBytes = 5000;
  e.Title = "Titel";
  e.Source = "ardmediathek.de";
  e.Provider = "ard";
  return e;
}

// `height` counts only with a picture stream; an audio probe gets 0. The format name is the
// comma-separated list ffprobe reports for the whole MP4 family, so a container check has to look
// for one name within it, not compare the whole string.
SmokeMediaProbe probeOf(bool video, bool audio, double seconds, std::int64_t height = 360) {
  SmokeMediaProbe p;
  p.HasVideo = video;
  p.HasAudio = audio;
  p.DurationSeconds = seconds;
  p.Height = video ? height : 0;
  p.FormatName = "mov,mp4,m4a,3gp,3g2,mj2";
  return p;
}

// Folds each check into "name|STATUS|message", so that one comparison covers wording, status,
// number and order of the checks, and a failure prints readable text.
std::vector<std::string> lines(const std::vector<SmokeCheck>& checks) {
  std::vector<std::string> out;
  for (const auto& c : checks) out.push_back(c.name + "|" + smokeStatusWord(c.status) + "|" + c.message);
  return out;
}

// The variants are set up first, then run through one table. Each `want` is the complete answer,
// so a case also proves which checks stay silent. A wrong file type, for example, is reported
// alone: the stream checks no longer run, although that probe has no picture either.
TEST(SmokeOutputChecks, FileChecks) {
  SmokeTestCase video = testOf("video");
  SmokeTestCase audio = testOf("audio");
  SmokeTestCase maxDuration = testOf("audio");
  // The limit is compared with whole, rounded seconds: 89.6 becomes 90 and exceeds 89, while 89.4
  // becomes 89 and passes.
  maxDuration.expected.maxDurationSeconds = 89;
  SmokeTestCase bounds = testOf("video");
  // No file can satisfy both height bounds, which is intended: 360 is below 480 and above 300, so
  // one case shows that the two are judged separately and give two "Auflösung" lines. The 5000
  // bytes of `fileOf` miss the 6000 as well, and 9.4 s rounds to 9, below 10.
  bounds.expected.minSizeBytes = 6000;
  bounds.expected.minDurationSeconds = 10;
  bounds.expected.minHeight = 480;
  bounds.expected.maxHeight = 300;
  SmokeTestCase mp4 = testOf("video");
  // The blanks show that the expected container is trimmed before it is looked up.
  mp4.expected.container = " mp4 ";
  SmokeTestCase mkv = testOf("video");
  mkv.expected.container = "mkv";
  SmokeTestCase numbered = testOf("audio");
  numbered.playlistOrderNumbering = true;
  SmokeTestCase titled = testOf("video");
  // Blanks and a quotation mark in the search text: the message shows it trimmed, with the
  // quotation mark escaped by a backslash.
  titled.expected.titleContains = " Tages\"schau ";
  titled.expected.collectionTitleContains = "Staffel";
  titled.expected.requireThumbnail = true;
  SmokeTestCase metadata = testOf("video");
  metadata.expected.requireMetadata = true;
  SmokeTestCase generic = testOf("video", "generic");
  // For this source no particular host is expected, so the failure message has nothing after the
  // dot. Any provider will do except "local", which marks a file without an online origin.
  generic.expected.requireMetadata = true;
  SmokeTestCase episodes = testOf("video");
  episodes.expected.requireEpisodeMetadata = true;

  LibraryFileEntry m4v = fileOf("a.m4v", "Video");
  // The listing says M4V where "mp4" is expected; the case still passes because "mp4" is one of
  // the names in the probe's format list.
  m4v.Container = "M4V";
  LibraryFileEntry trackTitle = fileOf("3 - Lied.mp3", "Audio");
  // A title of the form number/number is taken for a track number that has replaced the real
  // title. The file name fails too: "3 - " has one digit, whereas "03 - " is accepted and "03-"
  // lacks the blanks.
  trackTitle.Title = "3/10";
  LibraryFileEntry prefixed = fileOf("03 - Lied.mp3", "Audio");
  LibraryFileEntry tight = fileOf("03-Lied.mp3", "Audio");
  LibraryFileEntry untitled = fileOf("a.mp4", "Video");
  // A single blank is still a title, so there is no fallback to the file name. It appears in the
  // message as it is, hence the two blanks before "enthält". The collection name is taken from the
  // album here.
  untitled.Title = " ";
  untitled.Album = "Sammlung";
  LibraryFileEntry zdf = fileOf("a.mp4", "Video");
  zdf.Provider = "zdf";
  LibraryFileEntry otherHost = fileOf("a.mp4", "Video");
  otherHost.Source = "example.com";
  LibraryFileEntry local = fileOf("a.mp4", "Video");
  local.Provider = "local";
  LibraryFileEntry episode = fileOf("a.mp4", "Video");
  // These three fields are enough for the episode check. No season is set and the case still
  // passes, and the number is required but not shown in the passing message.
  episode.Series = "Serie";
  episode.Episode = "Folge";
  episode.EpisodeNumber = 4;

  struct Case {
    const char* what;
    SmokeTestCase test;
    LibraryFileEntry entry;
    SmokeMediaProbe probe;
    std::vector<std::string> want;
  } cases[] = {
      {"a good video", video, fileOf("a.mp4", "Video"), probeOf(true, true, 30), {"Medienstream|PASS|a.mp4"}},
      {"a video listed as audio",
       video,
       fileOf("a.mp4", "Audio"),
       probeOf(false, true, 30),
       {"Dateityp|FAIL|a.mp4: erwartet Video, gefunden Audio"}},
      {"a video without sound",
       video,
       fileOf("a.mp4", "Video"),
       probeOf(true, false, 30),
       {"Medienstream|PASS|a.mp4", "Video-Audiospur|FAIL|a.mp4: keine Audiospur"}},
      {"a video listing with no picture stream",
       video,
       fileOf("a.mp4", "Video"),
       probeOf(false, false, 30),
       {"Videostream|FAIL|a.mp4: kein Videostream", "Video-Audiospur|FAIL|a.mp4: keine Audiospur"}},
      {"an audio file without audio",
       audio,
       fileOf("a.mp3", "Audio"),
       probeOf(false, false, 30),
       {"Audiostream|FAIL|a.mp3: kein Audiostream"}},
      {"89.6 s is 90 s",
       maxDuration,
       fileOf("a.mp3", "Audio"),
       probeOf(false, true, 89.6),
       {"Medienstream|PASS|a.mp3", "Dauer|FAIL|a.mp3: 90s, höchstens 89s erwartet"}},
      {"89.4 s is 89 s",
       maxDuration,
       fileOf("a.mp3", "Audio"),
       probeOf(false, true, 89.4),
       {"Medienstream|PASS|a.mp3"}},
      {"size, duration and both height bounds",
       bounds,
       fileOf("a.mp4", "Video"),
       probeOf(true, true, 9.4, 360),
       {"Medienstream|PASS|a.mp4", "Dateigröße|FAIL|a.mp4: 5000 Bytes, mindestens 6000 erwartet",
        "Dauer|FAIL|a.mp4: 9s, mindestens 10s erwartet", "Auflösung|FAIL|a.mp4: 360p, mindestens 480p erwartet",
        "Auflösung|FAIL|a.mp4: 360p, höchstens 300p erwartet"}},
      {"mp4 found among the probe's names", mp4, m4v, probeOf(true, true, 3), {"Medienstream|PASS|a.m4v"}},
      {"mkv expected",
       mkv,
       fileOf("a.mp4", "Video"),
       probeOf(true, true, 3),
       {"Medienstream|PASS|a.mp4", "Container|FAIL|a.mp4: erwartet mkv, gefunden MP4"}},
      {"a track number as the title",
       numbered,
       trackTitle,
       probeOf(false, true, 3),
       {"Medienstream|PASS|3 - Lied.mp3",
        "Titelmetadaten|FAIL|3 - Lied.mp3: Tracknummer \"3/10\" hat den eingebetteten Titel überschrieben",
        "Playlist-Nummerierung|FAIL|3 - Lied.mp3: Nummernpräfix fehlt"}},
      {"a two-digit prefix", numbered, prefixed, probeOf(false, true, 3), {"Medienstream|PASS|03 - Lied.mp3"}},
      {"a prefix without blanks",
       numbered,
       tight,
       probeOf(false, true, 3),
       {"Medienstream|PASS|03-Lied.mp3", "Playlist-Nummerierung|FAIL|03-Lied.mp3: Nummernpräfix fehlt"}},
      {"title, collection and thumbnail",
       titled,
       untitled,
       probeOf(true, true, 3),
       {"Medienstream|PASS|a.mp4", "Titel|FAIL|  enthält \"Tages\\\"schau\" nicht",
        "Thumbnail|FAIL|a.mp4: Thumbnail fehlt",
        "Sammlungsmetadaten|FAIL|a.mp4: Sammlung \"Sammlung\" enthält \"Staffel\" nicht"}},
      {"source and provider fit",
       metadata,
       fileOf("a.mp4", "Video"),
       probeOf(true, true, 3),
       {"Medienstream|PASS|a.mp4", "Quellenmetadaten|PASS|a.mp4: ard · ardmediathek.de"}},
      {"another provider",
       metadata,
       zdf,
       probeOf(true, true, 3),
       {"Medienstream|PASS|a.mp4",
        "Quellenmetadaten|FAIL|a.mp4: erwartet ard · ardmediathek.de, gefunden zdf · ardmediathek.de"}},
      {"another host",
       metadata,
       otherHost,
       probeOf(true, true, 3),
       {"Medienstream|PASS|a.mp4",
        "Quellenmetadaten|FAIL|a.mp4: erwartet ard · ardmediathek.de, gefunden ard · example.com"}},
      {"a local file never passes",
       generic,
       local,
       probeOf(true, true, 3),
       {"Medienstream|PASS|a.mp4",
        "Quellenmetadaten|FAIL|a.mp4: erwartet generic · , gefunden local · ardmediathek.de"}},
      {"generic needs only some provider",
       generic,
       otherHost,
       probeOf(true, true, 3),
       {"Medienstream|PASS|a.mp4", "Quellenmetadaten|PASS|a.mp4: ard · example.com"}},
      {"missing episode parts",
       episodes,
       fileOf("a.mp4", "Video"),
       probeOf(true, true, 3),
       {"Medienstream|PASS|a.mp4", "Staffel/Folge|FAIL|a.mp4: Serie, Folgentitel, Folgennummer fehlen"}},
      {"episode parts",
       episodes,
       episode,
       probeOf(true, true, 3),
       {"Medienstream|PASS|a.mp4", "Staffel/Folge|PASS|a.mp4: Serie · Folge"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines(verifySmokeFile(c.test, c.entry, c.probe)), c.want) << c.what;
  }

  // The name is searched when the title is empty.
  LibraryFileEntry noTitle = fileOf("Tagesschau 20 Uhr.mp4", "Video");
  // Only an empty title makes the search fall back to the file name. The match ignores case:
  // "tagesschau" is found in "Tagesschau 20 Uhr.mp4".
  noTitle.Title = "";
  SmokeTestCase byName = testOf("video");
  byName.expected.titleContains = "tagesschau";
  EXPECT_EQ(lines(verifySmokeFile(byName, noTitle, probeOf(true, true, 3))),
            std::vector<std::string>{"Medienstream|PASS|Tagesschau 20 Uhr.mp4"});
}

TEST(SmokeOutputChecks, OrderedMetadata) {
  LibraryFileEntry entry = fileOf("02 - Lied.mp3", "Audio");
  entry.Title = "Das  Lied";
  SmokeMediaProbe probe = probeOf(false, true, 3);
  probe.Track = "2/5";
  // Without an expected track nothing is checked at all, not even the title that was given.
  EXPECT_TRUE(verifySmokeOrderedMetadata(entry, probe, {"Das Lied", ""}).empty());
  // Titles are compared without regard to case, outer blanks or repeated inner blanks, so " das
  // lied " equals "Das  Lied". The message keeps the stored spelling.
  EXPECT_EQ(lines(verifySmokeOrderedMetadata(entry, probe, {" das lied ", "2/5"})),
            (std::vector<std::string>{"Titelmetadaten|PASS|02 - Lied.mp3: Das  Lied",
                                      "Tracknummer|PASS|02 - Lied.mp3: 2/5"}));
  // The track must match in full: "2" does not satisfy "2/5", though the position is the same.
  probe.Track = "2";
  EXPECT_EQ(
      lines(verifySmokeOrderedMetadata(entry, probe, {"Ein Lied", "2/5"})),
      (std::vector<std::string>{"Titelmetadaten|FAIL|02 - Lied.mp3: erwartet \"Ein Lied\", gefunden \"Das  Lied\"",
                                "Tracknummer|FAIL|02 - Lied.mp3: erwartet \"2/5\", gefunden \"2\""}));
  // A title that is itself a track number yields no title line here, despite the different
  // expectation. `verifySmokeFile` reports that fault in the numbered case above, so it does not
  // appear twice.
  entry.Title = "3/10";
  EXPECT_EQ(lines(verifySmokeOrderedMetadata(entry, probe, {"Ein Lied", "2"})),
            std::vector<std::string>{"Tracknummer|PASS|02 - Lied.mp3: 2"});
}

TEST(SmokeOutputChecks, PathKeysAndNewEntries) {
  EXPECT_EQ(smokeLibraryPathKey(" /m//a/./b.mp4 "), "/m/a/b.mp4");
  EXPECT_EQ(smokeLibraryPathKey("/m/a/"), smokeLibraryPathKey("/m/./a"));
  // Case must survive, since on a case-sensitive file system these are two different files.
  EXPECT_NE(smokeLibraryPathKey("/m/A.mp4"), smokeLibraryPathKey("/m/a.mp4"));

  auto at = [](std::string path) {
    LibraryFileEntry e;
    e.Path = std::move(path);
    return e;
  };
  // The trailing slash on b.mp4 must not make it look new. The two spellings of c.mp4 share one
  // key, yet both are returned with their paths unchanged: entries are compared with `previous`
  // only, not with each other.
  std::vector<LibraryFileEntry> previous = {at("/m/a.mp4"), at("/m/b.mp4/")};
  std::vector<LibraryFileEntry> current = {at("/m/./a.mp4"), at("/m/c.mp4"), at("/m/b.mp4"), at("/m//c.mp4")};
  auto fresh = newSmokeLibraryEntries(previous, current);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].Path, "/m/c.mp4");
  EXPECT_EQ(fresh[1].Path, "/m//c.mp4");
  EXPECT_EQ(newSmokeLibraryEntries({}, current).size(), 4u);
}

TEST(SmokeOutputChecks, Remainders) {
  testing::ScopedTestEnv env;
  const fs::path media = env.root() / "media";
  for (const char* name : {"Clip - 360p.mp4.part", "sub/Clip.f137.mp4.part-Frag12", "sub/deep/Notiz.TMP", "Clip.ytdl",
                           "Departure.mp4", "partial.mp4", "Clip.part.mp4"}) {
    // The last three names contain "part" but do not end in a temporary suffix, so they must not
    // be reported. "Notiz.TMP" shows that case is ignored, and "part-Frag12" that digits may
    // follow.
    testing::writeFile(media / name, "x");
  }
  // A folder with a matching name is not a left-over; only files count.
  fs::create_directories(media / "folder.part");
  EXPECT_EQ(findSmokeRemainders(media.string()),
            (std::vector<std::string>{"Clip - 360p.mp4.part", "Clip.f137.mp4.part-Frag12", "Clip.ytdl", "Notiz.TMP"}));
  // A missing folder gives an empty list, not an error.
  EXPECT_TRUE(findSmokeRemainders((env.root() / "missing").string()).empty());
}

// A folder that cannot be read (here: its path is longer than the system
// takes) is passed over; the left-overs everywhere else are still found.
TEST(SmokeOutputChecks, RemaindersBehindAnUnreadableFolderAreStillFound) {
  testing::ScopedTestEnv env;
  // With links resolved here, `length` stays right whether or not the walk resolves them itself.
  const fs::path media = fs::canonical(env.root()) / "media";
  fs::create_directories(media);
  // 200 characters fit in one file name, but 24 levels add 24 * 201 = 4824 characters, more than
  // the 4096 a path may have on Linux.
  const std::string level(200, 'd');
  // `fds[i]` is the open folder of level i. Everything below is created relative to these
  // descriptors, because the deepest levels can no longer be named by a path.
  std::vector<int> fds{::open(media.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  std::vector<std::string> want;
  std::size_t length = media.string().size();
  for (int i = 0; i < 24; ++i) {
    // A left-over beside the next folder in every level the walk can open.
    const std::string name = "Level" + std::to_string(i) + ".part";
    ::close(::openat(fds.back(), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // `length` is still that of the current level here; it grows only at the end of the round. The
    // limit includes the closing null byte, so 4095 characters can be opened and 4096 cannot. With
    // a media path of 40 characters, level 20 has 4060 and is expected, level 21 has 4261 and is
    // not.
    if (length < 4096) want.push_back(name);
    ASSERT_EQ(::mkdirat(fds.back(), level.c_str(), 0700), 0);
    fds.push_back(::openat(fds.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    length += 1 + level.size();
  }
  // Guards the premise: if the tree stayed below the limit, the test would pass without meeting an
  // unreadable folder.
  ASSERT_GT(length, 4096u);
  // The names were collected by number, but the search sorts by byte value, which puts
  // "Level10.part" before "Level2.part".
  std::sort(want.begin(), want.end());
  EXPECT_EQ(findSmokeRemainders(media.string()), want);
  // Taken down from the bottom: a removal by path would fail as the walk did.
  for (int i = 24; i > 0; --i) {
    ::unlinkat(fds[i - 1], ("Level" + std::to_string(i - 1) + ".part").c_str(), 0);
    ::close(fds[i]);
    // Removing a folder needs it to be empty. Level i is, because the previous round took away its
    // left-over and its subfolder; the deepest level never held anything.
    ASSERT_EQ(::unlinkat(fds[i - 1], level.c_str(), AT_REMOVEDIR), 0);
  }
  ::close(fds[0]);
}

// The stage over real files: the library's own listing and the self-test's
// own probe.
TEST(SmokeOutputChecks, FileStageOverGeneratedFiles) {
  testing::ScopedTestEnv env;
  env.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
  const fs::path media = env.root() / "media";
  fs::create_directories(media);
  const fs::path clip = media / "Clip - 360p.mp4";
  // The later assertions rest on these values: 640x360, two seconds, AAC sound, title "Clip" and
  // track "1/3".
  testing::runFfmpeg({"-f",        "lavfi",      "-i",         "testsrc=size=640x360:rate=25:duration=2",
                      "-f",        "lavfi",      "-i",         "sine=duration=2",
                      "-shortest", "-c:v",       "libx264",    "-preset",
                      "ultrafast", "-pix_fmt",   "yuv420p",    "-c:a",
                      "aac",       "-metadata",  "title=Clip", "-metadata",
                      "track=1/3", clip.string()});
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
  App app(seams);
  const LibraryListingHost host{app.libraryLock(), app, app.shellLife.token()};
  auto listed = listLibraryFiles(&host, media.string(), false);
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  ASSERT_EQ(listed->size(), 1u);

  SmokeTestCase test = testOf("video");
  test.videoQuality = "720p";
  SmokeFileExpectations expectations;
  AvailableFormats analysed;
  analysed.VideoQualities = {"best", "1080p", "720p", "360p"};
  analysed.HasRealMedia = true;
  auto expectation = buildSmokeVideoQualityExpectation(test.videoQuality, analysed);
  ASSERT_TRUE(expectation.has_value());
  expectation->SourceURL = "https://www.ardmediathek.de/video/1";
  // The stage finds its expectations by this key, so it has to be made from the listed path by the
  // same function.
  const std::string key = smokeLibraryPathKey((*listed)[0].Path);
  expectations.video[key] = *expectation;
  expectations.metadata[key] = {"Clip", "1/3"};

  const auto probe = [&](const std::string& path) { return probeSmokeMediaFile(app, path); };
  // The fresh analysis shows the source offers 360p at most now.
  const auto formats = [](const std::string&) {
    AvailableFormats now;
    now.VideoQualities = {"best", "360p"};
    now.HasRealMedia = true;
    return std::expected<AvailableFormats, Error>(now);
  };
  SmokeTestResult result;
  // The first analysis offered the requested 720p, but the file has only 360p. Because the fresh
  // analysis offers no more than 360p either, the result is BLOCKED and not FAIL, and the stage
  // still answers true. The remainder check comes last, after all checks of the file.
  ASSERT_TRUE(runSmokeFileStage(result, test, *listed, media.string(), expectations, probe, formats));
  EXPECT_EQ(
      lines(result.checks),
      (std::vector<std::string>{
          "Medienstream|PASS|Clip - 360p.mp4", "Titelmetadaten|PASS|Clip - 360p.mp4: Clip",
          "Tracknummer|PASS|Clip - 360p.mp4: 1/3",
          "Gewählte Videoqualität|BLOCKED|Clip - 360p.mp4: Quelle 360p · angefordert 720p · erwartet 360p · Datei "
          "360p · Quelle änderte sich seit der Erstanalyse",
          "Temporäre Dateien|PASS|Keine .part-, .ytdl- oder .tmp-Reste."}));
  ASSERT_EQ(result.files.size(), 1u);
  const SmokeFileResult& file = result.files[0];
  EXPECT_EQ(file.height, 360);
  EXPECT_EQ(file.width, 640);
  EXPECT_EQ(file.durationSeconds, 2);
  EXPECT_EQ(file.track, "1/3");
  // The request is kept as it was made, while source and expected quality follow the fresh
  // analysis.
  EXPECT_EQ(file.requestedVideoQuality, "720p");
  EXPECT_EQ(file.sourceVideoQuality, "360p");
  EXPECT_EQ(file.expectedVideoQuality, "360p");
  EXPECT_EQ(file.actualVideoQuality, "360p");
  EXPECT_EQ(file.audioCodec, "aac");

  // A file the probe cannot read ends the stage: no remainder check.
  testing::writeFile(media / "kaputt.mp4", "nope");
  // This left-over would produce a failing remainder check if the stage went on, so the single
  // "ffprobe" check proves that it stopped. The last run below uses it again.
  testing::writeFile(media / "x.part", "");
  std::vector<LibraryFileEntry> broken = {fileOf("kaputt.mp4", "Video")};
  // `fileOf` invents a path below "/m", but the probe must open the real broken file.
  broken[0].Path = (media / "kaputt.mp4").string();
  SmokeTestResult failed;
  EXPECT_FALSE(runSmokeFileStage(failed, test, broken, media.string(), expectations, probe, formats));
  ASSERT_EQ(failed.checks.size(), 1u);
  EXPECT_EQ(failed.checks[0].name, "ffprobe");
  EXPECT_EQ(failed.checks[0].status, SmokeStatus::fail);
  EXPECT_TRUE(failed.files.empty());

  // A file without an expectation, and the remainder it leaves.
  SmokeTestResult unmatched;
  // With no expectation for the file, a video test fails the assignment check straight after the
  // stream check, and the title and track checks are left out. The stage still answers true:
  // failed checks do not end it, only a failed probe does.
  SmokeFileExpectations none;
  ASSERT_TRUE(runSmokeFileStage(unmatched, test, *listed, media.string(), none, probe, formats));
  EXPECT_EQ(lines(unmatched.checks).at(1), "Qualitätszuordnung|FAIL|Clip - 360p.mp4: keine Quellanalyse zugeordnet");
  EXPECT_EQ(lines(unmatched.checks).back(), "Temporäre Dateien|FAIL|x.part");
}

}  // namespace
}  // namespace kavrin
