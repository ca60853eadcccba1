#include "download/download_args.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "download/channel_append.h"
#include "download/download_job_dirs.h"
#include "download/file_prefixes.h"
#include "download/library_metadata.h"
#include "download/name_limit.h"
#include "download/output_names.h"
#include "download/output_pattern.h"
#include "download/progress_lines.h"
#include "media/payload_checks.h"
#include "media/quality_labels.h"
#include "media/requested_quality.h"
#include "text/ascii_text.h"
#include "text/name_cleaners.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

constexpr std::string_view kPlaylistAlbumMarker = "KAVRIN PLAYLIST ALBUM";

std::string lowerTrimmed(std::string_view text) { return asciiLower(trimSpace(text)); }

// A regular expression matching the text literally.
std::string quoteRegexp(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string folderOf(std::string_view path) {
  const std::string cleaned = cleanPath(path);
  const std::size_t slash = cleaned.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : cleaned.substr(0, slash);
}

void appendLiteralPair(ArgList& args, std::string_view field, std::string_view value) {
  appendLiteralMetadataField(args, field, value);
  appendLiteralMetadataField(args, "meta_" + std::string(field), value);
}

std::string digitClass(char from, char to) {
  if (from == to) return std::string(1, from);
  return fmt::format("[{}-{}]", from, to);
}

std::string anyDigits(std::size_t count) {
  if (count == 0) return {};
  return count == 1 ? std::string("\\d") : fmt::format("\\d{{{}}}", count);
}

// Alternatives matching every digit string of the width of `lo` from `lo`
// to `hi` (both that wide, lo <= hi).
void fixedWidthRange(std::string_view lo, std::string_view hi, const std::string& prefix,
                     std::vector<std::string>& out) {
  if (lo.empty()) {
    out.push_back(prefix);
    return;
  }
  if (lo.front() == hi.front()) {
    fixedWidthRange(lo.substr(1), hi.substr(1), prefix + lo.front(), out);
    return;
  }
  const std::string_view loRest = lo.substr(1);
  const std::string_view hiRest = hi.substr(1);
  const bool loZeros = loRest.find_first_not_of('0') == std::string_view::npos;
  const bool hiNines = hiRest.find_first_not_of('9') == std::string_view::npos;
  char first = lo.front();
  char last = hi.front();
  if (!loZeros) {
    fixedWidthRange(loRest, std::string(loRest.size(), '9'), prefix + lo.front(), out);
    ++first;
  }
  if (!hiNines) --last;
  if (first <= last) out.push_back(prefix + digitClass(first, last) + anyDigits(loRest.size()));
  if (!hiNines) fixedWidthRange(std::string(hiRest.size(), '0'), hiRest, prefix + hi.front(), out);
}

}  // namespace

std::string decimalRangePattern(std::int64_t lo, std::int64_t hi) {
  std::vector<std::string> alternatives;
  lo = std::max<std::int64_t>(lo, 0);
  while (lo <= hi) {
    const std::string low = std::to_string(lo);
    // The largest number as wide as `low`, or `hi` when that is smaller.
    std::int64_t widest = 9;
    for (std::size_t i = 1; i < low.size(); ++i) widest = widest * 10 + 9;
    const std::int64_t end = std::min(hi, widest);
    fixedWidthRange(low, std::to_string(end), {}, alternatives);
    lo = end + 1;
  }
  std::string out;
  for (const auto& a : alternatives) out += (out.empty() ? "" : "|") + a;
  return out;
}

const std::vector<std::string>& fixedDownloadOptions() {
  static const std::vector<std::string>& options = *new std::vector<std::string>{
      "--ignore-config",
      "--no-plugin-dirs",
      "--no-playlist",
      "--newline",
      "--progress",
      "--progress-template",
      std::string(kProgressTemplate),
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
      "extractor:1",
  };
  return options;
}

void appendAudioConversionArgs(ArgList& args, std::string_view formatText, std::string_view qualityText) {
  std::string format = lowerTrimmed(formatText);
  if (format.empty()) format = "mp3";
  std::string quality = trimSpace(qualityText);
  if (quality.empty() || asciiLower(quality) == "best") quality = "0";
  args.insert(args.end(), {"-f", "bestaudio/best", "-x", "--audio-format", format, "--audio-quality", quality});
}

