/*
 * Turns a request and what is known about its source into the argument list and environment of the
 * download run. The payload comes from the request alone when its analysis was validated, or from
 * a probe whose names requestNamedPayload() replaces with the request's. prepareDownloadArgs()
 * then checks, normalises and resolves step by step, and the first step that fails ends it with
 * its error.
 */
#include "download/job_arguments.h"

#include "base/tools.h"
#include "download/library_metadata.h"
#include "download/mp4_compatibility.h"
#include "download/output_names.h"
#include "download/output_pattern.h"
#include "library/download_targets.h"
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
  // The title alone decides: without one, other filled fields of the request are not used either.
  if (trimView(r.title).empty()) return probed;
  DownloadRequest named = r;
  // Marked on a copy so that the function called next returns a payload; for a request not
  // validated it would return nothing, and reading the result would be undefined.
  named.analysisValidated = true;
  const mediaProbePayload fromRequest = *downloadPreparationPayload(named);
  // Empty values are copied too, so a request without an artist clears the artist the probe found.
  // The thumbnail is the exception: the probed one stays when the request has none.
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

std::expected<preparedDownloadArgs, Error> prepareDownloadArgs(const ToolLocator& tools, const AppTestSeams& seams,
                                                               const DownloadRequest& original,
                                                               const std::optional<mediaProbePayload>& payload,
                                                               std::string_view stagingDir) {
  // Checked first, so a bad pattern fails before folders are resolved or tools are looked for.
  if (auto valid = validateOutputPattern(original.pattern); !valid) return std::unexpected(valid.error());
  preparedDownloadArgs out;
  const bool hasPayload = payload.has_value();
  const mediaProbePayload noPayload;
  // Without a payload this refers to the empty one above, which must live as long as the
  // reference. The flag goes along separately, so that a payload with empty fields still differs
  // from none.
  const mediaProbePayload& p = hasPayload ? *payload : noPayload;
  // The order matters: the library metadata builds on the normalised names. From here on the steps
  // use out.request, as the original lacks both changes.
  out.request = normalizeDownloadRequestFilenameFields(resolveDownloadFilenameOptions(original), original);
  out.request = withEffectiveLibraryMetadata(hasPayload, out.request, p);

  out.targetDir = resolveDownloadTargetDirectory(out.request.targetDir);
  if (out.targetDir.empty()) return std::unexpected(Error("Kein gültiger Zielordner gesetzt."));
  auto ffmpeg = tools.toolExecutable("ffmpeg");
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  // The result serves two places: its arguments go into the list, its environment entries go back
  // to the caller beside the plan.
  auto compatibility = platformMP4DownloadArgs(seams, stagingDir, out.request);
  if (!compatibility) return std::unexpected(compatibility.error());

  downloadArgsInput in;
  in.request = out.request;
  in.hasPayload = hasPayload;
  in.payload = p;
  in.targetDir = out.targetDir;
  in.stagingDir = std::string(stagingDir);
  in.ffmpegPath = *ffmpeg;
  in.jsRuntimeArgs = ytDlpJSRuntimeArgs(tools).args;
  in.compatibilityArgs = compatibility->args;
  out.plan = buildDownloadArgs(in);
  out.env = std::move(compatibility->env);
  return out;
}

}  // namespace kavrin
