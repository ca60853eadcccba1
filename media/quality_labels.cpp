/*
 * Turns heights, frame rates and bit rates of media formats into short labels and snaps near
 * values to common ones. Fixed tables give each common height or rate a tolerance, and the closest
 * row within reach wins. A format's height is taken from its number first, then from a resolution
 * such as "1920x1080", and from names such as "4k" when both fail. No state changes between calls,
 * and 0 or an empty string means unknown.
 */
#include "media/quality_labels.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <array>
#include <charconv>
#include <cmath>

#include "media/media_value_limits.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

struct CommonHeight {
  std::int64_t height;
  std::int64_t tolerance;
};

// A twelfth of each height, at least 24 pixels; the order decides ties.
constexpr std::array<CommonHeight, 8> kCommonHeights = {{
    {4320, 360},
    {2160, 180},
    {1440, 120},
    {1080, 90},
    {720, 60},
    {480, 40},
    {360, 30},
    {240, 24},
}};

struct HeightNames {
  std::int64_t height;
  std::array<std::string_view, 4> names;  // empty slots unused
};

// Searched top down, and the first row with a hit wins, so "4k 1080p" gives 2160. Names must be
// lower case, because the text is lowered before the search.
constexpr std::array<HeightNames, 8> kHeightNames = {{
    {4320, {"8k", "4320p", "", ""}},
    {2160, {"4k", "uhd", "2160p", ""}},
    {1440, {"1440p", "2k", "qhd", ""}},
    {1080, {"1080p", "fullhd", "full hd", "fhd"}},
    {720, {"720p", "hd ready", "", ""}},
    {480, {"480p", "sd", "", ""}},
    {360, {"360p", "", "", ""}},
    {240, {"240p", "", "", ""}},
}};

struct CommonRate {
  std::int64_t kbps;
  std::int64_t tolerance;
};

// Neighbouring ranges overlap, and an equal distance goes to the earlier row: 240 is 16 away from
// both 256 and 224 and becomes 256.
constexpr std::array<CommonRate, 8> kCommonRates = {{
    {320, 24},
    {256, 24},
    {224, 24},
    {192, 24},
    {160, 16},
    {128, 16},
    {96, 16},
    {64, 16},
}};

// Bytes of non-ASCII UTF-8 characters count as neither letter nor digit, so a name may stand
// directly beside them.
bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name counts where it is not glued to a preceding letter or digit and
// not followed by a letter; a frame rate may follow ("1080p60", "4k60").
bool containsNameAsWord(std::string_view text, std::string_view name) {
  // A rejected hit does not end the search: in "xsd sd" the first "sd" is glued to the x, the
  // second counts.
  for (std::size_t pos = text.find(name); pos != std::string_view::npos; pos = text.find(name, pos + 1)) {
    const bool startOk = pos == 0 || !isAsciiAlnum(text[pos - 1]);
    const std::size_t end = pos + name.size();
    const bool endOk = end == text.size() || !isAsciiLetter(text[end]);
    if (startOk && endOk) return true;
  }
  return false;
}

const RE2& heightWordPattern() {
  static const RE2& re = *new RE2(R"((?i)\b(\d{3,4})p\b)");
  return re;
}

std::int64_t absDistance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::string videoQualityLabel(std::int64_t height, double fps) {
  fps = plausibleFrameRate(fps);
  // 59.94 at height 1080 gives "1080p60", while 29.97 gives plain "1080p".
  if (fps >= 49.5) {
    return fmt::format("{}p{}", height, static_cast<std::int64_t>(std::floor(fps + 0.5)));
  }
  return fmt::format("{}p", height);
}

std::int64_t normalizeCommonVideoHeight(std::int64_t height) {
  if (height <= 0) return 0;
  std::int64_t best = height;
  std::int64_t bestDistance = -1;
  for (const auto& common : kCommonHeights) {
    const std::int64_t d = absDistance(height, common.height);
    // Both ends of the tolerance count. 1088 is 8 from 1080 and snaps to it; 800 is outside every
    // range and stays 800.
    if (d <= common.tolerance && (bestDistance < 0 || d < bestDistance)) {
      best = common.height;
      bestDistance = d;
    }
  }
  return best;
}

