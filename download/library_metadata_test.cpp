/*
 * Checks how a job's library record is worked out, turned into tool arguments and read back from
 * finished files. The first three tests stay in memory: one quotes single values, one derives
 * whole records from requests and payloads, and one compares argument lists. The last one goes the
 * full way, writing an encoded record into generated WAV and AVI files with ffmpeg and reading it
 * through the local probe. The encoded comment links the two halves, since both the arguments and
 * the probe depend on its format.
 */
#include "download/library_metadata.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/local_media_probe.h"
#include "core/app.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Starts from an empty list, so the result holds just what the one call appended, and an empty
// result means the field was skipped.
Args literal(std::string_view field, std::string_view value) {
  Args a;
  appendLiteralMetadataField(a, field, value);
  return a;
}

TEST(LibraryMetadata, LiteralFields) {
  // In the tool's FROM:TO argument a colon separates the two sides and a percent sign starts a
  // template field. A colon in the value therefore gets a backslash and a percent sign is doubled,
  // or the value would be cut or expanded.
  EXPECT_EQ(literal("title", "A: 100% live"),
            (Args{"--parse-metadata", "KAVRIN_LITERAL=A\\: 100%% live:KAVRIN_LITERAL=%(title)s"}));
  // The field name is trimmed too. In the value the backslash becomes a slash, the line break with
  // the blank after it shrinks to one space, and the outer blanks go.
  EXPECT_EQ(literal(" meta_album ", " Nord\\Süd\n Live "),
            (Args{"--parse-metadata", "KAVRIN_LITERAL=Nord/Süd Live:KAVRIN_LITERAL=%(meta_album)s"}));
  // Either side alone is enough to drop the field: a value of mere whitespace, or a blank name
  // with a usable value.
  EXPECT_TRUE(literal("title", " \t ").empty());
  EXPECT_TRUE(literal(" ", "x").empty());
}

// Sets just the URL, mode and quality, so anything else in an expected record must come from the
// URL or from fields the case sets itself.
DownloadRequest requestFor(std::string url) {
  DownloadRequest r;
  r.url = std::move(url);
  r.mode = DownloadMode::video;
  r.videoQuality = "best";
  return r;
}