namespace {

struct SelectorParts {
  std::string_view video;     // "bv*"
  std::string_view audio;     // "ba"
  std::string_view combined;  // "b"
};

// A label stands for every rendition the analysis put under it: 360p for
// 330 to 390 lines, so a 384-line rendition is reached by "360p" and not
// only by "best". The tool's sort prefers the higher frame rate at one
// height, so a plain label first asks for a rate under 49.5 within its band
// and a rate label for its own rate; both fall back to the height cap, and
// last to a format with video whose height is not known (a direct file).
// No step goes above the cap or takes a stream without its sound where
// the source has audio: a source that offers only a 1080p stream without
// audio (its sound a separate rendition) is refused for 720p, and the job
// names the qualities it offers. Nor is a step a plain "best", which on a
// source without any video stream would take the audio: the tool refuses
// such a source before it downloads anything. "best" alone takes the best
// video with its audio, or a silent video where nothing has audio.
std::string labelledVideoSelector(std::string_view quality, const SelectorParts& parts) {
  const int requested = parseRequestedMaxHeight(quality);
  if (requested <= 0) return fmt::format("{0}+{1}/{0}", parts.video, parts.audio);
  const std::int64_t label = normalizeCommonVideoHeight(requested);
  const VideoHeightBand band = videoLabelHeightBand(label);
  const std::int64_t ceiling = std::max<std::int64_t>(band.ceiling, requested);
  const int fps = requestedFrameRate(quality);
  const std::string rate = fps >= 50 ? fmt::format("[fps>={}.5][fps<{}.5]", fps - 1, fps) : std::string("[fps<?49.5]");
  const std::string preferred = fmt::format("[height>={}][height<={}]{}", band.floor, ceiling, rate);
  const std::string capped = fmt::format("[height<={}]", ceiling);
  const std::string unknownHeight = fmt::format("[height<=?{}][vcodec!=?none]", ceiling);
  return fmt::format("{0}{3}+{1}/{2}{3}/{0}{4}+{1}/{2}{4}/{2}{5}", parts.video, parts.audio, parts.combined, preferred,
                     capped, unknownHeight);
}

}  // namespace

std::string buildVideoFormatSelector(std::string_view videoQuality, std::string_view /*videoFormat*/) {
  if (parseRequestedMaxHeight(videoQuality) <= 0) return labelledVideoSelector(videoQuality, {"bv*", "ba", "b"});
  return labelledVideoSelector(videoQuality, {"bestvideo*", "bestaudio", "best"});
}

void appendVideoFormatPostprocessingArgs(ArgList& args, std::string_view formatText) {
  const std::string format = lowerTrimmed(formatText);
  if (format == "avi") {
    args.insert(args.end(), {"-S", "hdr:sdr,res,fps,quality", "--recode-video", "avi", "--postprocessor-args",
                             "VideoConvertor+ffmpeg_o:-c:v mpeg4 -q:v 5 -pix_fmt yuv420p -c:a pcm_s16le"});
  } else if (format == "mkv" || format == "webm") {
    args.insert(args.end(), {"--merge-output-format", format, "--remux-video", format});
  } else {
    args.insert(args.end(), {"--merge-output-format", format});
  }
}

videoSelection videoDownloadSelection(std::string_view videoQuality, std::string_view videoFormat) {
  const std::string format = lowerTrimmed(videoFormat);
  videoSelection out;
  if (format.empty() || format == "mp4") {
    out.selector = labelledVideoSelector(videoQuality, {"bv*", "(ba[ext=m4a]/ba)", "b"});
    out.extra = {"--merge-output-format", "mp4", "--remux-video", "mp4"};
    return out;
  }
  out.selector = buildVideoFormatSelector(videoQuality, format);
  appendVideoFormatPostprocessingArgs(out.extra, format);
  return out;
}

void appendMOVMetadataCompatibilityArgs(ArgList& args, std::string_view formatText, std::string_view libraryComment) {
  const std::string format = lowerTrimmed(formatText);
  if (!format.empty() && format != "mp4" && format != "m4a") return;
  if (libraryComment.empty()) return;
  // The comment is unpadded URL-safe Base64 behind a fixed prefix: one word
  // without blanks or quotes, safe in the step's split argument text. Both
  // steps that write the file carry it, so the record is there with or
  // without a cover.
  for (const char* step : {"Metadata", "EmbedThumbnail"}) {
    args.insert(args.end(), {"--postprocessor-args",
                             std::string(step) + "+ffmpeg_o:-metadata comment=" + std::string(libraryComment)});
  }
}

