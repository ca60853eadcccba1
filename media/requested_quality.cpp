/*
 * Turns the quality text of a download request into the numbers, labels and template tokens the
 * job works with. The parsers pull digits out through firstNumber, where 0 stands for no match,
 * and an empty text or "best" means no fixed wish. normalizeRequestedOutputQuality snaps the
 * number to a common rate or height, and buildOutputQualityToken uses that label for audio or
 * falls back to a yt-dlp template field.
 */
#include "media/requested_quality.h"

#include <charconv>
#include <fmt/format.h>
#include <re2/re2.h>

#include "media/quality_labels.h"
#include "text/unicode_text.h"
#include "text/ascii_text.h"

namespace kavrin {

namespace {

// The first group of a pattern's first match as a number, 0 without a match.
// The groups hold at most four digits, so the conversion cannot overflow.
int firstNumber(const RE2& pattern, std::string_view text) {
  std::string group;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &group)) return 0;
  int value = 0;
  auto [ptr, ec] = std::from_chars(group.data(), group.data() + group.size(), value);
  if (ec != std::errc() || ptr != group.data() + group.size()) return 0;
  return value;
}

const RE2& heightDigits() {
  // Created on first use and never freed, so no destructor runs at program exit; the other
  // patterns here do the same.
  static const RE2& re = *new RE2(R"((\d{3,4}))");
  return re;
}
const RE2& rateDigits() {
  static const RE2& re = *new RE2(R"((\d{2,4}))");
  return re;
}
const RE2& trailingFrameRate() {
  // Tied to the p and the end of the text: "1080p60" gives 60, "1080p" gives 0.
  static const RE2& re = *new RE2(R"((?i)p(\d{2,3})$)");
  return re;
}

bool isBestOrEmpty(std::string_view trimmed) { return trimmed.empty() || asciiLower(trimmed) == "best"; }

}  // namespace

bool isAudioDownloadMode(std::string_view mode) { return asciiLower(trimSpace(mode)) == "audio"; }

int parseRequestedMaxHeight(std::string_view quality) {
  const std::string q = asciiLower(trimSpace(quality));
  if (q.empty() || q == "best") return 0;
  return firstNumber(heightDigits(), q);
}

int requestedFrameRate(std::string_view quality) {
  const std::string q = trimSpace(quality);
  if (isBestOrEmpty(q)) return 0;
  return firstNumber(trailingFrameRate(), q);
}

std::string normalizeRequestedOutputQuality(std::string_view mode, std::string_view quality) {
  const std::string q = trimSpace(quality);
  if (isBestOrEmpty(q)) return {};
  if (isAudioDownloadMode(mode)) {
    // "190 kbps" gives 190, snaps to 192 and becomes "192K"; "lossless" has no digits and ends as
    // "LOSSLESS".
    const std::int64_t kbps = normalizeCommonAudioKbps(firstNumber(rateDigits(), q));
    if (kbps > 0) return fmt::format("{}K", kbps);
    return toUpperText(q);
  }
  const int height = parseRequestedMaxHeight(q);
  if (height <= 0) return q;
  const int fps = firstNumber(trailingFrameRate(), q);
  return videoQualityLabel(normalizeCommonVideoHeight(height), static_cast<double>(fps));
}

std::string selectedOutputQuality(std::string_view mode, std::string_view videoQuality, std::string_view audioQuality) {
  return std::string(isAudioDownloadMode(mode) ? audioQuality : videoQuality);
}

bool isDynamicOutputQualityToken(std::string_view mode, std::string_view quality) {
  if (!isAudioDownloadMode(mode)) return true;
  // Must agree with buildOutputQualityToken, which returns a fixed text exactly when this label is
  // not empty.
  return normalizeRequestedOutputQuality(mode, quality).empty();
}

std::string buildOutputQualityToken(std::string_view mode, std::string_view quality) {
  // The doubled braces come out as one pair that yt-dlp replaces with the value; the empty part
  // after the bar yields nothing when the field is missing.
  if (!isAudioDownloadMode(mode)) return fmt::format("%({}&{{}}p|)s", kLabelHeightField);
  std::string fixed = normalizeRequestedOutputQuality(mode, quality);
  if (!fixed.empty()) return fixed;
  return "%(abr&{}K|)s";
}

bool isLosslessAudioTarget(const DownloadRequest& r) {
  if (!isAudioDownloadMode(r.mode)) return false;
  const std::string format = asciiLower(trimSpace(r.audioFormat));
  return format == "wav" || format == "flac" || format == "alac";
}

}  // namespace kavrin
