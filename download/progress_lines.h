#pragma once

// Reading the download tool's output lines: the selected-video marker, the
// structured progress line of our progress template, the tool's plain
// percentage lines, its post-processing lines, and the texts shown for them.
// Everything here is pure.

#include <optional>
#include <string>
#include <string_view>

namespace kavrin {

inline constexpr std::string_view kProgressMarker = "KAVRIN_PROGRESS|";
inline constexpr std::string_view kSelectedVideoMarker = "KAVRIN_SELECTED_VIDEO|";
// An audio job's line before its transfer: the audio codec of the format
// the tool chose ("none" when the source declares that it has no audio).
inline constexpr std::string_view kSelectedAudioMarker = "KAVRIN_SELECTED_AUDIO|";

// trimView, without decoding when both ends are plain ASCII characters, as
// the tool's lines and fields nearly always are.
std::string_view trimToolText(std::string_view text);

// One structured line: the fields our progress template makes the tool print.
struct StructuredDownloadProgress {
  std::string id;
  std::string formatID;
  std::string vcodec;
  std::string acodec;
  std::int64_t entryIndex = 0;
  std::int64_t entryCount = 0;
  std::string status;  // lower case
  double downloadedBytes = 0;
  double totalBytes = 0;
  double totalBytesEstimate = 0;
  double fragmentIndex = 0;
  double fragmentCount = 0;
  double speed = 0;  // bytes per second
  double eta = 0;    // seconds
  // How many formats the item requested; 0 when the line does not say. The
  // tool prints "[]" for each part of a split video/audio download (it drops
  // the list from the part's info), so "[]" says nothing either.
  int requestedFormatCount = 0;
};

// "KAVRIN_SELECTED_VIDEO|<height>|<fps>": the quality label of the video
// format the tool chose ("720p", "1080p50").
std::optional<std::string> parseSelectedVideoQualityMarker(std::string_view line);

// "KAVRIN_SELECTED_AUDIO|<acodec>": true when the chosen format declares
// that it has no audio, false for any codec or an unknown one, nothing for
// another line.
std::optional<bool> parseSelectedFormatHasNoAudio(std::string_view line);

// The line from its first "KAVRIN_PROGRESS|" on, when it holds all 17 fields.
std::optional<StructuredDownloadProgress> parseStructuredDownloadProgress(std::string_view line);

// The count rule of the requested-formats field (a JSON list of format ids).
int requestedFormatCountFromField(std::string_view field);

// 0..100 for one structured record: finished, bytes, fragments, estimate.
double structuredProgressPercent(const StructuredDownloadProgress& record);
// "Ø <speed> · Restzeit <eta>", or "Download läuft".
std::string structuredProgressDetail(const StructuredDownloadProgress& record);
// Whether the record says how much is to come (a finished status, a total,
// a fragment count or an estimate): without it no percentage can be given.
bool structuredProgressSizeKnown(const StructuredDownloadProgress& record);
// A transfer of unknown size: "12,4 MB · 1,1 MB/s" (bytes so far and, when
// known, the speed; decimal units, German decimal comma).
std::string transferredBytesDetail(double bytes, double bytesPerSecond);

// The percentage of a plain "[download]  42.5% of ..." line.
std::optional<double> parseFallbackDownloadPercent(std::string_view line);

// How many parts the one format the tool announced has ("[info] <id>:
// Downloading 1 format(s): 137+140" gives 2, "... : mp4" gives 1); nullopt
// for other lines and for more than one announced format.
std::optional<int> parseAnnouncedFormatComponents(std::string_view line);

struct PostprocessingClass {
  std::string_view detail;
  std::string_view historyEntry;
};

// The post-processing class of a lower-cased line. Class words count only
// in the tool's own words (see downloadToolWords), never in a title, an item
// id or a path, so a folder named "ffmpeg" does not end the download phase.
std::optional<PostprocessingClass> classifyDownloadPostprocessingLine(std::string_view lowerLine);

// The tool's own words of a lower-cased line: its leading "[tag]" and the
// message up to the first path, quoted text or web address. `afterItemId`
// leaves out a leading "<item id>: " that extractor messages start with
// (a title, for direct links); the tag itself is not part of `words`.
struct DownloadToolWords {
  std::string_view tag;
  std::string_view words;
  std::string_view afterItemId;
};
DownloadToolWords downloadToolWords(std::string_view lowerLine);

// True for the tool's announcement of a destination file ("[download]
// Destination: /path", "[ExtractAudio] Destination: ...").
bool announcesDownloadDestination(std::string_view lowerLine);

// True for "[download] <path> has already been downloaded".
bool reportsAlreadyDownloaded(std::string_view lowerLine);

// Detail of a plain percentage line: "Ø 2.5 MiB/s · Restzeit 01:05"; "Ø —".
std::string simplifyProgressDetail(std::string_view line);
// The same line's speed and time left as numbers, 0 where it names none.
struct ProgressRate {
  double speed = 0;  // bytes per second
  double eta = 0;    // seconds
};
ProgressRate fallbackProgressRate(std::string_view line);
// "2.5mib/s" -> "2.5 Mib/s"; anything else trimmed and unchanged.
std::string normalizeSpeedLabel(std::string_view speed);
// Appended to `out`: 512 -> "512 B/s", 1536 -> "1.5 KiB/s", 153600 ->
// "150 KiB/s"; and 65.4 -> "01:05", 3725 -> "01:02:05".
void appendProgressSpeed(std::string& out, double bytesPerSecond);
void appendProgressETA(std::string& out, double seconds);

}  // namespace kavrin
