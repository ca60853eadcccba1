#include "download/filename_preview.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <type_traits>

#include "text/unicode_text.h"
#include "media/quality_labels.h"
#include "media/audio_metadata.h"
#include "download/audio_label.h"
#include "download/download_args.h"
#include "download/download_job_dirs.h"
#include "download/file_prefixes.h"
#include "download/request_payload.h"
#include "download/name_limit.h"
#include "download/output_pattern.h"
#include "download/output_names.h"
#include "media/requested_quality.h"
#include "text/name_cleaners.h"
#include "text/ascii_text.h"

namespace kavrin {

namespace {

bool isBlank(std::string_view text) { return trimSpace(text).empty(); }

bool isBestQuality(std::string_view quality) {
  const std::string q = asciiLower(trimSpace(quality));
  return q.empty() || q == "best";
}

using Preview = FilenamePreviewRequest;
using Request = DownloadRequest;

// A preview field and the download request's field it is named from.
template <typename M>
struct Carried {
  M Preview::* from;
  M Request::* to;
};

// Every field of the page's preview request, once: those a download
// request carries, and the preview's own (what the source offers, the
// target folder). The check below refuses a wire field in neither list, so
// a new one cannot be forgotten in the copy.
constexpr auto kCarriedFields = std::tuple{
    Carried{&Preview::mode, &Request::mode},
    Carried{&Preview::videoQuality, &Request::videoQuality},
    Carried{&Preview::videoFormat, &Request::videoFormat},
    Carried{&Preview::audioQuality, &Request::audioQuality},
    Carried{&Preview::audioFormat, &Request::audioFormat},
    Carried{&Preview::pattern, &Request::pattern},
    Carried{&Preview::title, &Request::title},
    Carried{&Preview::artist, &Request::artist},
    Carried{&Preview::audioFilenameTitle, &Request::resolvedAudioTitle},
    Carried{&Preview::audioFilenameArtist, &Request::resolvedAudioArtist},
    Carried{&Preview::playlistTitle, &Request::playlistTitle},
    Carried{&Preview::source, &Request::source},
    Carried{&Preview::uploadDate, &Request::uploadDate},
    Carried{&Preview::playlistOrderNumbering, &Request::playlistOrderNumbering},
    Carried{&Preview::playlistIndex, &Request::playlistIndex},
    Carried{&Preview::playlistCount, &Request::playlistCount},
    Carried{&Preview::episodeNumbering, &Request::episodeNumbering},
    Carried{&Preview::seasonNumber, &Request::seasonNumber},
    Carried{&Preview::episodeNumber, &Request::episodeNumber},
    Carried{&Preview::filenameArtist, &Request::filenameArtist},
    Carried{&Preview::filenameQuality, &Request::filenameQuality},
    Carried{&Preview::filenameCompatibilityFilter, &Request::filenameCompatibilityFilter},
    Carried{&Preview::filenameCustomPattern, &Request::filenameCustomPattern},
    Carried{&Preview::formatIdBytes, &Request::formatIdBytes},
};
constexpr auto kPreviewOwnFields = std::tuple{&Preview::bestVideo, &Preview::bestAudio, &Preview::videoQualities,
                                              &Preview::representative, &Preview::targetDir};

template <typename A, typename B>
constexpr bool sameMember(A Preview::* a, B Preview::* b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}

template <typename M>
constexpr bool listedOnce(M Preview::* member) {
  int found = 0;
  std::apply([&](const auto&... f) { ((found += sameMember(f.from, member) ? 1 : 0), ...); }, kCarriedFields);
  std::apply([&](const auto&... own) { ((found += sameMember(own, member) ? 1 : 0), ...); }, kPreviewOwnFields);
  return found == 1;
}

static_assert(std::apply([](const auto&... f) { return (listedOnce(f.member) && ...); },
                         WireRecord<FilenamePreviewRequest>::fields),
              "every field of the preview request is carried into the download request or named as the preview's own");

DownloadRequest previewDownloadRequest(const FilenamePreviewRequest& p) {
  DownloadRequest r;
  std::apply([&](const auto&... f) { ((r.*(f.to) = p.*(f.from)), ...); }, kCarriedFields);
  // The page's jobs carry the analysis's values, as this request does.
  r.analysisValidated = true;
  r.filenameOptionsEnabled = true;
  return r;
}

// The label heights of the offered qualities ("best" and labels without a
// height left out).
std::vector<std::int64_t> offeredLabelHeights(const std::vector<std::string>& qualities) {
  std::vector<std::int64_t> out;
  for (const auto& label : qualities) {
    if (const int height = parseRequestedMaxHeight(label); height > 0)
      out.push_back(normalizeCommonVideoHeight(height));
  }
  return out;
}

}  // namespace

std::int64_t previewedVideoHeight(std::string_view quality, const std::vector<std::int64_t>& offered,
                                  std::int64_t best) {
  const int requested = parseRequestedMaxHeight(quality);
  const std::int64_t top = offered.empty() ? best : *std::max_element(offered.begin(), offered.end());
  // "best" and a label without a height take the best there is.
  if (requested <= 0) return top > 0 ? top : 0;
  // The format choice asks for the requested label's band first, then for
  // anything up to the band's ceiling, best first: either way the highest
  // rendition within that ceiling.
  const std::int64_t ceiling =
      std::max<std::int64_t>(videoLabelHeightBand(normalizeCommonVideoHeight(requested)).ceiling, requested);
  if (offered.empty()) {
    // Only the best is known: it is the one taken when it is within the
    // cap; below a higher best the ladder decides, which is not known.
    return top > 0 && top <= ceiling ? top : 0;
  }
  std::int64_t taken = 0;
  for (const std::int64_t height : offered) {
    if (height <= ceiling) taken = std::max(taken, height);
  }
  return taken;
}

FilenamePreviewResult buildDownloadFilenamePreview(const FilenamePreviewRequest& p) {
  FilenamePreviewResult result;
  result.representative = p.representative;
  const DownloadRequest asSent = previewDownloadRequest(p);
  if (auto valid = validateOutputPattern(asSent.pattern); !valid) {
    result.message = valid.error().message();
    return result;
  }

  const downloadFilenameOptions options = resolveDownloadFilenameOptions(asSent);
  const bool audio = isAudioDownloadMode(asSent.mode);
  std::string quality = selectedOutputQuality(asSent.mode, asSent.videoQuality, asSent.audioQuality);
  bool exact = !p.representative;
  bool heightUnknown = false;  // only matters where the name shows the height

  // The preview names the quality the download will really get where the
  // source's best is known; where it is not, the name is only an example.
  if (audio) {
    // A lossless target's name holds no rate at all.
    if (options.customPattern && isBestQuality(quality) && !isLosslessAudioTarget(asSent)) {
      exact = false;
      if (!isBestQuality(p.bestAudio)) quality = p.bestAudio;
    }
  } else {
    // The height the format choice will take on this source ("best" and a
    // label without a height such as "4K" take the best there is). Where
    // the source's ladder does not tell, the name leaves the height out and
    // is only an example.
    const int best = parseRequestedMaxHeight(p.bestVideo);
    const std::int64_t height =
        previewedVideoHeight(isBestQuality(quality) ? std::string_view() : std::string_view(quality),
                             offeredLabelHeights(p.videoQualities), best > 0 ? normalizeCommonVideoHeight(best) : 0);
    if (height > 0) {
      quality = videoQualityLabel(height, 0);
    } else {
      quality = std::string(kBestQuality);
      heightUnknown = true;
    }
  }

  // The job's own template, from the payload and the normalised request the
  // job would make of the same values; only what the tool fills in (the
  // quality it picks, the source, the date, the extension) is put in here.
  const mediaProbePayload payload = *downloadPreparationPayload(asSent);
  const DownloadRequest request = normalizeDownloadRequestFilenameFields(options, asSent);
  const std::string outputTemplate =
      buildJobOutputTemplate(request, true, payload, folderNameMax(stagingParent().string()),
                             jobFormatIdBytes(request, payload),
                             trimView(p.targetDir).empty() ? kDefaultFileNameMax : folderNameMax(p.targetDir))
          .outputTemplate;
  if (!audio && options.artist && isBlank(resolveOutputFilenameValues(true, request, payload).artist)) exact = false;
  if (heightUnknown && outputTemplate.find("%(" + std::string(kLabelHeightField)) != std::string::npos) exact = false;

  downloadFilenameValues values = resolveOutputFilenameValues(true, request, payload);
  if (options.compatibilityFilter) {
    values.title = sanitizeAutomaticFilenameSegment(values.title, "Unbenannt", true);
    values.artist = sanitizeAutomaticFilenameSegment(values.artist, "", true);
    values.playlistTitle = sanitizeAutomaticFilenameSegment(values.playlistTitle, "", true);
  }
  const std::string extension = requestedOutputExtension(request);
  const std::string label = normalizeRequestedOutputQuality(request.mode, quality);
  const int labelHeight = audio ? 0 : parseRequestedMaxHeight(label);
  const std::string height = labelHeight > 0 ? std::to_string(labelHeight) : std::string();
  const std::string kbps = audio && label.ends_with('K') ? label.substr(0, label.size() - 1) : std::string();
  const std::string source = cleanEmbeddedMetadataValue(p.source);
  const std::string date = formatFilenameUploadDate(p.uploadDate);
  const std::string index = p.playlistIndex > 0 ? std::to_string(p.playlistIndex) : std::string();
  const std::string title = cleanFilenameSegment(values.title);
  const std::string artist = cleanFilenameSegment(values.artist);
  const std::string playlist = cleanFilenameSegment(values.playlistTitle);
  const std::string rendered = renderOutputTemplate(outputTemplate, [&](std::string_view field) -> std::string {
    if (field == kLabelHeightField || field == "height") return height;
    if (field == "abr") return kbps;
    if (field == "ext") return extension;
    if (field == "webpage_url_domain") return source;
    if (field == "upload_date") return date;
    if (field == "title" || field == "fulltitle") return title;
    if (field == "artist" || field == "creator") return artist;
    if (field == "playlist_title" || field == "playlist") return playlist;
    if (field == "playlist_index") return index;
    return {};
  });
  std::string name =
      rendered.ends_with("." + extension) ? rendered.substr(0, rendered.size() - extension.size() - 1) : rendered;
  // The name exactly as the tool writes it from the same template.
  if (trimView(name).empty()) name = "Unbenannt";

  // A value the preview lacks (a date, a source, an index) is left out of
  // the download's name just as it is here; the name is still marked as one
  // that may change once the item is known better.
  if (options.customPattern) {
    const std::string pattern = trimSpace(request.pattern);
    const bool missingDate = pattern.find("{date}") != std::string::npos && isBlank(p.uploadDate);
    const bool missingSource = pattern.find("{source}") != std::string::npos && isBlank(p.source);
    const bool missingIndex = pattern.find("{index}") != std::string::npos && p.playlistIndex <= 0;
    const bool leftover = name.find_first_of("{}") != std::string::npos;
    if (missingDate || missingSource || missingIndex || leftover) exact = false;
  }

  // A fixed audio label in the name is the requested one only where the
  // sound is encoded; a kept stream names its own rate, known once the file
  // is there (the job decides the same way). The preview shows the
  // requested label and says so.
  if (audio && audioLabelFollowsFile(request) && request.pattern.find("{quality}") != std::string::npos) {
    result.labelFromFile = true;
    exact = false;
  }

  result.success = true;
  result.filename = name + "." + requestedOutputExtension(request);
  result.exact = exact;
  return result;
}

FilenamePreviewResult PreviewDownloadFilename(const FilenamePreviewRequest& request) {
  return buildDownloadFilenamePreview(request);
}

}  // namespace kavrin