void appendPlaylistAlbumMetadataArgs(ArgList& args, std::string_view albumTitle) {
  const std::string title = withoutControlCharacters(cleanEmbeddedMetadataValue(albumTitle));
  if (title.empty()) return;
  args.insert(args.end(),
              {"--parse-metadata", std::string(kPlaylistAlbumMarker) + ":%(meta_album)s", "--replace-in-metadata",
               "meta_album", "^" + quoteRegexp(kPlaylistAlbumMarker) + "$", title});
}

std::string playlistOrderTrackMetadataValue(const DownloadRequest& r) {
  if (!r.playlistOrderNumbering || r.playlistIndex <= 0) return {};
  if (r.playlistCount > 0) return fmt::format("{}/{}", r.playlistIndex, r.playlistCount);
  return std::to_string(r.playlistIndex);
}

void appendPlaylistOrderMetadataArgs(ArgList& args, const DownloadRequest& r) {
  if (std::string track = playlistOrderTrackMetadataValue(r); !track.empty()) {
    appendLiteralMetadataField(args, "meta_track", track);
  }
}

void appendEpisodeMetadataArgs(ArgList& args, const DownloadRequest& r) {
  if (r.seasonNumber <= 0 && r.episodeNumber <= 0) return;
  std::int64_t episode = 0;
  if (r.episodeNumber > 0) {
    episode = r.episodeNumber;
  } else if (r.episodeNumbering && r.playlistIndex > 0) {
    episode = r.playlistIndex;
  }
  if (r.seasonNumber > 0) {
    appendLiteralMetadataField(args, "season_number", std::to_string(r.seasonNumber));
    appendLiteralMetadataField(args, "meta_season_number", std::to_string(r.seasonNumber));
  }
  if (episode > 0) {
    appendLiteralMetadataField(args, "episode_number", std::to_string(episode));
    appendLiteralMetadataField(args, "meta_episode_number", std::to_string(episode));
  }
  if (r.episodeNumbering && episode > 0) {
    if (std::string prefix = episodeFilePrefix(r); !prefix.empty()) {
      appendLiteralMetadataField(args, "episode_id", prefix);
      appendLiteralMetadataField(args, "meta_episode_id", prefix);
    }
  }
}

std::pair<std::string, std::string> configureORFMultiVideoDownload(ArgList& args, std::string_view outputTemplate,
                                                                   const DownloadRequest& r) {
  if (!isORFONVideoURL(r.url)) return {std::string(outputTemplate), std::string()};
  std::string entries = "%(playlist_index&{} - |)s" + std::string(outputTemplate);
  // The joined file is named from the playlist, whose entries carry the
  // tool's own fields: its first part's height.
  std::string part = replaceAll(outputTemplate, "%(" + std::string(kLabelHeightField), "%(height");
  part = "pl_video:" + replaceAll(part, "%(height", "%(entries.0.height");
  args.insert(args.end(), {"--concat-playlist", "multi_video"});
  return {std::move(entries), std::move(part)};
}

namespace {

// The tool's field of the label height: the chosen rendition's height,
// replaced by the common height whose band holds it. The bands do not
// overlap, so the replacements never meet a value twice.
void appendLabelHeightMetadataArgs(ArgList& args) {
  const std::string field(kLabelHeightField);
  args.insert(args.end(), {"--parse-metadata", "video:%(height)s:^(?P<" + field + ">\\d*)$"});
  for (const auto& common : commonVideoHeightBands()) {
    args.insert(args.end(), {"--replace-in-metadata", "video:" + field,
                             "^(?:" + decimalRangePattern(common.band.floor, common.band.ceiling) + ")$",
                             std::to_string(common.height)});
  }
}

// A name too long for the folders is written literally, shortened the way
// the filename preview shortens it; every other template stays as it is.
std::string fitOutputTemplateToNameLimit(const std::string& outputTemplate, const DownloadRequest& request,
                                         bool hasPayload, const mediaProbePayload& payload, std::size_t nameMax,
                                         std::size_t targetNameMax, std::size_t formatIdBytes, bool compat,
                                         std::string_view quality) {
  const std::size_t suffix = channelAppendSuffix(request).size();
  const std::size_t budget =
      std::max<std::size_t>(jobBaseNameBudget(nameMax, targetNameMax, formatIdBytes, requestedOutputExtension(request)),
                            suffix + 16) -
      suffix;
  std::string base;
  if (auto literal = literalTemplateBase(outputTemplate)) {
    base = std::move(*literal);
  } else {
    base = sanitizeAutomaticFilenameSegment(renderExpectedOutputBase(hasPayload, quality, request, payload),
                                            "Unbenannt", compat);
  }
  if (base.size() <= budget) return outputTemplate;
  return escapeTemplatePercent(fitFileBaseName(base, budget)) + ".%(ext)s";
}

}  // namespace