std::int64_t extractNamedVideoHeight(std::string_view text) {
  const std::string lower = toLowerText(trimView(text));
  if (lower.empty()) return 0;
  for (const auto& row : kHeightNames) {
    for (auto name : row.names) {
      // An empty slot must be skipped: it would be found at position 0 and, before a digit, pass
      // as a word, turning "1080" into 4320.
      if (!name.empty() && containsNameAsWord(lower, name)) return row.height;
    }
  }
  // Points into lower, which must stay alive and unchanged while the digits are read. This step
  // catches heights missing from the table, such as "540p".
  re2::StringPiece digits;
  if (RE2::PartialMatch(lower, heightWordPattern(), &digits)) {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && ptr == digits.data() + digits.size() && value > 0) return value;
  }
  return 0;
}

std::int64_t formatVideoHeight(const formatEntry& format) {
  if (const std::int64_t height = plausibleVideoHeight(format.height); height > 0) return height;
  // Six digits at most keep the captured number well within 64 bits.
  static const RE2& dimensions = *new RE2(R"(^\s*\d{1,6}\s*x\s*(\d{1,6})\s*$)");
  std::int64_t fromResolution = 0;
  if (RE2::FullMatch(format.resolution, dimensions, &fromResolution)) return plausibleVideoHeight(fromResolution);
  return 0;
}

std::int64_t normalizedVideoHeightForDisplay(const formatEntry& format) {
  // A known height decides: a rendition named "360p SD" is 360 lines, not
  // the 480 that "sd" stands for. Names only stand in for a missing height.
  if (const std::int64_t height = formatVideoHeight(format); height > 0) return normalizeCommonVideoHeight(height);
  for (const std::string* text : {&format.format_note, &format.resolution, &format.format}) {
    if (auto named = extractNamedVideoHeight(*text); named > 0) return named;
  }
  return 0;
}

VideoHeightBand videoLabelHeightBand(std::int64_t labelHeight) {
  for (const auto& common : kCommonHeights) {
    // 1080 gives 990 to 1170, the heights that normalizeCommonVideoHeight turns into 1080. A label
    // outside the table, such as 540, covers just itself.
    if (common.height == labelHeight) return {labelHeight - common.tolerance, labelHeight + common.tolerance};
  }
  return {labelHeight, labelHeight};
}

std::vector<CommonVideoHeightBand> commonVideoHeightBands() {
  std::vector<CommonVideoHeightBand> out;
  out.reserve(kCommonHeights.size());
  for (const auto& common : kCommonHeights) out.push_back({common.height, videoLabelHeightBand(common.height)});
  return out;
}

std::int64_t normalizeCommonAudioKbps(std::int64_t kbps) {
  if (kbps <= 0) return 0;
  std::int64_t bestDistance = -1;
  std::int64_t best = 0;
  for (const auto& common : kCommonRates) {
    const std::int64_t d = absDistance(kbps, common.kbps);
    if (d <= common.tolerance && (bestDistance < 0 || d < bestDistance)) {
      best = common.kbps;
      bestDistance = d;
    }
  }
  if (bestDistance >= 0) return best;
  // Rates near no common one go to the nearest multiple of 8, at least 32: 350 becomes 352 and 20
  // becomes 32.
  const std::int64_t rounded = saturatingAdd(kbps, 4) / 8 * 8;
  return rounded < 32 ? 32 : rounded;
}

std::string audioBitRateLabel(std::int64_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return {};
  // Rounds to whole kbps before snapping: 129500 becomes 130, then "128K". Below 500 bits per
  // second this yields 0, hence the second check.
  const std::int64_t kbps = normalizeCommonAudioKbps(saturatingAdd(bitsPerSecond, 500) / 1000);
  if (kbps <= 0) return {};
  return fmt::format("{}K", kbps);
}

}  // namespace kavrin
