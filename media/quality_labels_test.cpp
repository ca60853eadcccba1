/*
 * Pins the quality offer from the bottom up: first the snapping of heights and rates and the
 * labels made from them, then the heights read from text, then whole offers built by
 * buildAvailableFormats. Most tests walk a table of cases and stream the input or case name into
 * each failure, so a broken row can be told from its neighbours. Three small helpers build formats
 * whose codec fields are the point: "none" declares a stream missing, while an empty codec means
 * unknown, and the audio-only and video-only answers hang on that difference. Other payloads come
 * from JSON text or fixture files, so decoding is covered along with the offer.
 */
#include "media/quality_labels.h"

#include <gtest/gtest.h>

#include <limits>

#include "testing/payload_fixtures.h"

namespace kavrin {
namespace {

using Labels = std::vector<std::string>;

// Rows sit on both sides of each edge. A twelfth of 1080 is 90, so 1170 still snaps and 1171 does
// not; a twelfth of 240 is just 20, so the minimum of 24 applies and 264 snaps while 265 stays.
// 2100 lies 60 below 2160 and snaps upwards.
TEST(QualityLabels, SnapsHeightsAndRates) {
  const std::pair<std::int64_t, std::int64_t> heights[] = {
      {1088, 1080}, {1170, 1080}, {1171, 1171},
      {264, 240},   {265, 265},   {2100, 2160},
      {0, 0},       {-5, 0},      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
  };
  // The largest int64 has to come back unchanged, so the search for the nearest height must not
  // overflow on it.
  for (auto [in, out] : heights) EXPECT_EQ(normalizeCommonVideoHeight(in), out) << in;

  // A rate midway between two common ones goes to the larger: 176 is 16 from both 160 and 192 and
  // gives 192. 344 is 24 above 320 and snaps, while 345 falls through to rounding by 8 and gives
  // 344. 288 is 32 from both 256 and 320, too far for either, and is already a multiple of 8. 20
  // is lifted to the floor of 32.
  const std::pair<std::int64_t, std::int64_t> rates[] = {
      {176, 192},
      {144, 160},
      {112, 128},
      {80, 96},
      {240, 256},
      {208, 224},
      {344, 320},
      {48, 64},
      {288, 288},
      {345, 344},
      {47, 48},
      {20, 32},
      {0, 0},
      {-1, 0},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() / 8 * 8},
  };
  // The last row expects rounding down to a multiple of 8, because rounding the largest int64 up
  // would leave the range.
  for (auto [in, out] : rates) EXPECT_EQ(normalizeCommonAudioKbps(in), out) << in;

  // Bits become kilobits before snapping: 500 bit/s rounds to 1 and is then lifted to the floor,
  // giving "32K", while 499 rounds to 0 and has no label. 345000 becomes 345 and ends as "344K",
  // as in the table above.
  const std::pair<std::int64_t, const char*> bitRates[] = {
      {0, ""}, {499, ""}, {500, "32K"}, {64000, "64K"}, {176000, "192K"}, {345000, "344K"},
  };
  for (auto [in, out] : bitRates) EXPECT_EQ(audioBitRateLabel(in), out) << in;
  // The exact text does not matter here, just that the largest input still yields a label.
  EXPECT_FALSE(audioBitRateLabel(std::numeric_limits<std::int64_t>::max()).empty());
}

// The suffix threshold and the rounding meet at 49.5, which shows as 50, so no label can end in
// "p49". Not-a-number must fall to the plain label, and 1000 is the last rate still shown.
TEST(QualityLabels, VideoLabels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::int64_t height;
    double fps;
    const char* label;
  };
  const Case cases[] = {
      {720, 49.5, "720p50"},
      {720, 49.49, "720p"},
      {1080, 59.94, "1080p60"},
      {1080, 30, "1080p"},
      {2160, 50, "2160p50"},
      {1080, nan, "1080p"},
      // A rate no real video has counts as unknown.
      {1080, 1e300, "1080p"},
      {720, 1e19, "720p"},
      {720, 1000, "720p1000"},
      {720, 1000.1, "720p"},
  };
  for (const auto& c : cases) EXPECT_EQ(videoQualityLabel(c.height, c.fps), c.label) << c.fps;
}

