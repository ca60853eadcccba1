/*
 * Turns the quality text of a request into a normalized label or an output template token. The
 * mode picks the branch: audio text is read as a bit rate, anything else as a height with an
 * optional frame rate. An empty normalized result stands for "best", and the token functions rely
 * on that to choose between a fixed label and a template.
 */
#include "download/requested_quality.h"

#include <charconv>
#include <fmt/format.h>
#include <re2/re2.h>
#include <utf8proc.h>

#include "analysis/quality_labels.h"
#include "shell/clean_path.h"

namespace kavrin {

namespace {

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Unicode upper case, code point by code point; bytes that are not UTF-8
// are kept as they are.
std::string unicodeUpper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // An invalid byte is copied and skipped alone, so the loop moves on by at least one byte each
    // round and ends.
    if (n <= 0) {
      out.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    // Four bytes hold any UTF-8 code point; the upper-case form may differ in length from the
    // original, so m, not n, sizes the append.
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_toupper(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
    p += n;
    left -= n;
  }
  return out;
}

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

// Takes the first run of three or four digits: "1080p60" gives 1080, while "4k" has no match and
// so counts as no height.
const RE2& heightDigits() {
  static const RE2 re(R"((\d{3,4}))");
  return re;
}
const RE2& rateDigits() {
  static const RE2 re(R"((\d{2,4}))");
  return re;
}
const RE2& trailingFrameRate() {
  // Anchored at the end, so "1080p60" gives 60 but "720p" gives 0.
  static const RE2 re(R"((?i)p(\d{2,3})$)");
  return re;
}

bool isBestOrEmpty(std::string_view trimmed) {
  return trimmed.empty() || asciiLower(trimmed) == "best";
}

}  // namespace

bool isAudioDownloadMode(std::string_view mode) {
  return asciiLower(trimSpace(mode)) == "audio";
}

int parseRequestedMaxHeight(std::string_view quality) {
  const std::string q = asciiLower(trimSpace(quality));
  if (q.empty() || q == "best") return 0;
  return firstNumber(heightDigits(), q);
}

std::string normalizeRequestedOutputQuality(std::string_view mode, std::string_view quality) {
  const std::string q = trimSpace(quality);
  if (isBestOrEmpty(q)) return {};
  if (isAudioDownloadMode(mode)) {
    const std::int64_t kbps = normalizeCommonAudioKbps(firstNumber(rateDigits(), q));
    if (kbps > 0) return fmt::format("{}K", kbps);
    // Text without a usable rate is kept as a name in upper case, so "flac" becomes "FLAC" if the
    // normalized rate is not positive.
    return unicodeUpper(q);
  }
  const int height = parseRequestedMaxHeight(q);
  // Without a height the trimmed text is returned with its case unchanged.
  if (height <= 0) return q;
  const int fps = firstNumber(trailingFrameRate(), q);
  return videoQualityLabel(normalizeCommonVideoHeight(height), static_cast<double>(fps));
}

std::string selectedOutputQuality(std::string_view mode, std::string_view videoQuality,
                                  std::string_view audioQuality) {
  return std::string(isAudioDownloadMode(mode) ? audioQuality : videoQuality);
}

// Audio is dynamic only for a blank or "best" quality, the same emptiness test that
// buildOutputQualityToken uses; the two must stay in step.
bool isDynamicOutputQualityToken(std::string_view mode, std::string_view quality) {
  if (!isAudioDownloadMode(mode)) return true;
  return normalizeRequestedOutputQuality(mode, quality).empty();
}

std::string buildOutputQualityToken(std::string_view mode, std::string_view quality) {
  // The braces are returned literally for the template's later expansion; no fmt call may touch
  // this string.
  if (!isAudioDownloadMode(mode)) return "%(height&{}p|)s";
  std::string fixed = normalizeRequestedOutputQuality(mode, quality);
  if (!fixed.empty()) return fixed;
  return "%(abr&{}K|)s";
}

}  // namespace kavrin