std::size_t jobFormatIdBytes(const DownloadRequest& request, const mediaProbePayload& payload) {
  std::size_t longest = request.formatIdBytes > 0 ? static_cast<std::size_t>(request.formatIdBytes) : 0;
  for (const auto& f : payload.formats) longest = std::max(longest, f.format_id.size());
  return longest;
}

jobOutputNames buildJobOutputTemplate(const DownloadRequest& r, bool hasPayload, const mediaProbePayload& payload,
                                      std::size_t nameMax, std::size_t formatIdBytes, std::size_t targetNameMax) {
  const downloadFilenameOptions options = resolveDownloadFilenameOptions(r);
  const bool compat = options.compatibilityFilter;
  const std::string quality = selectedOutputQuality(r.mode, r.videoQuality, r.audioQuality);
  jobOutputNames out;
  std::string& outputTemplate = out.outputTemplate;
  outputTemplate = buildDownloadOutputTemplate(hasPayload, options, quality, r, payload);
  if (isAudioDownloadMode(r.mode) && hasPayload) {
    out.audio = jobAudioDownloadMetadata(options.artist, options.quality, quality, compat, r, payload);
    out.hasAudioMetadata = true;
    if (!out.audio.baseName.empty()) {
      outputTemplate = options.customPattern ? buildCustomAudioOutputTemplate(out.audio, options, quality, r, payload)
                                             : escapeTemplatePercent(out.audio.baseName) + ".%(ext)s";
    }
  }
  outputTemplate = applyEpisodeOutputPrefix(outputTemplate, r);
  outputTemplate = applyPlaylistOrderOutputPrefix(outputTemplate, r);
  outputTemplate = fitOutputTemplateToNameLimit(outputTemplate, r, hasPayload, payload, nameMax, targetNameMax,
                                                formatIdBytes, compat, quality);
  outputTemplate = channelAppendOutputPattern(outputTemplate, r);
  return out;
}

