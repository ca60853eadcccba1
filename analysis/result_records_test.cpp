/*
 * Pins down the JSON text of both records: which keys remain when nothing is set, the key order
 * when everything is set, and the nesting of entries, formats and errors. Most checks compare
 * whole dumped strings or the full key list, so a renamed, moved or additional key fails here. The
 * records are filled by hand and no analysis runs.
 */
#include "analysis/result_records.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

// Guards the difference between the two records: only the entry keeps "episodeNumbering" when it
// is false.
TEST(ResultRecordsJson, EmptyRecordsKeepOnlyTheirAlwaysPresentKeys) {
  EXPECT_EQ(dumpJson(toJson(MediaInfo{})), R"({"title":"","source":""})");
  EXPECT_EQ(dumpJson(toJson(PlaylistEntry{})), R"({"title":"","source":"","episodeNumbering":false})");
}

// Every member gets a non-default value, because a member left empty would drop its key and
// shorten the list compared below.
TEST(ResultRecordsJson, FullPlaylistEntryInFieldOrder) {
  PlaylistEntry e;
  e.Title = "Folge 7: Der Fall";
  e.Artist = "ARD";
  e.AudioFilenameTitle = "Der Fall";
  e.AudioFilenameArtist = "Folge 7";
  e.UploadDate = "20240102";
  e.BestVideo = "1080p";
  e.BestAudio = "128K";
  e.Source = "ardmediathek.de";
  e.Webpage = "https://www.ardmediathek.de/video/x/folge-7/ard/Y3JpZA";
  e.Thumbnail = "https://api.ardmediathek.de/image-service/images/urn:ard:image:7";
  e.Duration = 5400;
  e.Series = "Der Fall";
  e.Season = "1";
  e.Episode = "Folge 7";
  e.SeasonNumber = 1;
  e.EpisodeNumber = 7;
  e.PlaylistIndex = 7;
  e.PlaylistCount = 12;
  e.EpisodeNumbering = true;
  e.SourceError = sourceErrorForCode(e.Webpage, kErrCollectionIncomplete, "");
  Json json = toJson(e);
  // The expected order, not just the expected set. A new entry key has to be added at its place in
  // this list.
  const std::vector<std::string> keys = {"title",         "artist",        "audioFilenameTitle", "audioFilenameArtist",
                                         "uploadDate",    "bestVideo",     "bestAudio",          "source",
                                         "webpage",       "thumbnail",     "duration",           "series",
                                         "season",        "episode",       "seasonNumber",       "episodeNumber",
                                         "playlistIndex", "playlistCount", "episodeNumbering",   "sourceError"};
  std::vector<std::string> got;
  // items() walks the object in its stored order, so this comparison also depends on Json keeping
  // insertion order instead of sorting the keys.
  for (const auto& [key, _] : json.items()) got.push_back(key);
  EXPECT_EQ(got, keys);
  EXPECT_EQ(json["duration"], 5400);
  EXPECT_EQ(json["sourceError"], Json(*e.SourceError));
}

// The values need not make sense together, since toJson does not check them against each other;
// here a channel flag sits beside an ARD source.
TEST(ResultRecordsJson, MediaInfoWithEntriesFormatsAndError) {
  MediaInfo m;
  m.Title = "Der Fall";
  m.Album = "Der Fall";
  m.EpisodeNumbering = true;
  m.Source = "ardmediathek.de";
  m.Extractor = "KAVRIN:ARDCollection";
  m.IsPlaylist = true;
  m.PlaylistTitle = "Der Fall";
  m.PlaylistCount = 2;
  m.IsYouTubeChannel = true;
  m.SkippedLiveCount = 3;
  // The two entries complement each other: A has an index and a false flag that must still appear,
  // B has no index, so "playlistIndex" must be missing.
  m.Entries.push_back(PlaylistEntry{.Title = "A", .Source = "s", .PlaylistIndex = 1});
  m.Entries.push_back(PlaylistEntry{.Title = "B", .Source = "s", .EpisodeNumbering = true});
  AvailableFormats f;
  f.VideoQualities = {"best", "720p"};
  f.AudioQualities = {"best"};
  f.BestVideo = "720p";
  f.BestAudio = "best";
  f.HasRealMedia = true;
  m.Formats = f;
  m.IsLive = true;
  m.UnsupportedReason = "Live-Streams werden derzeit nicht unterstützt.";
  EXPECT_EQ(dumpJson(toJson(m)),
            R"({"title":"Der Fall","album":"Der Fall","episodeNumbering":true,"source":"ardmediathek.de",)"
            R"("extractor":"KAVRIN:ARDCollection","isPlaylist":true,"playlistTitle":"Der Fall","playlistCount":2,)"
            R"("isYouTubeChannel":true,"skippedLiveCount":3,)"
            R"("entries":[{"title":"A","source":"s","playlistIndex":1,"episodeNumbering":false},)"
            R"({"title":"B","source":"s","episodeNumbering":true}],)"
            R"("formats":{"videoQualities":["best","720p"],"audioQualities":["best"],"bestVideo":"720p",)"
            R"("bestAudio":"best","hasRealMedia":true},)"
            R"("isLive":true,"unsupportedReason":"Live-Streams werden derzeit nicht unterstützt."})");

  // An empty quality offer is still an offer: present means written.
  MediaInfo bare;
  bare.Formats = AvailableFormats{};
  EXPECT_TRUE(toJson(bare).contains("formats"));
  // The link is empty here, yet the detail text still has to arrive in the JSON.
  bare.SourceError = sourceErrorForCode("", kErrUnknownSource, "boom");
  // back() is the last key written, so this also checks that "sourceError" closes the object.
  EXPECT_EQ(toJson(bare).back()["technicalDetails"], "boom");
}

}  // namespace
}  // namespace kavrin
