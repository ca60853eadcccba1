#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/wire_record.h"
#include "media/source_provider.h"

namespace kavrin {

// The code of a classified failure: what the page and the queue decide by.
// Its words cross the bridge and the saved queue unchanged.
enum class SourceErrorCode {
  unknownSource,
  youTubeBotCheck,
  drmProtected,
  geoBlocked,
  contentRemoved,
  ageRestricted,
  contentPrivate,
  youTubeChannelNoVideos,
  collectionIncomplete,
  componentUnavailable,
  quickTimeMP4Failed,
  // What a download learns of the source itself: a stream of which a part
  // was unavailable, a source that has only audio (a video job) or only
  // video (an audio job). No retry changes either.
  streamIncomplete,
  sourceAudioOnly,
  sourceWithoutAudio,
  qualityUnavailable,
  // Failures that answer the same on every try, each in the user's words:
  // nothing at the address (HTTP 404 or 410), a certificate the system does
  // not trust, a page or manifest without media, a source that sent an
  // empty file.
  sourceNotFound,
  certificateUntrusted,
  noMediaFound,
  downloadEmpty,
  // The way to the source, each cause with what the user can do: a host
  // name that does not resolve, a port where nothing listens, a server
  // that refuses the content (HTTP 403), https to a server that does not
  // speak it there. None passes by itself, so none is retried alone.
  hostNotFound,
  connectionRefused,
  accessForbidden,
  tlsNotSpoken,
  // Causes that usually pass by themselves: the server's own failure (HTTP
  // 5xx) and a connection dropped in the middle. The queue retries them on
  // its own, and their texts say so.
  serverError,
  connectionLost,
  // Failures of the disk, not of the source (download/storage_failures.h).
  targetFolderMissing,
  targetFolderReadOnly,
  targetFolderFull,
  fileNameTooLong,
  stagingFolderFull,
  saveFailed,
  targetNameTaken,
};

template <>
struct WireChoice<SourceErrorCode> {
  static constexpr std::string_view name = "SourceErrorCode";
  static constexpr std::string_view about = "What kind of failure a source error is; the page decides by it.";
  static constexpr WireWord<SourceErrorCode> words[] = {
      {SourceErrorCode::youTubeBotCheck, "YOUTUBE_BOT_CHECK"},
      {SourceErrorCode::drmProtected, "DRM_PROTECTED"},
      {SourceErrorCode::geoBlocked, "GEO_BLOCKED"},
      {SourceErrorCode::contentRemoved, "CONTENT_REMOVED"},
      {SourceErrorCode::contentPrivate, "CONTENT_PRIVATE"},
      {SourceErrorCode::ageRestricted, "AGE_RESTRICTED"},
      {SourceErrorCode::collectionIncomplete, "COLLECTION_INCOMPLETE"},
      {SourceErrorCode::youTubeChannelNoVideos, "YOUTUBE_CHANNEL_NO_VIDEOS"},
      {SourceErrorCode::componentUnavailable, "COMPONENT_UNAVAILABLE"},
      {SourceErrorCode::quickTimeMP4Failed, "QUICKTIME_MP4_FAILED"},
      {SourceErrorCode::targetFolderMissing, "TARGET_FOLDER_MISSING"},
      {SourceErrorCode::targetFolderReadOnly, "TARGET_FOLDER_READ_ONLY"},
      {SourceErrorCode::targetFolderFull, "TARGET_FOLDER_FULL"},
      {SourceErrorCode::fileNameTooLong, "FILE_NAME_TOO_LONG"},
      {SourceErrorCode::stagingFolderFull, "STAGING_FOLDER_FULL"},
      {SourceErrorCode::saveFailed, "SAVE_FAILED"},
      {SourceErrorCode::targetNameTaken, "TARGET_NAME_TAKEN"},
      {SourceErrorCode::unknownSource, "UNKNOWN_SOURCE_ERROR"},
      {SourceErrorCode::streamIncomplete, "STREAM_INCOMPLETE"},
      {SourceErrorCode::sourceAudioOnly, "SOURCE_AUDIO_ONLY"},
      {SourceErrorCode::sourceWithoutAudio, "SOURCE_WITHOUT_AUDIO"},
      {SourceErrorCode::qualityUnavailable, "QUALITY_UNAVAILABLE"},
      {SourceErrorCode::sourceNotFound, "SOURCE_NOT_FOUND"},
      {SourceErrorCode::certificateUntrusted, "CERTIFICATE_UNTRUSTED"},
      {SourceErrorCode::noMediaFound, "NO_MEDIA_FOUND"},
      {SourceErrorCode::downloadEmpty, "DOWNLOAD_EMPTY"},
      {SourceErrorCode::hostNotFound, "HOST_NOT_FOUND"},
      {SourceErrorCode::connectionRefused, "CONNECTION_REFUSED"},
      {SourceErrorCode::accessForbidden, "ACCESS_FORBIDDEN"},
      {SourceErrorCode::tlsNotSpoken, "TLS_NOT_SPOKEN"},
      {SourceErrorCode::serverError, "SERVER_ERROR"},
      {SourceErrorCode::connectionLost, "CONNECTION_LOST"},
  };
};

inline constexpr SourceErrorCode kErrComponentUnavailable = SourceErrorCode::componentUnavailable;
inline constexpr SourceErrorCode kErrYouTubeBotCheck = SourceErrorCode::youTubeBotCheck;
inline constexpr SourceErrorCode kErrDRMProtected = SourceErrorCode::drmProtected;
inline constexpr SourceErrorCode kErrGeoBlocked = SourceErrorCode::geoBlocked;
inline constexpr SourceErrorCode kErrContentRemoved = SourceErrorCode::contentRemoved;
inline constexpr SourceErrorCode kErrAgeRestricted = SourceErrorCode::ageRestricted;
inline constexpr SourceErrorCode kErrContentPrivate = SourceErrorCode::contentPrivate;
inline constexpr SourceErrorCode kErrYouTubeChannelNoVideos = SourceErrorCode::youTubeChannelNoVideos;
inline constexpr SourceErrorCode kErrCollectionIncomplete = SourceErrorCode::collectionIncomplete;
inline constexpr SourceErrorCode kErrUnknownSource = SourceErrorCode::unknownSource;
inline constexpr SourceErrorCode kErrQuickTimeMP4Failed = SourceErrorCode::quickTimeMP4Failed;
inline constexpr SourceErrorCode kErrStreamIncomplete = SourceErrorCode::streamIncomplete;
inline constexpr SourceErrorCode kErrSourceAudioOnly = SourceErrorCode::sourceAudioOnly;
inline constexpr SourceErrorCode kErrSourceWithoutAudio = SourceErrorCode::sourceWithoutAudio;
inline constexpr SourceErrorCode kErrSourceNotFound = SourceErrorCode::sourceNotFound;
inline constexpr SourceErrorCode kErrCertificateUntrusted = SourceErrorCode::certificateUntrusted;
inline constexpr SourceErrorCode kErrNoMediaFound = SourceErrorCode::noMediaFound;
inline constexpr SourceErrorCode kErrDownloadEmpty = SourceErrorCode::downloadEmpty;
inline constexpr SourceErrorCode kErrHostNotFound = SourceErrorCode::hostNotFound;
inline constexpr SourceErrorCode kErrConnectionRefused = SourceErrorCode::connectionRefused;
inline constexpr SourceErrorCode kErrAccessForbidden = SourceErrorCode::accessForbidden;
inline constexpr SourceErrorCode kErrTLSNotSpoken = SourceErrorCode::tlsNotSpoken;
inline constexpr SourceErrorCode kErrServerError = SourceErrorCode::serverError;
inline constexpr SourceErrorCode kErrConnectionLost = SourceErrorCode::connectionLost;
// A video quality the source offers no format for within its cap (with its
// sound): the message names the qualities the source does offer; the same
// request fails the same way every time.
inline constexpr SourceErrorCode kErrQualityUnavailable = SourceErrorCode::qualityUnavailable;

// Why a link is refused before anything is downloaded or analysed: a live
// stream, or no valid address of a video. The page shows its own words for
// each (the message beside it stays as it is).
enum class LinkRefusal { none, live, invalid };
template <>
struct WireChoice<LinkRefusal> {
  static constexpr std::string_view name = "LinkRefusal";
  static constexpr std::string_view about =
      "Why a link is refused before anything is fetched: a live stream, or no valid address; empty for none.";
  static constexpr WireWord<LinkRefusal> words[] = {
      {LinkRefusal::none, ""},
      {LinkRefusal::live, "live"},
      {LinkRefusal::invalid, "invalid"},
  };
};

// The code's word ("GEO_BLOCKED"), for logs and reports.
inline std::string_view sourceErrorCodeWord(SourceErrorCode code) { return wireWord(code); }

// One classified failure of a link, as the page, the download result, the
// progress events and the saved queue carry it. Made whole by the functions
// below and not changed afterwards.
struct SourceErrorInfo {
  SourceErrorCode Code;
  SourceProvider Source;
  std::string Title;
  std::string Message;
  std::string TechnicalDetails;  // left out of the JSON when empty
  bool Retryable = false;
  bool AutoRetryable = false;

