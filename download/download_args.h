#pragma once

// The one yt-dlp argument list of a download job, in its fixed order: the
// option block with the progress template, the tool locations, the
// overwrite rule, the output arguments (with the broadcaster multi-part
// form), the mode's format and post-processing arguments, the metadata and
// library tags, the MP4 compatibility arguments and the link, always last.
// Every argument is its own element; nothing is quoted for a shell.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/analysis_payload.h"
#include "media/audio_metadata.h"
#include "media/request_records.h"

namespace kavrin {

inline constexpr std::string_view kProgressTemplate =
    "download:KAVRIN_PROGRESS|%(info.id)s|%(info.format_id)s|%(info.vcodec)s|%(info.acodec)s|"
    "%(info.playlist_autonumber)s|%(info.n_entries)s|%(info.playlist_index)s|%(info.playlist_count)s|"
    "%(progress.status)s|%(progress.downloaded_bytes)s|%(progress.total_bytes)s|"
    "%(progress.total_bytes_estimate)s|%(progress.fragment_index)s|%(progress.fragment_count)s|"
    "%(progress.speed)s|%(progress.eta)s|%(info.requested_formats.:.format_id)j";

// The 26 options every run starts with.
const std::vector<std::string>& fixedDownloadOptions();

using ArgList = std::vector<std::string>;

void appendAudioConversionArgs(ArgList& args, std::string_view audioFormat, std::string_view audioQuality);

struct videoSelection {
  std::string selector;
  ArgList extra;
};
videoSelection videoDownloadSelection(std::string_view videoQuality, std::string_view videoFormat);
std::string buildVideoFormatSelector(std::string_view videoQuality, std::string_view videoFormat);
void appendVideoFormatPostprocessingArgs(ArgList& args, std::string_view videoFormat);

// MP4 and M4A outputs carry their tags in the classic iTunes form (title,
// artist, album, comment, date), the one Linux players and tag readers read
// and the one that holds a cover. ffmpeg writes MP4 tags either in that form
// or as free-form keys, never both, and the classic form has no room for the
// program's own tags: so the metadata step and the cover step both write the
// library record as the comment, which the library reads back. An empty
// comment adds nothing.
void appendMOVMetadataCompatibilityArgs(ArgList& args, std::string_view format, std::string_view libraryComment);

void appendPlaylistAlbumMetadataArgs(ArgList& args, std::string_view albumTitle);
std::string playlistOrderTrackMetadataValue(const DownloadRequest& request);
void appendPlaylistOrderMetadataArgs(ArgList& args, const DownloadRequest& request);
void appendEpisodeMetadataArgs(ArgList& args, const DownloadRequest& request);

// For a broadcaster multi-part link: the entries' template and
// "--concat-playlist multi_video"; answers (template, part template), the
// part template empty when the link is no such link.
std::pair<std::string, std::string> configureORFMultiVideoDownload(ArgList& args, std::string_view outputTemplate,
                                                                   const DownloadRequest& request);

// A regular expression (the tool's Python syntax, without anchors) that
// matches the decimal numbers from `lo` to `hi` written without leading
// zeros, and no other text: 330 to 390 gives "3[3-8]\d|390".
std::string decimalRangePattern(std::int64_t lo, std::int64_t hi);

// What the list is built from. The request has its name fields normalised
// and its library metadata made effective, as the job does before.
struct downloadArgsInput {
  DownloadRequest request;
  bool hasPayload = false;
  mediaProbePayload payload;
  std::string targetDir;  // where the job publishes; the tool itself only writes into stagingDir
  std::string stagingDir;
  std::string ffmpegPath;
  ArgList jsRuntimeArgs;
  ArgList compatibilityArgs;  // the MP4 compatibility arguments of the job
  std::size_t nameMax = 255;        // the longest file name the staging folder takes
  std::size_t targetNameMax = 255;  // the longest file name the target folder takes
  std::size_t formatIdBytes = 0;  // the longest format id the tool may write, 0 when not known
  // The source's description an earlier run left in the staging folder
  // beside its complete media: the tool reads the source from it instead of
  // the link, so it finishes what it has without asking the source.
  std::string sourceInfoFile;
};

// What the tool writes into the staging folder about the source it
// downloads (name without the tool's ".info.json"), for a later run that
// finishes the media without the source. Not for a broadcaster multi-part
// job, whose parts are several items.
inline constexpr std::string_view kSourceInfoTemplate = ".kavrin-source";
inline constexpr std::string_view kSourceInfoName = ".kavrin-source.info.json";

struct downloadArgsPlan {
  ArgList args;
  std::string outputTemplate;
  std::string partTemplate;         // non-empty for a broadcaster multi-part job
  audioDownloadMetadata audio;      // of an audio job with a payload
  bool hasAudioMetadata = false;
};

downloadArgsPlan buildDownloadArgs(const downloadArgsInput& input);

// The output template of a job (with the channel-append suffix, before the
// broadcaster multi-part form) and, for an audio job with a payload, the
// title, artist and base name it is named and tagged with; made from the
// request as the job holds it (name fields normalised) and the payload the
// job was given. The filename preview names a file from the same template.
struct jobOutputNames {
  std::string outputTemplate;
  audioDownloadMetadata audio;
  bool hasAudioMetadata = false;
};
// `nameMax` is the staging folder's name limit, `targetNameMax` the target
// folder's.
jobOutputNames buildJobOutputTemplate(const DownloadRequest& request, bool hasPayload, const mediaProbePayload& payload,
                                      std::size_t nameMax, std::size_t formatIdBytes, std::size_t targetNameMax);

// The longest format id a job's tool may write into a file name: what the
// request carries from the analysis, or what the job's payload lists.
std::size_t jobFormatIdBytes(const DownloadRequest& request, const mediaProbePayload& payload);

}  // namespace kavrin