// Covers the decoder and the offer together: the decoder turns implausible numbers into 0, which
// the offer then reads as unknown. One bad number does not cost the rest of its record, so
// episode_number keeps its 3 beside a dropped season_number.
TEST(AvailableFormats, AbsurdValuesFromTheSourceCountAsUnknown) {
  // As yt-dlp's JSON could carry them: an endless frame rate, a height of
  // 2^63-1, a duration and numbers beyond what the page can hold.
  auto payload = decodeMediaProbePayloadText(R"j({
    "title": "t", "duration": 9.223372036854775807e18, "season_number": 9223372036854775807,
    "episode_number": 3, "playlist_count": 9007199254740992,
    "formats": [
      {"format_id": "a", "vcodec": "avc1", "acodec": "none", "height": 720, "fps": 1e19},
      {"format_id": "b", "vcodec": "avc1", "acodec": "none", "height": 9223372036854775807, "fps": 60},
      {"format_id": "c", "vcodec": "avc1", "acodec": "none", "height": 100001, "fps": 25}
    ]})j");
  // Stops the test here on a decoding failure, since the lines below dereference the payload.
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->formats[0].fps, 0);
  EXPECT_EQ(payload->formats[1].height, 0);
  EXPECT_EQ(payload->formats[2].height, 0);
  EXPECT_EQ(payload->duration, 0);
  EXPECT_EQ(payload->season_number, 0);
  EXPECT_EQ(payload->episode_number, 3);
  // 9007199254740992 is 2^53, and a count of that size is already refused.
  EXPECT_EQ(payload->playlist_count, 0);
  auto offer = buildAvailableFormats(*payload);
  // Format "a" keeps its height and loses its frame rate, so it reads "720p" without a suffix. "b"
  // and "c" have lost their heights and add no label.
  EXPECT_EQ(offer.VideoQualities, (Labels{"best", "720p"}));
  EXPECT_EQ(offer.BestVideo, "720p");
}

// Extraction does not snap: "1088p" gives 1088 here, and only the display height below turns it
// into 1080. Spaces, hyphens and brackets end a word, so "hls-sd-1" names 480, while "1080px" and
// "SDR" run on past the name and count for nothing.
TEST(QualityLabels, NamedHeights) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"1080p60", 1080},
      {"  Premium 4K HDR ", 2160},
      {"4k60", 2160},
      {"UHD", 2160},
      {"fhd", 1080},
      {"Full HD", 1080},
      {"hd ready", 720},
      {"hls-sd-1", 480},
      {"1088p", 1088},
      {"144p", 144},
      {"(720p60)", 720},
      // Format ids and bit rates are no heights.
      {"hls-1624k - 960x540", 0},
      {"aac-128k", 0},
      {"SDR", 0},
      {"1080px", 0},
      {"", 0},
  };
  for (auto [text, height] : cases) EXPECT_EQ(extractNamedVideoHeight(text), height) << text;

  // The note and the snapped height agree on 1080 here; the bare format next shows that the height
  // alone gives the same result.
  formatEntry noted;
  noted.format_note = "1080p";
  noted.height = 1088;
  EXPECT_EQ(normalizedVideoHeightForDisplay(noted), 1080);
  formatEntry bare;
  bare.height = 1088;
  EXPECT_EQ(normalizedVideoHeightForDisplay(bare), 1080);
  bare.height = 1171;
  EXPECT_EQ(normalizedVideoHeightForDisplay(bare), 1171);
  // A format text full of digits must not disturb a known height: neither "1624k" nor the size
  // after it changes the 540.
  formatEntry byId;
  byId.format = "hls-1624k - 960x540";
  byId.height = 540;
  EXPECT_EQ(normalizedVideoHeightForDisplay(byId), 540);
}

// A video stream that declares its audio missing, so a list made of these alone is a video-only
// source. A height or frame rate of 0 stands for unknown.
formatEntry videoFormat(std::int64_t height, double fps, std::string note = "") {
  formatEntry f;
  f.vcodec = "avc1";
  f.acodec = "none";
  f.height = height;
  f.fps = fps;
  f.format_note = std::move(note);
  return f;
}

// Declares video missing unless a codec is passed in; with one, the format carries both streams
// and is treated as video. An abr of 0 stands for unknown.
formatEntry audioFormat(double abr, std::string vcodec = "none") {
  formatEntry f;
  f.vcodec = std::move(vcodec);
  f.acodec = "mp4a.40.2";
  f.abr = abr;
  return f;
}