  bool operator==(const SourceErrorInfo&) const = default;
};

// JSON form: code, source, title, message, technicalDetails (when not
// empty), retryable, autoRetryable, in this order. Read back (saved queue)
// it needs a code; one this program does not know (a newer version wrote
// it) reads as UNKNOWN_SOURCE_ERROR, missing texts stay empty, missing
// flags false.
template <>
struct WireRecord<SourceErrorInfo> {
  static constexpr std::string_view name = "SourceErrorInfo";
  static constexpr std::string_view about = "A classified source failure.";
  static constexpr WireErrors errors{"Ungültiger Quellenfehler"};
  static constexpr auto fields = std::tuple{
      wire::requiredKnownWordOrZero("code", &SourceErrorInfo::Code),
      wire::field("source", &SourceErrorInfo::Source),
      wire::field("title", &SourceErrorInfo::Title),
      wire::field("message", &SourceErrorInfo::Message),
      wire::omitEmpty("technicalDetails", &SourceErrorInfo::TechnicalDetails),
      wire::field("retryable", &SourceErrorInfo::Retryable),
      wire::field("autoRetryable", &SourceErrorInfo::AutoRetryable),
  };
};
inline void to_json(Json& out, const SourceErrorInfo& info) { out = recordToJson(info); }

// Marker line between the head and the tail of cut technical details.
inline constexpr std::string_view kTechnicalDetailsCutMarker = "\n[Technische Details in der Mitte gekürzt]\n";
inline constexpr std::size_t kTechnicalDetailsLimit = 8192;
inline constexpr std::size_t kTechnicalDetailsPiece = 4074;

// Trimmed; a text over 8192 bytes keeps its first and last 4074 bytes
// (cut on UTF-8 character boundaries, white space at the cut removed)
// around the marker line.
std::string limitSourceErrorTechnicalDetails(std::string_view text);

// The tool output and the error text merged: each trimmed, empty and
// repeated parts dropped (and the output's bare "null" lines, which -J
// prints for an item it could not read), joined by "\n", then limited as
// above.
std::string sourceErrorTechnicalDetails(std::string_view output, std::string_view errorText = {});

// Classifies a failure text (tool output, or the caller's description of
// the failure) for a link. Never fails; an empty text gives
// UNKNOWN_SOURCE_ERROR without details. A cause the tool's last error line
// names gets its own code (SOURCE_NOT_FOUND, CERTIFICATE_UNTRUSTED,
// NO_MEDIA_FOUND, DOWNLOAD_EMPTY, HOST_NOT_FOUND, CONNECTION_REFUSED,
// ACCESS_FORBIDDEN, TLS_NOT_SPOKEN, SERVER_ERROR, CONNECTION_LOST); only
// SERVER_ERROR and CONNECTION_LOST may be retried on their own.
// UNKNOWN_SOURCE_ERROR is left for output that names no cause. A Python
// module that yt-dlp's step could not find is COMPONENT_UNAVAILABLE naming
// the module and its package, never retried.
SourceErrorInfo ClassifySourceError(std::string_view link, std::string_view failureText);

// For callers that hold the tool output and a detail text apart (the
// self-test, the analysis entry): both are merged as the technical details
// are, then classified by the same rules.
SourceErrorInfo ClassifySourceError(std::string_view link, std::string_view toolOutput, std::string_view detailText);

// The record of a code the caller already decided; the text becomes the
// technical details. A bot check off the video platform, and any code
// outside the table, become UNKNOWN_SOURCE_ERROR.
SourceErrorInfo sourceErrorForCode(std::string_view link, SourceErrorCode code, std::string_view text);

// QUALITY_UNAVAILABLE for the requested quality label (as the request
// names it) with the video qualities the source offers, best first (none
// when they could not be learned); `details` become the technical details.
SourceErrorInfo qualityUnavailableSourceError(std::string_view link, std::string_view requested,
                                              const std::vector<std::string>& offered, std::string_view details);

// COMPONENT_UNAVAILABLE for a tool that is missing or does not start.
SourceErrorInfo componentUnavailableSourceError(std::string_view link, std::string_view toolName,
                                                std::string_view errorText);

// The search text the phrase rules compare: lower-cased, typographic
// apostrophes and the grave accent made plain, no-break spaces made blanks,
// white space runs collapsed.
std::string normalizeSourceErrorSearchText(std::string_view text);

// The decisive part of a failure text: the last "error:" line (lower-cased)
// and the lines that continue it, or, without such a line, the plain lines.
struct SourceErrorFailureText {
  std::string primary;
  std::string continuation;
};
SourceErrorFailureText sourceErrorFailureText(std::string_view text);

}  // namespace kavrin

