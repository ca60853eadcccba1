/*
 * Builds the JSON objects for one playlist entry and for one link's result, statement by
 * statement, so the order of the lines is the order of the keys. A result nests its entries by
 * calling the entry overload for each of them. Title and source are assigned directly and appear
 * even as empty strings, while the put helpers cover the keys that may be absent.
 */
#include "analysis/result_records.h"

namespace kavrin {

Json toJson(const PlaylistEntry& e) {
  Json out = Json::object();
  out["title"] = e.Title;
  putText(out, "artist", e.Artist);
  putText(out, "audioFilenameTitle", e.AudioFilenameTitle);
  putText(out, "audioFilenameArtist", e.AudioFilenameArtist);
  putText(out, "uploadDate", e.UploadDate);
  putText(out, "bestVideo", e.BestVideo);
  putText(out, "bestAudio", e.BestAudio);
  out["source"] = e.Source;
  putText(out, "webpage", e.Webpage);
  putText(out, "thumbnail", e.Thumbnail);
  putCount(out, "duration", e.Duration);
  putText(out, "series", e.Series);
  putText(out, "season", e.Season);
  putText(out, "episode", e.Episode);
  putCount(out, "seasonNumber", e.SeasonNumber);
  putCount(out, "episodeNumber", e.EpisodeNumber);
  putCount(out, "playlistIndex", e.PlaylistIndex);
  putCount(out, "playlistCount", e.PlaylistCount);
  // Assigned directly, so an entry carries this key even when it is false; the link's result below
  // passes its own flag through putFlag instead.
  out["episodeNumbering"] = e.EpisodeNumbering;
  if (e.SourceError.has_value()) out["sourceError"] = Json(*e.SourceError);
  return out;
}

Json toJson(const MediaInfo& m) {
  Json out = Json::object();
  out["title"] = m.Title;
  putText(out, "artist", m.Artist);
  putText(out, "audioFilenameTitle", m.AudioFilenameTitle);
  putText(out, "audioFilenameArtist", m.AudioFilenameArtist);
  putText(out, "uploadDate", m.UploadDate);
  putText(out, "album", m.Album);
  putText(out, "series", m.Series);
  putText(out, "season", m.Season);
  putText(out, "episode", m.Episode);
  putCount(out, "seasonNumber", m.SeasonNumber);
  putCount(out, "episodeNumber", m.EpisodeNumber);
  putFlag(out, "episodeNumbering", m.EpisodeNumbering);
  out["source"] = m.Source;
  putText(out, "webpage", m.Webpage);
  putText(out, "extractor", m.Extractor);
  putText(out, "thumbnail", m.Thumbnail);
  putCount(out, "duration", m.Duration);
  putFlag(out, "isPlaylist", m.IsPlaylist);
  putText(out, "playlistTitle", m.PlaylistTitle);
  putCount(out, "playlistCount", m.PlaylistCount);
  putFlag(out, "isYouTubeChannel", m.IsYouTubeChannel);
  putCount(out, "skippedLiveCount", m.SkippedLiveCount);
  // The array is built only when there are entries, so a single video has no "entries" key rather
  // than an empty list. The order of the vector is kept.
  if (!m.Entries.empty()) {
    Json entries = Json::array();
    for (const auto& e : m.Entries) entries.push_back(toJson(e));
    out["entries"] = std::move(entries);
  }
  // Presence of the optional decides here, not its content: a set but empty offer is still
  // written.
  if (m.Formats.has_value()) out["formats"] = Json(*m.Formats);
  putFlag(out, "isLive", m.IsLive);
  putText(out, "unsupportedReason", m.UnsupportedReason);
  if (m.SourceError.has_value()) out["sourceError"] = Json(*m.SourceError);
  return out;
}

}  // namespace kavrin