// Were "1264k" read as 4K, the first format would join the second under "2160p" and the 360p
// choice would be lost. In the second, the bracketed "(4K)" is a whole word and agrees with the
// height.
TEST(AvailableFormats, HeightNamesCountOnlyAsWholeWords) {
  // "4k" glued into a bit rate is no 4K: a 360-line rendition stays 360p.
  formatEntry rendition = videoFormat(360, 25);
  rendition.format = "hls-1264k - 640x360";
  rendition.resolution = "640x360";
  EXPECT_EQ(normalizedVideoHeightForDisplay(rendition), 360);
  formatEntry uhd = videoFormat(2160, 25);
  uhd.format = "hls-15000 - 3840x2160 (4K)";
  mediaProbePayload renditions;
  renditions.formats = {rendition, uhd};
  EXPECT_EQ(buildAvailableFormats(renditions).VideoQualities, (Labels{"best", "2160p", "360p"}));
}

TEST(AvailableFormats, BuiltFromFormats) {
  // Without the DRM check this format would add "2160p50" to the first case and lead its list.
  formatEntry drm = videoFormat(2160, 50);
  drm.has_drm = true;
  // Has a video codec and a height like real video, so the note is what marks it as an image
  // format.
  formatEntry storyboard = videoFormat(180, 1, "storyboard");
  // Its abr of 300 would reach the 320K bucket if it were pure audio; as it also has video, it
  // gives "360p" and no audio label.
  formatEntry bothCodecs = audioFormat(300, "avc1");
  bothCodecs.height = 360;
  formatEntry videoWithoutHeight = videoFormat(0, 25);
  formatEntry audioWithoutAbr = audioFormat(0);

  struct Case {
    const char* name;
    std::vector<formatEntry> formats;
    Labels video;
    Labels audio;
    bool real;
  };
  // Labels come out without duplicates, largest first, and at equal height the higher frame rate
  // leads. For audio, 300 falls in 320K while 130 and 160 share 128K, so three formats give two
  // labels. An abr of 64 reaches no bucket yet still counts as real media, so the label lists
  // alone do not tell whether there is something to download.
  const std::vector<Case> cases = {
      {"only drm and images", {drm, storyboard}, {"best"}, {"best"}, false},
      {"frame rates order the same height",
       {videoFormat(720, 30), videoFormat(1080, 30), videoFormat(1080, 60)},
       {"best", "1080p60", "1080p", "720p"},
       {"best"},
       true},
      {"noted heights",
       {videoFormat(1088, 25, "1080p"), videoFormat(1171, 25)},
       {"best", "1171p", "1080p"},
       {"best"},
       true},
      {"frame-rate threshold",
       {videoFormat(720, 59.94, "720p60"), videoFormat(720, 49.4, "720p")},
       {"best", "720p60", "720p"},
       {"best"},
       true},
      {"audio buckets",
       {audioFormat(130), audioFormat(160), audioFormat(300)},
       {"best"},
       {"best", "320K", "128K"},
       true},
      {"low audio alone", {audioFormat(64)}, {"best"}, {"best"}, true},
      {"both codecs count as video only", {bothCodecs}, {"best", "360p"}, {"best"}, true},
      {"no height, no abr", {videoWithoutHeight, audioWithoutAbr}, {"best"}, {"best"}, false},
      // A height and a rate no real video has count as unknown.
      {"untrusted numbers",
       {videoFormat(std::numeric_limits<std::int64_t>::max(), 60), videoFormat(720, 1e300)},
       {"best", "720p"},
       {"best"},
       true},
  };
  for (const auto& c : cases) {
    mediaProbePayload payload;
    payload.formats = c.formats;
    auto offer = buildAvailableFormats(payload);
    EXPECT_EQ(offer.VideoQualities, c.video) << c.name;
    EXPECT_EQ(offer.AudioQualities, c.audio) << c.name;
    EXPECT_EQ(offer.HasRealMedia, c.real) << c.name;
    // The best quality is the entry after the leading word "best"; with no further entry, the word
    // itself is the answer.
    EXPECT_EQ(offer.BestVideo, c.video.size() > 1 ? c.video[1] : "best") << c.name;
    EXPECT_EQ(offer.BestAudio, c.audio.size() > 1 ? c.audio[1] : "best") << c.name;
  }

  // The outer item has no formats of its own, and the 1080-line one sits two levels down. Finding
  // it proves that the walk goes through nested entries, and its place before 720p proves that
  // sorting happens after everything is gathered.
  mediaProbePayload nested;
  nested.entries.resize(2);
  nested.entries[0].formats = {videoFormat(720, 25)};
  nested.entries[1].entries.resize(1);
  nested.entries[1].entries[0].formats = {videoFormat(1080, 25), audioFormat(192)};
  auto offer = buildAvailableFormats(nested);
  EXPECT_EQ(offer.VideoQualities, (Labels{"best", "1080p", "720p"}));
  EXPECT_EQ(offer.AudioQualities, (Labels{"best", "192K"}));
}