downloadArgsPlan buildDownloadArgs(const downloadArgsInput& in) {
  const DownloadRequest& r = in.request;
  const downloadFilenameOptions options = resolveDownloadFilenameOptions(r);
  const bool compat = options.compatibilityFilter;
  const bool audio = isAudioDownloadMode(r.mode);
  const std::string quality = selectedOutputQuality(r.mode, r.videoQuality, r.audioQuality);
  std::string format = lowerTrimmed(audio ? r.audioFormat : r.videoFormat);
  if (audio && format.empty()) format = "mp3";

  downloadArgsPlan plan;
  ArgList& args = plan.args;
  args = fixedDownloadOptions();
  // A stream of which a part stays unavailable after the retries is a
  // failed download: the tool would otherwise join what it got and end as
  // if nothing were missing.
  args.emplace_back("--abort-on-unavailable-fragments");
  args.insert(args.end(), in.jsRuntimeArgs.begin(), in.jsRuntimeArgs.end());
  args.insert(args.end(), {"--ffmpeg-location", folderOf(in.ffmpegPath)});
  if (r.conflictRule == ConflictRule::skip || r.channelAppend) args.emplace_back("--no-overwrites");

  jobOutputNames names =
      buildJobOutputTemplate(r, in.hasPayload, in.payload, in.nameMax,
                             std::max(in.formatIdBytes, jobFormatIdBytes(r, in.payload)), in.targetNameMax);
  plan.audio = std::move(names.audio);
  plan.hasAudioMetadata = names.hasAudioMetadata;
  std::tie(plan.outputTemplate, plan.partTemplate) = configureORFMultiVideoDownload(args, names.outputTemplate, r);
  const bool multiPart = !plan.partTemplate.empty();

  // Every job finishes its files in the staging folder and publishes them
  // into the target folder itself, never replacing a file there: run with
  // the target as its home, the tool would rewrite an existing file of that
  // name in place (it still embeds metadata and thumbnails into a file it
  // reports as already downloaded).
  appendDownloadOutputArgs(args, in.stagingDir, in.stagingDir, plan.outputTemplate);
  if (multiPart) {
    args.insert(args.end(), {"-o", plan.partTemplate});
  } else {
    args.insert(args.end(), {"--write-info-json", "-o", "infojson:" + std::string(kSourceInfoTemplate)});
  }

  const std::string artistRule =
      compat ? "%(artist,creator|)s:%(meta_artist)s" : "%(artist,uploader,channel|)s:%(meta_artist)s";
  const std::string albumRule = "%(album,playlist_title,playlist|)s:%(meta_album)s";
  const std::string album = downloadPlaylistMetadataTitle(in.hasPayload, compat, r, in.payload);
  const std::string outputExtension = audio ? format : (format.empty() ? std::string("mp4") : format);
  const std::string libraryComment =
      encodeEmbeddedLibraryComment(libraryMetadataForDownload(in.hasPayload, r, in.payload));

  if (audio) {
    appendAudioConversionArgs(args, format, r.audioQuality);
    // The codec of the chosen format, printed before the transfer: a source
    // that declares no audio at all is refused before it is downloaded.
    args.insert(args.end(), {"--print", "video:" + std::string(kSelectedAudioMarker) + "%(acodec)s", "--no-simulate",
                             "--no-quiet"});
    args.insert(args.end(), {"--embed-metadata", "--parse-metadata", artistRule, "--parse-metadata", albumRule});
    appendPlaylistAlbumMetadataArgs(args, album);
    appendPlaylistOrderMetadataArgs(args, r);
    appendEpisodeMetadataArgs(args, r);
    if (plan.hasAudioMetadata) {
      if (!plan.audio.title.empty()) appendLiteralPair(args, "title", plan.audio.title);
      if (!plan.audio.artist.empty()) appendLiteralPair(args, "artist", plan.audio.artist);
    }
    if (format == "m4a" || format == "mp3" || format == "ogg" || format == "flac" || format == "opus") {
      args.emplace_back("--embed-thumbnail");
    }
    appendMOVMetadataCompatibilityArgs(args, format, libraryComment);
    if (format == "mp3") {
      args.insert(args.end(), {"--postprocessor-args", "ExtractAudio+ffmpeg_o:-id3v2_version 3", "--postprocessor-args",
                               "Metadata+ffmpeg_o:-id3v2_version 3"});
    }
  } else {
    const videoSelection selection = videoDownloadSelection(r.videoQuality, format);
    args.insert(args.end(), {"-f", selection.selector, "--print", "video:KAVRIN_SELECTED_VIDEO|%(height)s|%(fps)s",
                             "--no-simulate", "--no-quiet"});
    if (plan.outputTemplate.find("%(" + std::string(kLabelHeightField)) != std::string::npos) {
      appendLabelHeightMetadataArgs(args);
    }
    // On the MP4 path the plug-in writes the tags and the cover in its own
    // rewrite of the file (with these steps' arguments below), so yt-dlp's
    // steps would only rewrite it twice more.
    const bool pluginEmbeds = !in.compatibilityArgs.empty();
    if (!pluginEmbeds) args.emplace_back("--embed-metadata");
    args.insert(args.end(), {"--parse-metadata", artistRule, "--parse-metadata", albumRule});
    appendPlaylistAlbumMetadataArgs(args, album);
    appendPlaylistOrderMetadataArgs(args, r);
    appendEpisodeMetadataArgs(args, r);
    if (compat) {
      const downloadFilenameValues video = buildVideoDownloadMetadata(in.hasPayload, r, in.payload);
      if (!video.title.empty()) appendLiteralPair(args, "title", video.title);
      if (!video.artist.empty()) appendLiteralPair(args, "artist", video.artist);
    } else if (in.hasPayload && !trimView(in.payload.title).empty()) {
      // The title and artist that name the file (the row's) tag it too,
      // rather than what the tool calls the source when it fetches it.
      const downloadFilenameValues video = resolveOutputFilenameValues(true, r, in.payload);
      appendLiteralPair(args, "title", video.title);
      if (!video.artist.empty()) appendLiteralPair(args, "artist", video.artist);
    }
    if (!pluginEmbeds && (format.empty() || format == "mkv" || format == "mp4")) args.emplace_back("--embed-thumbnail");
    args.insert(args.end(), selection.extra.begin(), selection.extra.end());
    appendMOVMetadataCompatibilityArgs(args, format, libraryComment);
  }

  appendLibraryMetadataArgs(args, in.hasPayload, outputExtension, r, in.payload);
  args.insert(args.end(), in.compatibilityArgs.begin(), in.compatibilityArgs.end());
  if (!in.sourceInfoFile.empty() && !multiPart) {
    args.insert(args.end(), {"--load-info-json", in.sourceInfoFile});
  } else {
    args.push_back(r.url);
  }
  return plan;
}

}  // namespace kavrin
