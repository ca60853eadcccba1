#pragma once

// The quality a download job asked for, read from its request: the height
// cap, the label used in names and tags, and the token an output template
// gets when the tool must fill in what it really chose.

#include <string>
#include <string_view>

#include "media/request_records.h"

namespace kavrin {

// A mode counts as audio when, trimmed, it is "audio" in any case; every
// other mode (the empty one too) is video.
bool isAudioDownloadMode(std::string_view mode);

// The first run of three or four digits of the quality; 0 for empty, "best"
// or no digits (4K gives 0).
int parseRequestedMaxHeight(std::string_view quality);

// The frame rate a video label names after its "p" ("1080p50" gives 50);
// 0 for a plain height label, "best" or anything else.
int requestedFrameRate(std::string_view quality);

// The label of the quality in its mode: empty for best; audio rates snapped
// and written "192K"; video heights snapped with their frame rate ("719p"
// gives "720p"); anything unrecognised comes back trimmed (audio: upper case).
std::string normalizeRequestedOutputQuality(std::string_view mode, std::string_view quality);

// The audio quality in audio mode, else the video quality, as sent.
std::string selectedOutputQuality(std::string_view mode, std::string_view videoQuality, std::string_view audioQuality);

// True when the tool fills the quality in: always for video, for audio only
// when no fixed rate was asked for.
bool isDynamicOutputQualityToken(std::string_view mode, std::string_view quality);

// The field a video job's tool run fills with the common height its chosen
// rendition is offered under (a 384-line rendition gives 360), so a name
// says the label the analysis offered and the preview showed.
inline constexpr std::string_view kLabelHeightField = "kavrin_label_height";

// The quality part of an output template.
std::string buildOutputQualityToken(std::string_view mode, std::string_view quality);

// An audio job whose target format is lossless (WAV, FLAC, ALAC): the file
// holds the sound at the rate its format needs, not at a requested one, nor
// at the source's, so no bit-rate label is true of it and its names carry
// none, whatever the name options ask for.
bool isLosslessAudioTarget(const DownloadRequest& request);

// The same for a request's mode.
inline bool isAudioDownloadMode(DownloadMode mode) { return mode == DownloadMode::audio; }
inline std::string normalizeRequestedOutputQuality(DownloadMode mode, std::string_view quality) {
  return normalizeRequestedOutputQuality(wireWord(mode), quality);
}
inline std::string selectedOutputQuality(DownloadMode mode, std::string_view videoQuality,
                                         std::string_view audioQuality) {
  return selectedOutputQuality(wireWord(mode), videoQuality, audioQuality);
}
inline bool isDynamicOutputQualityToken(DownloadMode mode, std::string_view quality) {
  return isDynamicOutputQualityToken(wireWord(mode), quality);
}
inline std::string buildOutputQualityToken(DownloadMode mode, std::string_view quality) {
  return buildOutputQualityToken(wireWord(mode), quality);
}

}  // namespace kavrin