// The same rules on whole recorded payloads. A label of 270p shows a height that stays unsnapped:
// it is 30 lines above 240, where only 24 are allowed. Several sources offer just "best" for audio
// and still count as real media.
TEST(AvailableFormats, FromPlatformFixtures) {
  struct Case {
    const char* fixture;
    Labels video;
    Labels audio;
    bool real;
  };
  const Case cases[] = {
      {"youtube_video.json", {"best", "1080p60", "1080p", "720p60", "720p", "360p", "144p"}, {"best", "128K"}, true},
      {"ard_episode.json", {"best", "1080p50", "720p", "360p", "270p"}, {"best", "128K"}, true},
      // "hls-1624k" in a format text is a bit rate, not 4K.
      {"zdf_video.json", {"best", "1080p", "720p", "540p", "270p"}, {"best"}, true},
      {"orf_multi_video.json", {"best", "720p50"}, {"best"}, true},
      {"arte_video.json", {"best", "1080p", "720p"}, {"best", "192K"}, true},
      // Direct links and HTML5 <video> sources carry no codecs or heights,
      // yet they are media the tool downloads: a "best" offer.
      {"generic_direct_mp4.json", {"best"}, {"best"}, true},
      {"generic_direct_mp3.json", {"best"}, {"best"}, true},
      {"generic_one_video_page.json", {"best"}, {"best"}, true},
      {"generic_three_video_page.json", {"best"}, {"best"}, true},
  };
  for (const auto& c : cases) {
    auto offer = buildAvailableFormats(loadPayloadFixture(c.fixture));
    EXPECT_EQ(offer.VideoQualities, c.video) << c.fixture;
    EXPECT_EQ(offer.AudioQualities, c.audio) << c.fixture;
    EXPECT_EQ(offer.HasRealMedia, c.real) << c.fixture;
  }
}

// Format shapes as yt-dlp writes them for manifests that declare no codecs:
// vcodec and acodec are absent (the decoder leaves them empty), which means
// unknown, while "none" means the stream is missing.
formatEntry undeclared(std::string protocol, std::string ext, std::int64_t height = 0, std::string resolution = "") {
  formatEntry f;
  f.protocol = std::move(protocol);
  f.ext = std::move(ext);
  f.height = height;
  f.resolution = std::move(resolution);
  return f;
}

// A missing codec must not be read as a missing stream, or such sources would be refused although
// they can be downloaded. Snapping applies as usual: 384 is 24 above 360, within its twelfth of
// 30, and is offered as 360p.
TEST(AvailableFormats, SourcesWithoutDeclaredCodecsAreOffered) {
  struct Case {
    const char* name;
    std::vector<formatEntry> formats;
    Labels video;
  };
  formatEntry declaredNone = undeclared("https", "mp4");
  // The protocol and extension are those of a plain media file, so the two "none" values are what
  // must rule it out.
  declaredNone.vcodec = declaredNone.acodec = "none";
  const std::vector<Case> cases = {
      // A master playlist with RESOLUTION but no CODECS.
      {"hls master without codecs",
       {undeclared("m3u8_native", "mp4", 720, "1280x720"), undeclared("m3u8_native", "mp4", 384, "640x384")},
       {"best", "720p", "360p"}},
      // Only a resolution text, no height member.
      {"resolution alone", {undeclared("m3u8_native", "mp4", 0, "1920x1080")}, {"best", "1080p"}},
      // A media playlist linked directly (index.m3u8, chunklist.m3u8), an
      // audio-only one, an HDS manifest: nothing known but the protocol.
      {"bare media playlist", {undeclared("m3u8_native", "mp4")}, {"best"}},
      {"hds manifest", {undeclared("f4m", "flv")}, {"best"}},
  };
  for (const auto& c : cases) {
    mediaProbePayload payload;
    payload.formats = c.formats;
    const auto offer = buildAvailableFormats(payload);
    EXPECT_EQ(offer.VideoQualities, c.video) << c.name;
    EXPECT_TRUE(offer.HasRealMedia) << c.name;
    // The test of a single format has to agree with HasRealMedia for the whole payload.
    for (const auto& f : c.formats) EXPECT_TRUE(formatLooksLikeDownloadableMedia(f)) << c.name;
  }
  // Both streams declared missing is no media.
  EXPECT_FALSE(formatLooksLikeDownloadableMedia(declaredNone));
  mediaProbePayload none;
  none.formats = {declaredNone};
  EXPECT_FALSE(buildAvailableFormats(none).HasRealMedia);
}