namespace kavrin {

// What a tool's text shows beside a source error's code: facts the callers
// decide by. yt-dlp's words are read here, with the source-error rules, and
// nowhere else.
enum class ToolTextSign {
  // The format selector found no format the request allows.
  noAllowedFormat,
  // A part of a stream stayed unavailable after the tool's retries.
  fragmentUnavailable,
  // The audio step found no audio stream in what was downloaded.
  fileWithoutAudio,
  // The source offers no thumbnail (the tool looked for one and said so).
  noSourceThumbnail,
  // The last error line names an HTTP error status (400 to 599), a failed
  // name lookup or a refused connection: the source could not be reached or
  // refused. A warning, an earlier error line or output without an error
  // line (a time limit, a crash) does not count.
  sourceUnreachable,
};
bool toolTextShows(std::string_view text, ToolTextSign sign);

// A line of the tool's own messages ("WARNING: …", "ERROR: …"), not data.
bool isToolMessageLine(std::string_view line);

// The self-test's reading of a failure text: blocked for causes outside the
// program (a bot check, a login, a rate limit, a region, a private or removed
// item, DRM, a live stream, the network), else failed; a time limit or a
// missing format is always a failure of the run.
enum class ProviderFailureRating { failed, blocked };
ProviderFailureRating rateProviderFailure(std::string_view text);

}  // namespace kavrin
