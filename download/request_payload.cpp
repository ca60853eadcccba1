/*
 * Turns a download request into the payload that names and tags its file. One function builds it
 * from the request's fields alone; the other lays those fields over a probed payload and calls the
 * first to get them, so both trim and map alike.
 */
#include "download/request_payload.h"

#include "text/unicode_text.h"

namespace kavrin {

std::optional<mediaProbePayload> downloadPreparationPayload(const DownloadRequest& r) {
  if (!r.analysisValidated) return std::nullopt;
  mediaProbePayload p;
  p.title = trimSpace(r.title);
  p.fulltitle = p.title;
  p.artist = trimSpace(r.artist);
  p.thumbnail = trimSpace(r.thumbnail);
  p.playlist = trimSpace(r.playlistTitle);
  p.playlist_title = p.playlist;
  p.series = trimSpace(r.series);
  p.season = trimSpace(r.season);
  p.episode = trimSpace(r.episode);
  p.season_number = r.seasonNumber;
  p.episode_number = r.episodeNumber;
  p.upload_date = trimSpace(r.uploadDate);
  return p;
}

mediaProbePayload requestNamedPayload(const DownloadRequest& r, mediaProbePayload probed) {
  // The title decides for the whole overlay: when it is blank, the request's artist, series and
  // other fields are ignored too.
  if (trimView(r.title).empty()) return probed;
  DownloadRequest named = r;
  // Set on the copy only; without it the builder returns nothing and the dereference below would
  // have no value.
  named.analysisValidated = true;
  const mediaProbePayload fromRequest = *downloadPreparationPayload(named);
  // Empty request fields overwrite as well, so a blank artist clears the probed one; only the
  // thumbnail keeps the source's value.
  probed.title = fromRequest.title;
  probed.fulltitle = fromRequest.fulltitle;
  probed.artist = fromRequest.artist;
  probed.playlist = fromRequest.playlist;
  probed.playlist_title = fromRequest.playlist_title;
  probed.series = fromRequest.series;
  probed.season = fromRequest.season;
  probed.episode = fromRequest.episode;
  probed.season_number = fromRequest.season_number;
  probed.episode_number = fromRequest.episode_number;
  probed.upload_date = fromRequest.upload_date;
  if (!fromRequest.thumbnail.empty()) probed.thumbnail = fromRequest.thumbnail;
  // The source's other names would win over the request's in the title and
  // artist derivation (a track name, an uploader as artist).
  probed.alt_title.clear();
  probed.track.clear();
  probed.creator.clear();
  probed.uploader.clear();
  probed.channel.clear();
  probed.album.clear();
  return probed;
}

}  // namespace kavrin