// The flag needs real media as well as the declarations: for an empty list "every format has no
// video" would be true by default, so the last case guards against that.
TEST(AvailableFormats, AudioOnlyOnlyWhereEveryFormatDeclaresNoVideo) {
  formatEntry episode = undeclared("http", "mp3");  // a podcast enclosure
  episode.vcodec = "none";
  episode.acodec = "mp3";
  struct Case {
    const char* name;
    std::vector<formatEntry> formats;
    bool audioOnly;
  };
  const std::vector<Case> cases = {
      {"podcast episode", {episode}, true},
      {"audio-only manifest", {audioFormat(128), audioFormat(64)}, true},
      {"video and audio", {videoFormat(720, 25), audioFormat(128)}, false},
      // Undeclared codecs may well be video.
      {"bare media playlist", {undeclared("m3u8_native", "mp4")}, false},
      {"direct file without codecs", {undeclared("http", "mp4")}, false},
      {"nothing usable", {}, false},
  };
  for (const auto& c : cases) {
    mediaProbePayload payload;
    payload.formats = c.formats;
    const auto offer = buildAvailableFormats(payload);
    EXPECT_EQ(offer.AudioOnly, c.audioOnly) << c.name;
    // A false flag is left out of the JSON, so the presence of the key must match the flag itself.
    EXPECT_EQ(Json(offer).contains("audioOnly"), c.audioOnly) << c.name;
  }
}

// A source whose every format declares "none" for audio (a silent stream, a
// video-only manifest) offers no audio download; one format that may carry
// audio, declared or not, does.
TEST(AvailableFormats, VideoOnlyOnlyWhereEveryFormatDeclaresNoAudio) {
  // One format with sound is enough to clear the flag, even beside a silent rendition of higher
  // quality.
  formatEntry muxed = videoFormat(720, 25);
  muxed.acodec = "mp4a.40.2";
  struct Case {
    const char* name;
    std::vector<formatEntry> formats;
    bool videoOnly;
  };
  const std::vector<Case> cases = {
      {"video-only manifest", {videoFormat(1080, 25), videoFormat(720, 25)}, true},
      {"video renditions and an audio rendition", {videoFormat(720, 25), audioFormat(128)}, false},
      {"one rendition with both", {videoFormat(1080, 25), muxed}, false},
      {"audio only", {audioFormat(128)}, false},
      {"bare media playlist", {undeclared("m3u8_native", "mp4")}, false},
      {"nothing usable", {}, false},
  };
  for (const auto& c : cases) {
    mediaProbePayload payload;
    payload.formats = c.formats;
    const auto offer = buildAvailableFormats(payload);
    EXPECT_EQ(offer.VideoOnly, c.videoOnly) << c.name;
    EXPECT_EQ(Json(offer).contains("videoOnly"), c.videoOnly) << c.name;
    if (c.videoOnly) {
      // A video-only source still lists "best" for audio, so a caller must look at the flag and
      // not at the list to know that an audio download cannot work.
      EXPECT_EQ(offer.AudioQualities, Labels{"best"}) << c.name;
    }
  }
}