// Expected records name just the fields that should be filled. The others keep their defaults, so
// the comparison also fails when a field is filled that should not be.
TEST(LibraryMetadata, RecordOfAJob) {
  struct Case {
    const char* name;
    DownloadRequest request;
    bool hasPayload;
    mediaProbePayload payload;
    embeddedLibraryMetadata want;
  };
  // No series or episode text is set here: the playlist title has to stand in for the series and
  // the title for the episode.
  DownloadRequest broadcaster = requestFor("https://www.ardmediathek.de/video/serie/folge-5/ard/Y3JpZDovL2Rl");
  broadcaster.seasonNumber = 2;
  broadcaster.episodeNumber = 5;
  broadcaster.playlistTitle = "Die Serie";
  broadcaster.title = "Folge 5: Der Fall";

  // The episode number is left out on purpose. With episode numbering on, playlist index 4 becomes
  // episode number 4, while the episode text stays empty.
  DownloadRequest indexed = requestFor("https://example.org/v/1");
  indexed.seasonNumber = 1;
  indexed.episodeNumbering = true;
  indexed.playlistIndex = 4;

  DownloadRequest fromSource = requestFor("");
  fromSource.source = "https://www.zdf.de/serien";

  // The page address in the payload must win over the request's CDN address. The doubled blanks in
  // the series collapse, and season number 3 fills both the text "3" and the number.
  mediaProbePayload orf;
  orf.webpage_url = "https://on.orf.at/video/123";
  orf.series = " Die  Show ";
  orf.season_number = 3;

  const Case cases[] = {
      {"video platform",
       requestFor("https://www.youtube.com/watch?v=dQw4w9WgXcQ"),
       false,
       {},
       {.Source = "youtube.com", .Provider = "youtube"}},
      {"unclaimed site",
       requestFor("https://WWW.Example.ORG./clip"),
       false,
       {},
       {.Source = "example.org", .Provider = "generic"}},
      {"nothing known", requestFor(""), false, {}, {.Provider = "local"}},
      {"provider from the source text", fromSource, false, {}, {.Source = "zdf.de", .Provider = "zdf"}},
      {"provider from the payload",
       requestFor("https://cdn.example.net/x.mp4"),
       true,
       orf,
       {.Source = "on.orf.at", .Provider = "orf", .Series = "Die Show", .Season = "3", .SeasonNumber = 3}},
      {"broadcaster episode without series",
       broadcaster,
       false,
       {},
       {.Source = "ardmediathek.de",
        .Provider = "ard",
        .Series = "Die Serie",
        .Season = "2",
        .Episode = "Folge 5: Der Fall",
        .SeasonNumber = 2,
        .EpisodeNumber = 5}},
      {"episode number from the playlist index",
       indexed,
       false,
       {},
       {.Source = "example.org",
        .Provider = "generic",
        .Season = "1",
        .Episode = "",
        .SeasonNumber = 1,
        .EpisodeNumber = 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    embeddedLibraryMetadata got = buildEmbeddedLibraryMetadata(c.hasPayload, c.request, c.payload);
    // The encoded texts make a mismatch easy to read; the comparison of the records themselves
    // then covers each field directly.
    EXPECT_EQ(encodeEmbeddedLibraryComment(got), encodeEmbeddedLibraryComment(c.want));
    EXPECT_EQ(got, c.want);
  }

  // The effective request: series, season and episode resolved, and
  // episode numbering switched on for the broadcaster's episode.
  const DownloadRequest effective = withEffectiveLibraryMetadata(false, broadcaster, {});
  EXPECT_TRUE(effective.episodeNumbering);
  EXPECT_EQ(effective.series, "Die Serie");
  EXPECT_EQ(effective.season, "2");
  EXPECT_EQ(effective.episode, "Folge 5: Der Fall");
  EXPECT_EQ(effective.source, "ardmediathek.de");
  // The counterpart: an ordinary site without episode data must not have numbering switched on.
  EXPECT_FALSE(withEffectiveLibraryMetadata(false, requestFor("https://example.org/x"), {}).episodeNumbering);
}

TEST(LibraryMetadata, TagArguments) {
  Args args;
  DownloadRequest yt = requestFor("https://youtu.be/dQw4w9WgXcQ");
  yt.videoQuality = "1080p";
  appendLibraryMetadataArgs(args, false, "mp4", yt, {});
  // Four values, each under two names and each with its own flag, make 16 arguments, and their
  // order is part of the check. The short link must yield the same source as a long one, with the
  // id taken from its path.
  EXPECT_EQ(args, (Args{
                      "--parse-metadata",
                      "KAVRIN_LITERAL=youtube.com:KAVRIN_LITERAL=%(kavrin_source)s",
                      "--parse-metadata",
                      "KAVRIN_LITERAL=youtube.com:KAVRIN_LITERAL=%(meta_kavrin_source)s",
                      "--parse-metadata",
                      "KAVRIN_LITERAL=dQw4w9WgXcQ:KAVRIN_LITERAL=%(kavrin_youtube_id)s",
                      "--parse-metadata",
                      "KAVRIN_LITERAL=dQw4w9WgXcQ:KAVRIN_LITERAL=%(meta_kavrin_youtube_id)s",
                      "--parse-metadata",
                      "KAVRIN_LITERAL=1080p:KAVRIN_LITERAL=%(kavrin_target_quality)s",
                      "--parse-metadata",
                      "KAVRIN_LITERAL=1080p:KAVRIN_LITERAL=%(meta_kavrin_target_quality)s",
                      "--parse-metadata",
                      "KAVRIN_LITERAL=youtube:KAVRIN_LITERAL=%(kavrin_provider)s",
                      "--parse-metadata",
                      "KAVRIN_LITERAL=youtube:KAVRIN_LITERAL=%(meta_kavrin_provider)s",
                  }));

  // No provider or source tag for a local item; a comment only for AVI/WAV.
  for (const char* format : {"mp3", "mp4", " WAV ", "avi"}) {
    // The blanks and capitals in " WAV " check that the format is normalised before it is
    // compared.
    Args local;
    appendLibraryMetadataArgs(local, false, format, requestFor(""), {});
    const bool wantsComment = std::string_view(format) == " WAV " || std::string_view(format) == "avi";
    SCOPED_TRACE(format);
    if (!wantsComment) {
      EXPECT_TRUE(local.empty());
      continue;
    }
    // Two flag and value pairs: one for the comment, one for its "meta_" twin. The provider
    // "local" appears inside the comment but gets no tag of its own.
    ASSERT_EQ(local.size(), 4u);
    const std::string comment = encodeEmbeddedLibraryComment({.Provider = "local"});
    // The marker "KAVRIN_LIBRARY_V1:" is 18 characters long. It is cut off and put back with its
    // colon escaped, as the argument carries it.
    EXPECT_EQ(local[1], "KAVRIN_LITERAL=" + std::string("KAVRIN_LIBRARY_V1\\:") + comment.substr(18) +
                            ":KAVRIN_LITERAL=%(comment)s");
    // The last colon is the separator, because the target side contains none.
    EXPECT_EQ(local[3].substr(local[3].rfind(':')), ":KAVRIN_LITERAL=%(meta_comment)s");
  }
}

// Files without free-form tags carry the record in their comment, and the
// library's probe reads it back.
TEST(LibraryMetadata, WavAndAviReadBackThroughTheLocalProbe) {
  testing::ScopedTestEnv env;
  const fs::path dir = env.root() / "media";
  fs::create_directories(dir);
  const std::string comment = encodeEmbeddedLibraryComment({.Source = "ardmediathek.de",
                                                            .Provider = "ard",
                                                            .Series = "Die Serie",
                                                            .Season = "2",
                                                            .Episode = "Der Fall",
                                                            .SeasonNumber = 2,
                                                            .EpisodeNumber = 5});
  struct Case {
    std::string name;
    Args encode;
  };
  // The inputs are synthesised by ffmpeg's lavfi sources, one second each, so the test needs no
  // media files of its own.
  const Case cases[] = {
      {"Folge.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "pcm_s16le"}},
      {"Folge.avi",
       {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
        "sine=frequency=440:duration=1", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest"}},
  };
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
  App app(seams);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Args args = c.encode;
    // ffmpeg applies options to the next file named, so the comment must follow the inputs and
    // come directly before the output path.
    args.insert(args.end(), {"-metadata", "comment=" + comment, (dir / c.name).string()});
    testing::runFfmpeg(args);
    const localMediaProbeResult got = probeLocalMediaFileResult(app, (dir / c.name).string());
    // Stops this test on a failed probe, since the fields below would then say nothing about the
    // comment.
    ASSERT_EQ(got.Failure, "");
    EXPECT_EQ(got.Info.Source, "ardmediathek.de");
    EXPECT_EQ(got.Info.Provider, "ard");
    EXPECT_EQ(got.Info.Series, "Die Serie");
    EXPECT_EQ(got.Info.SeasonNumber, 2);
    EXPECT_EQ(got.Info.EpisodeNumber, 5);
    EXPECT_EQ(got.Info.Episode, "Der Fall");
  }
}

}  // namespace
}  // namespace kavrin
