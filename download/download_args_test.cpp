/*
 * Checks the yt-dlp argument lists by comparing them with literal expected lists, then runs the
 * real yt-dlp with such lists and inspects the media it writes. Small helpers build a request,
 * wrap it into a downloadArgsInput with fixed folders and tools, and supply the recurring list
 * segments that the expectations join in order. The pure tests call the builders directly and look
 * at whole lists, runs of neighbouring arguments or single selectors. The parameterised test gets
 * its list from a helper program as JSON, sets the environment that plan names, runs yt-dlp
 * against a local server and reads the result with ffprobe, mediainfo and the library's own probe.
 * The last test runs yt-dlp with a short list of its own, to check the metadata and cover steps in
 * isolation.
 */
#include "download/download_args.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "download/request_payload.h"
#include "download/library_metadata.h"
#include "library/local_media_probe.h"
#include "core/app.h"
#include "text/base64.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Joins the segments in the order given. Since the lists are compared by position, the order of
// segments in a case is part of what the case asserts.
ArgList cat(std::initializer_list<ArgList> parts) {
  ArgList out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Written out by hand instead of taken from fixedDownloadOptions(), so that a changed, dropped or
// reordered option shows up as a failure. An intended change to that block has to be repeated
// here. The progress template is one element, although it is spelled as several adjacent string
// literals.
const ArgList kFixed = {
    "--ignore-config",
    "--no-plugin-dirs",
    "--no-playlist",
    "--newline",
    "--progress",
    "--progress-template",
    "download:KAVRIN_PROGRESS|%(info.id)s|%(info.format_id)s|%(info.vcodec)s|%(info.acodec)s|"
    "%(info.playlist_autonumber)s|%(info.n_entries)s|%(info.playlist_index)s|%(info.playlist_count)s|"
    "%(progress.status)s|%(progress.downloaded_bytes)s|%(progress.total_bytes)s|%(progress.total_bytes_estimate)s|"
    "%(progress.fragment_index)s|%(progress.fragment_count)s|%(progress.speed)s|%(progress.eta)s|"
    "%(info.requested_formats.:.format_id)j",
    "--output-na-placeholder",
    "",
    "--windows-filenames",
    "--write-thumbnail",
    "--convert-thumbnails",
    "jpg",
    "--continue",
    "--part",
    "--retries",
    "10",
    "--fragment-retries",
    "10",
    "--extractor-retries",
    "5",
    "--retry-sleep",
    "fragment:1",
    "--retry-sleep",
    "http:1",
    "--retry-sleep",
    "extractor:1"};
// A stream with a part missing fails instead of passing for a whole one.
const ArgList kStreamRule = {"--abort-on-unavailable-fragments"};
// Follows from input(): the runtime arguments are passed through first, and the ffmpeg path
// "/tools/ffmpeg" is reduced to its folder "/tools".
const ArgList kTools = {"--js-runtimes", "deno:/tools/deno", "--ffmpeg-location", "/tools"};
// Opaque to the list builder: the mp4 case hands it in through compatibilityArgs and expects the
// same elements back, unchanged, between the library tags and the link.
const ArgList kCompatibility = {
    "--no-plugin-dirs", "--plugin-dirs",       "/app/Resources/kavrin-plugins",          "--use-postprocessor",
    "KavrinQuickTime",  "--use-postprocessor", "KavrinQuickTimeSelect:when=after_filter"};
// input() puts this link into requests that have none. Its host is the "example.org" expected in
// kLibraryTags and kComment, so the three must change together.
const std::string kURL = "https://example.org/v/clip";
// Expected directly after a video job's format selector. yt-dlp's --print implies simulation and
// quiet output, so without the last two flags the run would print the line and download nothing.
const ArgList kMarker = {"--print", "video:KAVRIN_SELECTED_VIDEO|%(height)s|%(fps)s", "--no-simulate", "--no-quiet"};
// An audio job learns the chosen format's audio codec before the transfer.
const ArgList kAudioMarker = {"--print", "video:KAVRIN_SELECTED_AUDIO|%(acodec)s", "--no-simulate", "--no-quiet"};
// "--embed-metadata" has to stay the first element: the mp4 case drops exactly that one with
// begin() + 1 and keeps the two parse rules.
const ArgList kMetadata = {"--embed-metadata", "--parse-metadata", "%(artist,uploader,channel|)s:%(meta_artist)s",
                           "--parse-metadata", "%(album,playlist_title,playlist|)s:%(meta_album)s"};
// Each value is written twice, to the plain field and to its "meta_" twin; yt-dlp's metadata step
// takes its tags from the latter. The KAVRIN_LITERAL= marker stands on both sides of the colon, so
// the pattern consumes it and the field receives just the value.
const ArgList kLibraryTags = {"--parse-metadata", "KAVRIN_LITERAL=example.org:KAVRIN_LITERAL=%(kavrin_source)s",
                              "--parse-metadata", "KAVRIN_LITERAL=example.org:KAVRIN_LITERAL=%(meta_kavrin_source)s",
                              "--parse-metadata", "KAVRIN_LITERAL=generic:KAVRIN_LITERAL=%(kavrin_provider)s",
                              "--parse-metadata", "KAVRIN_LITERAL=generic:KAVRIN_LITERAL=%(meta_kavrin_provider)s"};
// The prefix up to and including the colon is 18 characters long. The wav case relies on this when
// it cuts the prefix off with substr(18) and puts back one with an escaped colon, so a longer or
// shorter prefix needs a new offset there.
const std::string kComment = "KAVRIN_LIBRARY_V1:" + encodeBase64URL(R"({"source":"example.org","provider":"generic"})");

// The output arguments of a job that is a single item. Home and temp folders are both the staging
// folder "/s"; the target folder "/t" set by input() does not appear. The second "-o" has the
// "infojson:" type and so names just the source description, leaving the media template before it
// in force.
ArgList output(const std::string& outputTemplate) {
  return {"--paths",
          "home:/s",
          "--paths",
          "temp:/s",
          "-o",
          outputTemplate,
          "--print-to-file",
          "after_move:%(filepath)j",
          "/s/final-media.jsonl",
          "--write-info-json",
          "-o",
          "infojson:.kavrin-source"};
}

// Wraps a request into a complete input with fixed paths, so that expected lists can be literal.
// The compatibility arguments and the source description stay empty; a case that needs them sets
// them on the result.
downloadArgsInput input(DownloadRequest r, bool hasPayload = false) {
  downloadArgsInput in;
  r.url = r.url.empty() ? kURL : r.url;
  in.request = std::move(r);
  in.hasPayload = hasPayload;
  // Has to come after in.request is filled, because the payload is derived from that request,
  // including the link put in above. The optional result is dereferenced directly, so a request
  // passed with hasPayload must be one that yields a payload.
  if (hasPayload)
    in.payload = *downloadPreparationPayload([&] {
      // Works on a copy: the payload is made from a request marked as analysed, while the request
      // under test keeps the flag the caller gave it.
      DownloadRequest validated = in.request;
      validated.analysisValidated = true;
      return validated;
    }());
  in.targetDir = "/t";
  in.stagingDir = "/s";
  in.ffmpegPath = "/tools/ffmpeg";
  in.jsRuntimeArgs = {"--js-runtimes", "deno:/tools/deno"};
  return in;
}

// Leaves the title empty, which is why the expected file names use yt-dlp's own title field. The
// numbering rule keeps "--no-overwrites" out of the list.
DownloadRequest video(std::string format, std::string quality) {
  DownloadRequest r;
  r.mode = DownloadMode::video;
  r.videoFormat = std::move(format);
  r.videoQuality = std::move(quality);
  r.conflictRule = ConflictRule::number;
  return r;
}

// The title ends in a bitrate on purpose. With a payload, as in the mp3 case, "Slow Comet - 320k"
// becomes "Slow Comet" in both the file name and the tags; without one, as in the m4a and wav
// cases, title and artist do not reach the list and the name comes from yt-dlp's fields.
DownloadRequest audio(std::string format, std::string quality) {
  DownloadRequest r;
  r.mode = DownloadMode::audio;
  r.audioFormat = std::move(format);
  r.audioQuality = std::move(quality);
  r.conflictRule = ConflictRule::number;
  r.title = "Slow Comet - 320k";
  r.artist = "Brass Meridian";
  return r;
}

// The whole list for each container, element by element. The metadata and
// cover steps of MP4 and M4A get the library comment rather than the
// key-value tag flag, which hides title and artist from players and made
// ffmpeg drop the cover. An MP4 job with the compatibility plug-in leaves the tags
// and the cover to the plug-in's rewrite (yt-dlp's two steps stay off; their
// arguments are the plug-in's).
TEST(DownloadArgs, WholeListsForEachContainer) {
  struct Case {
    const char* name;
    downloadArgsInput in;
    ArgList want;
  };
  // An empty format means MP4. The compatibility arguments alone make this list lack
  // "--embed-metadata" and "--embed-thumbnail", while the arguments for those two steps are still
  // expected.
  downloadArgsInput mp4 = input(video("", "1080p60"));
  mp4.compatibilityArgs = kCompatibility;
  // A run that finishes the media an earlier run kept reads the source's
  // description the tool left beside it, not the link.
  downloadArgsInput resumed = input(video("MKV", "best"));
  // Changes just the end of the list: "--load-info-json" and this path take the place of the link,
  // and everything before them equals the plain mkv case.
  resumed.sourceInfoFile = "/s/.kavrin-source.info.json";
  // The mp4 selector shows how a quality label becomes a fallback chain. "1080p60" first asks for
  // heights from 990 to 1170, which is 90 either side of 1080, at 59.5 up to but not including
  // 60.5 frames per second. Next comes anything up to 1170 at whatever rate, and last formats
  // whose height or codec yt-dlp does not know, which the "?" in the comparison lets through.
  // Within a step, separate video with M4A audio is tried before other audio and before a combined
  // format.
  const Case cases[] = {
      {"mp4", mp4,
       cat({kFixed,
            kStreamRule,
            kTools,
            output("%(title,fulltitle|Unbenannt)s.%(ext)s"),
            {"-f",
             "bv*[height>=990][height<=1170][fps>=59.5][fps<60.5]+(ba[ext=m4a]/ba)/"
             "b[height>=990][height<=1170][fps>=59.5][fps<60.5]/bv*[height<=1170]+(ba[ext=m4a]/ba)/"
             "b[height<=1170]/b[height<=?1170][vcodec!=?none]"},
            kMarker,
            ArgList(kMetadata.begin() + 1, kMetadata.end()),
            {"--merge-output-format", "mp4", "--remux-video", "mp4", "--postprocessor-args",
             "Metadata+ffmpeg_o:-metadata comment=" + kComment, "--postprocessor-args",
             "EmbedThumbnail+ffmpeg_o:-metadata comment=" + kComment},
            kLibraryTags,
            kCompatibility,
            {kURL}})},
      {"mkv", input(video("MKV", "best")),
       cat({kFixed,
            kStreamRule,
            kTools,
            output("%(title,fulltitle|Unbenannt)s.%(ext)s"),
            {"-f", "bv*+ba/bv*"},
            kMarker,
            kMetadata,
            {"--embed-thumbnail", "--merge-output-format", "mkv", "--remux-video", "mkv"},
            kLibraryTags,
            {kURL}})},
      {"mkv resumed", resumed,
       cat({kFixed,
            kStreamRule,
            kTools,
            output("%(title,fulltitle|Unbenannt)s.%(ext)s"),
            {"-f", "bv*+ba/bv*"},
            kMarker,
            kMetadata,
            {"--embed-thumbnail", "--merge-output-format", "mkv", "--remux-video", "mkv"},
            kLibraryTags,
            {"--load-info-json", "/s/.kavrin-source.info.json"}})},
      {"mp3", input(audio("", "best"), true),
       cat({kFixed,
            kStreamRule,
            kTools,
            output("Slow Comet.%(ext)s"),
            {"-f", "bestaudio/best", "-x", "--audio-format", "mp3", "--audio-quality", "0"},
            kAudioMarker,
            kMetadata,
            {"--parse-metadata", "KAVRIN_LITERAL=Slow Comet:KAVRIN_LITERAL=%(title)s", "--parse-metadata",
             "KAVRIN_LITERAL=Slow Comet:KAVRIN_LITERAL=%(meta_title)s", "--parse-metadata",
             "KAVRIN_LITERAL=Brass Meridian:KAVRIN_LITERAL=%(artist)s", "--parse-metadata",
             "KAVRIN_LITERAL=Brass Meridian:KAVRIN_LITERAL=%(meta_artist)s", "--embed-thumbnail",
             "--postprocessor-args", "ExtractAudio+ffmpeg_o:-id3v2_version 3 -write_id3v1 0", "--postprocessor-args",
             "Metadata+ffmpeg_o:-id3v2_version 3 -write_id3v1 0"},
            kLibraryTags,
            {kURL}})},
      {"m4a", input(audio("M4A", "192 kbps")),
       cat({kFixed,
            kStreamRule,
            kTools,
            output("%(title,fulltitle|Unbenannt)s.%(ext)s"),
            {"-f", "bestaudio/best", "-x", "--audio-format", "m4a", "--audio-quality", "192 kbps"},
            kAudioMarker,
            kMetadata,
            {"--embed-thumbnail", "--postprocessor-args", "Metadata+ffmpeg_o:-metadata comment=" + kComment,
             "--postprocessor-args", "EmbedThumbnail+ffmpeg_o:-metadata comment=" + kComment},
            kLibraryTags,
            {kURL}})},
      {"wav", input(audio("wav", "best")),
       cat({kFixed,
            kStreamRule,
            kTools,
            output("%(title,fulltitle|Unbenannt)s.%(ext)s"),
            {"-f", "bestaudio/best", "-x", "--audio-format", "wav", "--audio-quality", "0"},
            kAudioMarker,
            kMetadata,
            kLibraryTags,
            {"--parse-metadata",
             "KAVRIN_LITERAL=" + std::string("KAVRIN_LIBRARY_V1\\:") + kComment.substr(18) +
                 ":KAVRIN_LITERAL=%(comment)s",
             "--parse-metadata",
             "KAVRIN_LITERAL=" + std::string("KAVRIN_LIBRARY_V1\\:") + kComment.substr(18) +
                 ":KAVRIN_LITERAL=%(meta_comment)s"},
            {kURL}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ArgList got = buildDownloadArgs(c.in).args;
    EXPECT_EQ(got, c.want);
    // The whole-list comparison above decides the result; this loop just names the first differing
    // element, as one shift would make all later positions differ too. It stops at the shorter
    // length, so a list that merely lacks its tail is reported by the comparison alone.
    for (std::size_t i = 0; i < std::min(got.size(), c.want.size()); ++i) {
      if (got[i] != c.want[i]) {
        ADD_FAILURE() << "first difference at " << i << ": " << got[i] << " vs " << c.want[i];
        break;
      }
    }
  }
}

// True when the elements of `run` stand next to each other in this order, which ties an option to
// its value. Finding an option and its value in separate places does not count. With a single
// element it is a plain membership test, the form most absence checks use.
bool has(const ArgList& args, std::initializer_list<std::string> run) {
  const ArgList needle(run);
  return std::search(args.begin(), args.end(), needle.begin(), needle.end()) != args.end();
}

// The tool turns a rendition's height into the common height of its band
// with these patterns: each matches exactly the numbers of its range.
TEST(DownloadArgs, HeightBandPatternsMatchExactlyTheirRange) {
  // Besides real height bands, the ranges cover the awkward shapes: a single number (7 to 7), a
  // range starting at zero, and ranges whose bounds differ in digit count, such as 95 to 1005,
  // which must be split at 99 and 999.
  const std::pair<std::int64_t, std::int64_t> ranges[] = {{330, 390}, {990, 1170}, {216, 264}, {3960, 4680},
                                                          {7, 7},     {0, 12},     {95, 1005}};
  for (const auto& [lo, hi] : ranges) {
    const std::string pattern = decimalRangePattern(lo, hi);
    SCOPED_TRACE(pattern);
    // The pattern may hold several alternatives at its top level, so the group keeps them
    // together. Anchoring comes from FullMatch, because the pattern itself has none.
    const RE2 re("(?:" + pattern + ")");
    ASSERT_TRUE(re.ok());
    // Runs past 4680, the highest bound above, so each range is also tested against numbers beyond
    // its end. A pattern that is too wide fails here just like one that is too narrow.
    for (std::int64_t n = 0; n <= 5000; ++n) {
      EXPECT_EQ(RE2::FullMatch(std::to_string(n), re), n >= lo && n <= hi) << n;
    }
    // A leading zero must not match even though the number is in range: "0330" is rejected for 330
    // to 390.
    EXPECT_FALSE(RE2::FullMatch("0" + std::to_string(lo), re));
  }
  // Fixes the spelling too, not just the matches: 330 to 389 collapses into "3[3-8]\d", and 390 is
  // left over as an alternative of its own.
  EXPECT_EQ(decimalRangePattern(330, 390), "3[3-8]\\d|390");

  // Only a name with the tool's quality in it asks for the label height.
  DownloadRequest named = video("mkv", "360p");
  named.pattern = "{title} - {quality}";
  named.filenameOptionsEnabled = named.filenameCustomPattern = true;
  // The two steps work in sequence: the first copies the height into kavrin_label_height, the
  // second rewrites that field if it lies in the band. A rendition 352 lines high is thus named
  // "360", while one of 400 lines keeps its own number.
  const ArgList withQuality = buildDownloadArgs(input(named)).args;
  EXPECT_TRUE(has(withQuality, {"--parse-metadata", "video:%(height)s:^(?P<kavrin_label_height>\\d*)$"}));
  EXPECT_TRUE(has(withQuality, {"--replace-in-metadata", "video:kavrin_label_height", "^(?:3[3-8]\\d|390)$", "360"}));
  EXPECT_FALSE(
      has(buildDownloadArgs(input(video("mkv", "360p"))).args, {"--replace-in-metadata", "video:kavrin_label_height"}));
}

TEST(DownloadArgs, ModeArguments) {
  ArgList a;
  // Blank and padded input: a format of spaces falls back to mp3, and " BEST " is trimmed and
  // compared without regard to case, giving quality "0".
  appendAudioConversionArgs(a, " ", " BEST ");
  EXPECT_EQ(a, (ArgList{"-f", "bestaudio/best", "-x", "--audio-format", "mp3", "--audio-quality", "0"}));

  auto webm = videoDownloadSelection("best", "webm");
  EXPECT_EQ(webm.selector, "bv*+ba/bv*");
  EXPECT_EQ(webm.extra, (ArgList{"--merge-output-format", "webm", "--remux-video", "webm"}));
  // AVI is re-encoded rather than remuxed, so it gets a codec argument for the converter step and
  // a sort order that puts SDR first. "720p" names no frame rate, and the band step then takes
  // rates below 49.5 or unknown ones; its heights run from 660 to 780.
  auto avi = videoDownloadSelection("720p", "avi");
  EXPECT_EQ(avi.selector,
            "bestvideo*[height>=660][height<=780][fps<?49.5]+bestaudio/best[height>=660][height<=780][fps<?49.5]/"
            "bestvideo*[height<=780]+bestaudio/best[height<=780]/best[height<=?780][vcodec!=?none]");
  EXPECT_EQ(avi.extra, (ArgList{"-S", "hdr:sdr,res,fps,quality", "--recode-video", "avi", "--postprocessor-args",
                                "VideoConvertor+ffmpeg_o:-c:v mpeg4 -q:v 5 -pix_fmt yuv420p -c:a pcm_s16le"}));
  // MOV gets the merge container alone, without the remux option that webm has.
  EXPECT_EQ(videoDownloadSelection("best", "mov").extra, (ArgList{"--merge-output-format", "mov"}));
  // An empty quality acts like "best", without any height filter, and an empty format gives the
  // MP4 form of the selector: M4A audio preferred, other audio accepted.
  EXPECT_EQ(videoDownloadSelection("", "").selector, "bv*+(ba[ext=m4a]/ba)/bv*");
  // A height no common label snaps to reaches itself only.
  EXPECT_EQ(videoDownloadSelection("1171p", "mp4").selector,
            "bv*[height>=1171][height<=1171][fps<?49.5]+(ba[ext=m4a]/ba)/b[height>=1171][height<=1171][fps<?49.5]/"
            "bv*[height<=1171]+(ba[ext=m4a]/ba)/b[height<=1171]/b[height<=?1171][vcodec!=?none]");

  // Neither WebM nor AVI gets a cover step, and WebM does not get the comment arguments that MP4
  // and M4A use either.
  const ArgList webmJob = buildDownloadArgs(input(video("webm", "best"))).args;
  EXPECT_FALSE(has(webmJob, {"--embed-thumbnail"}));
  EXPECT_FALSE(has(webmJob, {"--postprocessor-args", "Metadata+ffmpeg_o:-metadata comment=" + kComment}));
  const ArgList aviJob = buildDownloadArgs(input(video("avi", "720p"))).args;
  EXPECT_FALSE(has(aviJob, {"--embed-thumbnail"}));
  // Two rules from kMetadata, four from kLibraryTags, and two that write the library record as
  // comment, as in the wav case. A further --parse-metadata option anywhere in the AVI list
  // changes this sum.
  EXPECT_EQ(std::count(aviJob.begin(), aviJob.end(), "--parse-metadata"), 2 + 4 + 2);  // rules, tags, comment

  // A title with a colon and a percent sign as the literal title of a
  // compatibility-filtered video.
  DownloadRequest filtered = video("mp4", "best");
  filtered.filenameOptionsEnabled = filtered.filenameCompatibilityFilter = true;
  filtered.title = "A: 100% live";
  const ArgList filteredJob = buildDownloadArgs(input(filtered)).args;
  // The filter turns the colon into " -", and the percent sign is doubled because yt-dlp reads
  // this side as an output template, where a single one would start a field. "A: 100% live"
  // therefore arrives as "A - 100% live".
  EXPECT_TRUE(has(filteredJob, {"--parse-metadata", "KAVRIN_LITERAL=A - 100%% live:KAVRIN_LITERAL=%(title)s"}));
  // The artist rule differs from the one in kMetadata: it falls back to the creator, not to the
  // uploader or channel.
  EXPECT_TRUE(has(filteredJob, {"--parse-metadata", "%(artist,creator|)s:%(meta_artist)s"}));
}

TEST(DownloadArgs, MetadataArguments) {
  DownloadRequest r = video("", "best");
  r.playlistIndex = 4;
  r.episodeNumbering = true;
  ArgList none;
  // A playlist position and the episode switch are not enough: without a season number nothing is
  // added.
  appendEpisodeMetadataArgs(none, r);
  EXPECT_TRUE(none.empty());

  r.seasonNumber = 2;
  ArgList season;
  // No episode number is set, so the playlist index 4 serves as one. The number fields stay
  // unpadded, "2" and "4", while the combined id pads both to two digits, "S02E04".
  appendEpisodeMetadataArgs(season, r);
  EXPECT_EQ(season, (ArgList{"--parse-metadata", "KAVRIN_LITERAL=2:KAVRIN_LITERAL=%(season_number)s",
                             "--parse-metadata", "KAVRIN_LITERAL=2:KAVRIN_LITERAL=%(meta_season_number)s",
                             "--parse-metadata", "KAVRIN_LITERAL=4:KAVRIN_LITERAL=%(episode_number)s",
                             "--parse-metadata", "KAVRIN_LITERAL=4:KAVRIN_LITERAL=%(meta_episode_number)s",
                             "--parse-metadata", "KAVRIN_LITERAL=S02E04:KAVRIN_LITERAL=%(episode_id)s",
                             "--parse-metadata", "KAVRIN_LITERAL=S02E04:KAVRIN_LITERAL=%(meta_episode_id)s"}));
  r.episodeNumbering = false;
  ArgList seasonOnly;
  appendEpisodeMetadataArgs(seasonOnly, r);
  // Four elements are two options with their values: the season pair remains, and the episode
  // number and id are gone.
  EXPECT_EQ(seasonOnly.size(), 4u);

  DownloadRequest order;
  order.playlistOrderNumbering = true;
  order.playlistIndex = 3;
  // With the playlist's length unknown the value is the bare position; once the count is 12 it
  // becomes "3/12", and with numbering switched off it is empty whatever the other two hold.
  EXPECT_EQ(playlistOrderTrackMetadataValue(order), "3");
  order.playlistCount = 12;
  EXPECT_EQ(playlistOrderTrackMetadataValue(order), "3/12");
  ArgList track;
  appendPlaylistOrderMetadataArgs(track, order);
  EXPECT_EQ(track, (ArgList{"--parse-metadata", "KAVRIN_LITERAL=3/12:KAVRIN_LITERAL=%(meta_track)s"}));
  order.playlistOrderNumbering = false;
  EXPECT_EQ(playlistOrderTrackMetadataValue(order), "");

  ArgList album;
  // Outer blanks are trimmed, and inner runs of blanks and the line break shrink to one space. The
  // title is set in two steps: the first puts a fixed placeholder into meta_album, the second
  // replaces exactly that text. The title thus never passes through the FROM:TO argument, where a
  // colon would act as the separator.
  appendPlaylistAlbumMetadataArgs(album, "  Best  of\n2024 ");
  EXPECT_EQ(album, (ArgList{"--parse-metadata", "KAVRIN PLAYLIST ALBUM:%(meta_album)s", "--replace-in-metadata",
                            "meta_album", "^KAVRIN PLAYLIST ALBUM$", "Best of 2024"}));
  ArgList noAlbum;
  appendPlaylistAlbumMetadataArgs(noAlbum, " ");
  EXPECT_TRUE(noAlbum.empty());
}

TEST(DownloadArgs, OverwriteRuleLinkAndMultiPartJobs) {
  DownloadRequest skip = video("mkv", "best");
  skip.conflictRule = ConflictRule::skip;
  EXPECT_TRUE(has(buildDownloadArgs(input(skip)).args, {"--no-overwrites"}));
  skip.conflictRule = ConflictRule::number;
  EXPECT_FALSE(has(buildDownloadArgs(input(skip)).args, {"--no-overwrites"}));
  // Same numbering rule as just before, but a channel-append job gets "--no-overwrites" regardless
  // of the rule.
  skip.channelAppend = true;
  EXPECT_TRUE(has(buildDownloadArgs(input(skip)).args, {"--no-overwrites"}));

  DownloadRequest hyphen = video("mkv", "best");
  hyphen.url = "-https://example.org/x";
  const ArgList hyphenJob = buildDownloadArgs(input(hyphen)).args;
  EXPECT_EQ(hyphenJob.back(), "-https://example.org/x");
  EXPECT_FALSE(has(hyphenJob, {"--"}));

  DownloadRequest orf = video("mp4", "720p");
  orf.url = "https://on.orf.at/video/14212345/folge";
  orf.pattern = "{title} - {quality}";
  orf.filenameOptionsEnabled = orf.filenameCustomPattern = true;
  const downloadArgsPlan plan = buildDownloadArgs(input(orf));
  // The form "&{}...|" inserts its text when the field has a value and nothing otherwise. Entry 2
  // with label height 720 is named "2 - Title - 720p.mp4"; an item without a playlist index starts
  // directly with its title.
  EXPECT_EQ(plan.outputTemplate,
            "%(playlist_index&{} - |)s%(title,fulltitle|Unbenannt)s%(kavrin_label_height& - {}p|)s.%(ext)s");
  // The "pl_video:" type makes this the name of the joined file. It has no index prefix and takes
  // the height from the first entry, since the playlist as a whole has no height field of its own.
  EXPECT_EQ(plan.partTemplate, "pl_video:%(title,fulltitle|Unbenannt)s%(entries.0.height& - {}p|)s.%(ext)s");
  // The concat option comes ahead of the paths, and the part template stands where a single-item
  // job has "--write-info-json" and its "infojson:" template.
  EXPECT_TRUE(has(plan.args, {"--concat-playlist", "multi_video", "--paths", "home:/s", "--paths", "temp:/s", "-o",
                              plan.outputTemplate}));
  EXPECT_TRUE(has(plan.args, {"/s/final-media.jsonl", "-o", plan.partTemplate, "-f"}));
  // Its parts are several items: no one description of the source is kept.
  EXPECT_FALSE(has(plan.args, {"--write-info-json"}));

  // Episode and playlist-order prefixes and the channel suffix, in order.
  DownloadRequest channel = video("mp4", "720p");
  // The suffix joins the video id from the link's "v" parameter to the requested quality, and
  // season 1, episode 2 give the padded prefix "S01E02 - ".
  channel.url = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  channel.channelAppend = true;
  channel.episodeNumbering = true;
  channel.seasonNumber = 1;
  channel.episodeNumber = 2;
  EXPECT_EQ(buildDownloadArgs(input(channel)).outputTemplate,
            "S01E02 - %(title,fulltitle|Unbenannt)s [dQw4w9WgXcQ-720p].%(ext)s");
}

// What a player's tag reader (mediainfo) shows of a file: its general
// track's standard fields.
Json playerTags(const fs::path& file) {
  auto run = testing::runCommand({"/usr/bin/mediainfo", "--Output=JSON", file.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Json report = parseJsonText(run.out);
  for (const auto& track : report["media"]["track"]) {
    if (track.value("@type", "") == "General") return track;
  }
  return Json::object();
}

// The lists as the harness prints them, run by the real yt-dlp against a
// local server: each ends without an option error and leaves its file,
// with its cover and tags where the container has them. MP4 and M4A files
// (the MP4 through the plug-in) carry title and artist where players read
// them, with a cover or without one, and the library still knows where
// they came from.
// One run of the tool per test, so that a slow machine gives each its own
// time.
struct ListCase {
  std::string mode;
  // Empty stands for the default video container, MP4; the checks below use that to pick out the
  // plug-in's files.
  std::string format;
  std::string file;
  // The expected result, and for formats other than wav also the choice of page: false serves the
  // one without a poster.
  bool cover;
};

// GoogleTest finds this by its name and parameter type and prints it in place of the raw bytes of
// the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.file << (c.cover ? " with cover" : ""); }

class RealYtDlpList : public ::testing::TestWithParam<ListCase> {};

TEST_P(RealYtDlpList, RealYtDlpAcceptsEveryList) {
  const ListCase& c = GetParam();
  testing::ScopedTestEnv env;
  const fs::path served = env.root() / "served";
  const fs::path target = env.root() / "Ziel";
  fs::create_directories(served);
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                      "-shortest", (served / "clip.mp4").string()});
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", (served / "cover.jpg").string()});
  testing::writeFile(served / "page.html",
                     "<!DOCTYPE html><html><head><title>Seite</title></head><body>"
                     "<video poster=\"cover.jpg\"><source src=\"clip.mp4\" type=\"video/mp4\"></video></body></html>");
  testing::writeFile(served / "bare.html",
                     "<!DOCTYPE html><html><head><title>Seite</title></head><body>"
                     "<video><source src=\"clip.mp4\" type=\"video/mp4\"></video></body></html>");
  testing::LocalMediaServer server(served, env.root() / "server-state");
  const std::string tools = testing::toolsDir().string();
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
  App app(seams);

  SCOPED_TRACE(c.file + (c.cover ? " with cover" : ""));
  // WAV is served the page with the poster although no cover is expected, so that case shows a
  // cover on offer is not embedded.
  const bool bare = !c.cover && c.format != "wav";
  // The title differs from the page's own "Seite", so a file and tags carrying "Clip Titel" or
  // "Song Titel" prove that the request's title won.
  Json request = {{"jobId", 7},
                  {"url", server.url(bare ? "/bare.html" : "/page.html")},
                  {"title", c.mode == "audio" ? "Song Titel" : "Clip Titel"},
                  {"artist", "Kite Harbour"},
                  {"analysisValidated", true},
                  {"targetDir", target.string()},
                  {"mode", c.mode},
                  {"videoQuality", "best"},
                  {"videoFormat", c.mode == "video" ? c.format : ""},
                  {"audioFormat", c.mode == "audio" ? c.format : ""},
                  {"audioQuality", "best"},
                  {"pattern", ""},
                  {"conflictRule", "number"}};
  auto printed = testing::runCommand(
      {testing::kavrinCallPath().string(), "--tools-dir", tools, "--download-args", dumpJson(request)});
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  const Json plan = parseJsonText(printed.out);
  ASSERT_TRUE(plan.is_object()) << printed.out;
  // Entries have the form NAME=value and are split at the first equals sign, so a value may
  // contain further ones. They have to be set before yt-dlp starts, as it inherits them from this
  // process.
  for (const auto& entry : plan["env"]) {
    const std::string text = entry.get<std::string>();
    env.set(text.substr(0, text.find('=')), text.substr(text.find('=') + 1));
  }
  std::vector<std::string> argv{tools + "/yt-dlp"};
  for (const auto& a : plan["args"]) argv.push_back(a.get<std::string>());
  auto run = testing::runCommand(argv);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("error:"), std::string::npos) << run.err;

  // The tool finishes in the staging folder; the job publishes from there.
  const fs::path file = fs::path(plan["stagingDir"].get<std::string>()) / c.file;
  ASSERT_TRUE(fs::is_regular_file(file));
  auto streams = testing::runCommand({tools + "/ffprobe", "-v", "error", "-show_entries",
                                      "stream=codec_type:stream_disposition=attached_pic:format_tags=title", "-of",
                                      "json", file.string()});
  const Json report = parseJsonText(streams.out);
  bool cover = false;
  // ffprobe lists an embedded cover as a stream flagged attached_pic. Looking for a second video
  // stream would not tell a cover from real video.
  for (const auto& s : report["streams"]) cover = cover || s["disposition"].value("attached_pic", 0) == 1;
  EXPECT_EQ(cover, c.cover) << streams.out;
  const std::string title = c.mode == "audio" ? "Song Titel" : "Clip Titel";
  if (c.format != "wav") {
    // Accepts the tag key in either case, since the spelling depends on the container.
    EXPECT_EQ(report["format"]["tags"].value("title", report["format"]["tags"].value("TITLE", "")), title)
        << streams.out;
  }
  if (c.format.empty() || c.format == "m4a") {
    const Json shown = playerTags(file);
    EXPECT_EQ(shown.value("Title", ""), title) << shown.dump();
    EXPECT_EQ(shown.value("Performer", ""), "Kite Harbour") << shown.dump();
  }
  const localMediaProbeResult probe = probeLocalMediaFileResult(app, file.string());
  EXPECT_EQ(probe.Failure, "");
  // The source is the host of the link, here the local server's address, so this shows the library
  // record survived the download and every later rewrite of the file.
  EXPECT_EQ(probe.Info.Source, "127.0.0.1");
  EXPECT_EQ(probe.Info.Provider, "generic");
  if (c.format.empty()) {
    auto verified =
        testing::runCommand({testing::kavrinCallPath().string(), "--kavrin-quicktime-verify", file.string()});
    EXPECT_EQ(verified.out, "1 1 3\n");
  }
  fs::remove_all(plan["stagingDir"].get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(DownloadArgs, RealYtDlpList,
                         ::testing::Values(ListCase{"video", "", "Clip Titel.mp4", true},
                                           ListCase{"video", "", "Clip Titel.mp4", false},
                                           ListCase{"video", "mkv", "Clip Titel.mkv", true},
                                           ListCase{"audio", "mp3", "Song Titel.mp3", true},
                                           ListCase{"audio", "m4a", "Song Titel.m4a", true},
                                           ListCase{"audio", "m4a", "Song Titel.m4a", false},
                                           ListCase{"audio", "wav", "Song Titel.wav", false}),
                         [](const auto& info) {
                           // Builds names such as "videoMp4WithCover" or "audiom4aBare".
                           // GoogleTest wants them unique and made of letters, digits and
                           // underscores, so a new case must differ in mode, format or cover; the
                           // file name does not count.
                           const ListCase& c = info.param;
                           return c.mode + (c.format.empty() ? std::string("Mp4") : c.format) +
                                  (c.cover ? "WithCover" : "Bare");
                         });

// ffmpeg 5.1 writes MP4 tags either as free-form keys or in the classic
// form that holds the cover, never both. The program's steps keep the
// cover, the classic tags and the library record, however yt-dlp embeds the
// cover (through ffmpeg, or itself where its Python modules allow).
TEST(DownloadArgs, CoverStepKeepsCoverAndTags) {
  testing::ScopedTestEnv env;
  const fs::path served = env.root() / "served";
  fs::create_directories(served);
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
                      "sine=duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                      (served / "clip.mp4").string()});
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", (served / "cover.jpg").string()});
  testing::writeFile(served / "page.html",
                     "<html><head><title>Seite</title></head><body><video poster=\"cover.jpg\">"
                     "<source src=\"clip.mp4\" type=\"video/mp4\"></video></body></html>");
  testing::LocalMediaServer server(served, env.root() / "server-state");
  const std::string tools = testing::toolsDir().string();
  const std::string comment = encodeEmbeddedLibraryComment({.Source = "example.org", .Provider = "generic"});

  // Captured by reference in the lambda below and filled in afterwards; it must have its value
  // before the first call to download().
  std::string metadataStep;
  auto download = [&](const std::string& name, const std::string& coverStep) {
    const fs::path out = env.root() / name;
    ArgList argv{tools + "/yt-dlp",
                 "--ignore-config",
                 "--ffmpeg-location",
                 tools,
                 "-o",
                 out.string() + ".%(ext)s",
                 "--write-thumbnail",
                 "--embed-metadata",
                 "--embed-thumbnail",
                 "--parse-metadata",
                 "KAVRIN_LITERAL=example.org:KAVRIN_LITERAL=%(meta_kavrin_source)s",
                 "--postprocessor-args",
                 metadataStep,
                 "--postprocessor-args",
                 coverStep,
                 server.url("/page.html")};
    auto run = testing::runCommand(argv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto probe =
        testing::runCommand({tools + "/ffprobe", "-v", "error", "-show_entries",
                             "stream_disposition=attached_pic:format_tags", "-of", "json", out.string() + ".mp4"});
    return parseJsonText(probe.out);
  };
  auto hasCover = [](const Json& report) {
    for (const auto& s : report["streams"]) {
      if (s["disposition"].value("attached_pic", 0) == 1) return true;
    }
    return false;
  };

  ArgList fixed;
  // Yields two options with one value each, so index 1 is the metadata step and index 3 the cover
  // step. The size check comes first because both are then read by index.
  appendMOVMetadataCompatibilityArgs(fixed, "mp4", comment);
  ASSERT_EQ(fixed.size(), 4u);
  metadataStep = fixed[1];
  const Json mended = download("mended", fixed[3]);
  EXPECT_TRUE(hasCover(mended));
  const Json tags = mended["format"]["tags"];
  // This run passes no title, so the tag is the page's own, with the number yt-dlp adds to a video
  // found embedded in a page.
  EXPECT_EQ(tags.value("title", ""), "Seite (1)");
  // Decoding, not comparing text, shows that the record is still readable after the cover step has
  // rewritten the file.
  auto record = decodeEmbeddedLibraryComment(tags.value("comment", ""));
  ASSERT_TRUE(record.has_value()) << mended.dump();
  EXPECT_EQ(record->Source, "example.org");
}

}  // namespace
}  // namespace kavrin