// The entries of a flat listing carry no formats; a link that names a
// media file still tells audio from video, and nothing else counts.
TEST(AvailableFormats, UnresolvedEntriesAreKnownByTheFileTheirLinkNames) {
  struct Case {
    const char* name;
    std::string type;
    std::string url;
    bool realMedia;
    bool audioOnly;
  };
  const std::vector<Case> cases = {
      {"podcast enclosure", "url_transparent",
       "https://cdn.example.org/ep/Folge-1.MP3?x=1#__youtubedl_smuggle=%7B%22force_videoid%22%3A+%22g-1%22%7D", true,
       true},
      {"m4a episode", "url", "http://example.org/a/b.m4a", true, true},
      {"video file", "url_transparent", "https://example.org/clip.mp4", true, false},
      {"page link", "url", "https://example.org/episode/12", false, false},
      {"extension only in the query", "url", "https://example.org/play?file=a.mp3", false, false},
      {"not a web link", "url", "ftp://example.org/a.mp3", false, false},
      // A resolved entry without formats is not guessed at.
      {"resolved entry", "", "https://example.org/a.mp3", false, false},
  };
  for (const auto& c : cases) {
    mediaProbePayload entry;
    entry.type = c.type;
    entry.url = c.url;
    mediaProbePayload feed;
    feed.type = "playlist";
    // Both entries hang under a playlist, so the flags must also survive being combined over
    // several entries.
    feed.entries = {entry, entry};
    const auto offer = buildAvailableFormats(feed);
    EXPECT_EQ(offer.HasRealMedia, c.realMedia) << c.name;
    EXPECT_EQ(offer.AudioOnly, c.audioOnly) << c.name;
    // A file link gives no height, so even a known video file adds no label.
    EXPECT_EQ(offer.VideoQualities, Labels{"best"}) << c.name;
  }
  // An entry with formats of its own is read by them alone.
  mediaProbePayload listed;
  listed.type = "url";
  listed.url = "https://example.org/a.mp3";
  listed.formats = {videoFormat(720, 25)};
  // The link names an mp3, but the entry's own format declares video, so the link must not make it
  // audio-only.
  EXPECT_FALSE(buildAvailableFormats(listed).AudioOnly);
}

// "SD" names 480, so letting the name win would offer the 360-line format under a height it does
// not have.
TEST(AvailableFormats, AKnownHeightBeatsANameInTheFormatText) {
  formatEntry sd = videoFormat(360, 25, "360p SD");
  formatEntry hd = videoFormat(720, 25, "HD");
  mediaProbePayload payload;
  payload.formats = {sd, hd};
  EXPECT_EQ(buildAvailableFormats(payload).VideoQualities, (Labels{"best", "720p", "360p"}));
  EXPECT_EQ(normalizedVideoHeightForDisplay(sd), 360);
  // Without a height the name still tells.
  formatEntry namedOnly = videoFormat(0, 25, "SD");
  // This resolution is a word and not a "WxH" size, so no height can be computed from it and the
  // name decides.
  namedOnly.resolution = "SD";
  EXPECT_EQ(normalizedVideoHeightForDisplay(namedOnly), 480);
}

// Compares the exact text, so the key order counts too. The formats have no ids, which leaves
// formatIdBytes at 0 and out of the output like the other empty members.
TEST(AvailableFormats, JsonForm) {
  mediaProbePayload payload;
  payload.formats = {videoFormat(1080, 60)};
  EXPECT_EQ(dumpJson(Json(buildAvailableFormats(payload))),
            R"({"videoQualities":["best","1080p60"],"audioQualities":["best"],"bestVideo":"1080p60",)"
            R"("bestAudio":"best","hasRealMedia":true,"videoOnly":true})");

  // An error result never passes through buildAvailableFormats, so its lists lack even "best" and
  // are written as null, not as empty arrays.
  AvailableFormats failed;
  failed.ErrorMessage = "Live-Streams werden derzeit nicht unterstützt.";
  failed.SourceError = sourceErrorForCode("https://www.zdf.de/x", kErrGeoBlocked, "");
  Json j = failed;
  EXPECT_TRUE(j["videoQualities"].is_null());
  EXPECT_TRUE(j["audioQualities"].is_null());
  EXPECT_FALSE(j.contains("bestVideo"));
  EXPECT_FALSE(j.contains("hasRealMedia"));
  EXPECT_EQ(j["sourceError"]["code"], "GEO_BLOCKED");
}

}  // namespace
}  // namespace kavrin
