/*
 * Reads the output lines of the download tool and turns them into numbers, labels and classes.
 * Lines with the progress marker are split into a structured record, from which percentage and
 * detail text are derived; other progress lines go through patterns that look for percentage,
 * speed and time left. Further functions recognise the selected quality, announced formats,
 * destinations and post-processing. An empty optional means that the line is of another kind.
 * Nothing but the compiled patterns is kept between calls, and parameters called lowerLine have to
 * be lower-cased by the caller.
 */
#include "download/progress_lines.h"

#include <cstdio>

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/compile.h>
#include <fmt/format.h>
#include <re2/re2.h>

#include "media/quality_labels.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Empty for a blank field and for the tool's words for a missing value.
std::string_view cleanedValue(std::string_view field) {
  std::string_view v = trimToolText(field);
  // The longest of the words below, "unknown", has seven letters, so anything longer is a real
  // value.
  if (v.empty() || v.size() > 7) return v;
  // Most fields are numbers: only a letter can start one of the words.
  const char first = static_cast<char>(v.front() | 0x20);
  if (first != 'n' && first != 'u') return v;
  for (std::string_view word : {"na", "n/a", "none", "null", "unknown"}) {
    if (equalAsciiFold(v, word)) return {};
  }
  return v;
}

// A finite, non-negative number, else 0.
double numberValue(std::string_view field) {
  std::string_view v = cleanedValue(field);
  if (v.empty()) return 0;
  double out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // The number has to fill the whole field: "12abc" counts as 0, not as 12.
  if (ec != std::errc() || end != v.data() + v.size()) return 0;
  // from_chars also accepts "inf" and "nan", which would spoil later divisions and comparisons.
  if (!std::isfinite(out) || out < 0) return 0;
  return out;
}

// The first candidate above 0 and at most 2^63, truncated; else 0.
std::int64_t firstWholeNumber(std::string_view a, std::string_view b) {
  // With "NA" and "3" the first field gives 0 and the second supplies the 3.
  for (std::string_view field : {a, b}) {
    const double v = numberValue(field);
    if (v > 0 && v <= 9223372036854775808.0) {
      // As a double the largest 64-bit integer rounds up to 2^63, which no longer fits; the limit
      // is returned instead of an undefined conversion.
      if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
      return static_cast<std::int64_t>(v);
    }
  }
  return 0;
}

bool containsText(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A text made up only of characters from the set comes back empty.
std::string_view trimChars(std::string_view text, std::string_view set) {
  const auto start = text.find_first_not_of(set);
  if (start == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(set);
  return text.substr(start, end - start + 1);
}

}  // namespace

std::string_view trimToolText(std::string_view text) {
  auto graphic = [](char c) { return c > ' ' && c < 0x7f; };
  // A shortcut for the usual case: with visible ASCII at both ends there is nothing to trim. Any
  // byte outside ASCII fails the test and takes the general way.
  if (!text.empty() && graphic(text.front()) && graphic(text.back())) return text;
  return trimView(text);
}

// Expects the marker followed by height and frame rate, such as "1080|60". An unusable height
// rejects the line, while an unusable frame rate only becomes 0, so the label is still made.
std::optional<std::string> parseSelectedVideoQualityMarker(std::string_view line) {
  std::string_view text = trimView(line);
  if (!text.starts_with(kSelectedVideoMarker)) return std::nullopt;
  text.remove_prefix(kSelectedVideoMarker.size());
  const auto bar = text.find('|');
  // Exactly one bar is allowed; a second one means the line has another shape.
  if (bar == std::string_view::npos || text.find('|', bar + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view heightText = trimView(text.substr(0, bar));
  std::int64_t height = 0;
  auto [end, ec] = std::from_chars(heightText.data(), heightText.data() + heightText.size(), height);
  if (heightText.empty() || ec != std::errc() || end != heightText.data() + heightText.size() || height <= 0) {
    return std::nullopt;
  }
  const std::string_view fpsText = trimView(text.substr(bar + 1));
  double fps = 0;
  auto [fpsEnd, fpsEc] = std::from_chars(fpsText.data(), fpsText.data() + fpsText.size(), fps);
  if (fpsEc != std::errc() || fpsEnd != fpsText.data() + fpsText.size() || !std::isfinite(fps)) fps = 0;
  return videoQualityLabel(normalizeCommonVideoHeight(height), fps);
}

// Three answers: empty for another line, true for a format without sound, false for one that names
// an audio codec or anything else but "none".
std::optional<bool> parseSelectedFormatHasNoAudio(std::string_view line) {
  std::string_view text = trimView(line);
  if (!text.starts_with(kSelectedAudioMarker)) return std::nullopt;
  text.remove_prefix(kSelectedAudioMarker.size());
  return trimView(text) == "none";
}

// Counts the entries of a printed list: "[137,140]" gives 2, while "NA" and "[]" give 0.
int requestedFormatCountFromField(std::string_view field) {
  std::string_view v = trimView(field);
  if (v.empty()) return 0;
  // Five characters are enough, since the words compared below have at most four.
  const std::string lower = asciiLower(v.substr(0, 5));
  if (v.size() <= 4 && (lower == "null" || lower == "na")) return 0;
  // An empty list is no count: the tool prints it for every part of a split
  // download, whose item did request two formats.
  std::string_view rest = trimView(trimChars(v, "[]"));
  if (rest.empty()) return 0;
  int count = 0;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    // Quotes are removed before the check for missing values, so the list ["137", "NA"] counts as
    // 1.
    piece = cleanedValue(trimChars(trimView(piece), "\""));
    if (!piece.empty()) ++count;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return count;
}

std::optional<StructuredDownloadProgress> parseStructuredDownloadProgress(std::string_view line) {
  std::string_view text = line;
  // The marker may stand anywhere in the line; what comes before it is ignored.
  const auto at = text.find(kProgressMarker);
  if (at == std::string_view::npos) return std::nullopt;
  text = trimToolText(text.substr(at + kProgressMarker.size()));
  std::array<std::string_view, 17> f;
  // One pass over the short fields; a library search per field costs more
  // than the field.
  std::size_t n = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size() && n < 16; ++i) {
    if (text[i] != '|') continue;
    f[n++] = text.substr(start, i - start);
    start = i + 1;
  }
  // Sixteen bars make seventeen fields; with fewer the line is incomplete and is not used.
  if (n < 16) return std::nullopt;
  f[16] = text.substr(start);  // the last field keeps any further "|"

  StructuredDownloadProgress r;
  // The fields are taken by position, so this order has to match the one in which the tool is told
  // to print them.
  r.id = cleanedValue(f[0]);
  r.formatID = cleanedValue(f[1]);
  r.vcodec = cleanedValue(f[2]);
  r.acodec = cleanedValue(f[3]);
  // Position and count each have two sources; the second is used when the first gives no positive
  // number.
  r.entryIndex = firstWholeNumber(f[4], f[6]);
  r.entryCount = firstWholeNumber(f[5], f[7]);
  r.status = asciiLower(cleanedValue(f[8]));  // the tool's status words are ASCII
  r.downloadedBytes = numberValue(f[9]);
  r.totalBytes = numberValue(f[10]);
  r.totalBytesEstimate = numberValue(f[11]);
  r.fragmentIndex = numberValue(f[12]);
  r.fragmentCount = numberValue(f[13]);
  r.speed = numberValue(f[14]);
  r.eta = numberValue(f[15]);
  r.requestedFormatCount = requestedFormatCountFromField(f[16]);
  return r;
}

// Takes the most reliable basis there is: the exact size, then the fragments, then the estimated
// size. 50 of 200 bytes give 25. The result is clamped because an estimate can be too low: 120 of
// 100 bytes stay at 100.
double structuredProgressPercent(const StructuredDownloadProgress& r) {
  auto clamp = [](double v) { return std::clamp(v, 0.0, 100.0); };
  if (r.status == "finished") return 100;
  if (r.totalBytes > 0) return clamp(r.downloadedBytes / r.totalBytes * 100);
  if (r.fragmentCount > 0) return clamp(r.fragmentIndex / r.fragmentCount * 100);
  if (r.totalBytesEstimate > 0) return clamp(r.downloadedBytes / r.totalBytesEstimate * 100);
  // 0 also stands for an unknown size; structuredProgressSizeKnown tells the two apart.
  return 0;
}

bool structuredProgressSizeKnown(const StructuredDownloadProgress& r) {
  // Has to name the same cases as structuredProgressPercent; otherwise a percentage would be shown
  // as unknown or a bare 0 as known.
  return r.status == "finished" || r.totalBytes > 0 || r.fragmentCount > 0 || r.totalBytesEstimate > 0;
}

namespace {

// 12400000 -> "12,4 MB"; below 1000 bytes whole bytes.
void appendDecimalBytes(std::string& out, double value, std::string_view suffix) {
  static constexpr std::string_view units[] = {"B", "kB", "MB", "GB", "TB"};
  std::size_t unit = 0;
  // Stops at the last unit, so larger values just grow as TB.
  while (value >= 1000 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  char buffer[32];
  // From 100 up the decimal is dropped: 123456789 becomes "123 MB".
  const int n = unit == 0 || value >= 100 ? std::snprintf(buffer, sizeof buffer, "%.0f", value)
                                          : std::snprintf(buffer, sizeof buffer, "%.1f", value);
  std::string number(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  // The German text uses a decimal comma.
  for (char& c : number) {
    if (c == '.') c = ',';
  }
  out += number;
  out += ' ';
  out += units[unit];
  out += suffix;
}

}  // namespace

// 12400000 bytes at 1500000 bytes a second give "12,4 MB · 1,5 MB/s". Without a speed the second
// part is left out, and a negative byte count is shown as 0.
std::string transferredBytesDetail(double bytes, double bytesPerSecond) {
  std::string out;
  appendDecimalBytes(out, std::max(bytes, 0.0), "");
  if (bytesPerSecond > 0) {
    out += " · ";
    appendDecimalBytes(out, bytesPerSecond, "/s");
  }
  return out;
}

// A speed of 2621440 and 65 seconds left give "Ø 2.5 MiB/s · Restzeit 01:05". A part without a
// positive value is left out together with its separator.
std::string structuredProgressDetail(const StructuredDownloadProgress& r) {
  std::string out;
  out.reserve(48);
  if (r.speed > 0) {
    out += "Ø ";
    appendProgressSpeed(out, r.speed);
  }
  if (r.eta > 0) {
    if (!out.empty()) out += " · ";
    out += "Restzeit ";
    appendProgressETA(out, r.eta);
  }
  return out.empty() ? std::string("Download läuft") : out;
}

std::optional<double> parseFallbackDownloadPercent(std::string_view line) {
  // Compiled on the first call and deliberately never deleted, so no destructor runs at program
  // exit while another thread may still be reading lines.
  static const RE2& re = *new RE2(R"((?i)\[download\]\s+([0-9]+(?:\.[0-9]+)?)%)");
  // Most lines are no percentage lines; the pattern needs "%" anyway.
  if (line.find('%') == std::string_view::npos) return std::nullopt;
  re2::StringPiece number;
  if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), re, &number)) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  return std::clamp(value, 0.0, 100.0);
}

// Counts the parts joined by "+": "[info] abc: Downloading 1 format(s): 137+140" gives 2.
std::optional<int> parseAnnouncedFormatComponents(std::string_view line) {
  std::string_view text = trimView(line);
  if (!text.starts_with("[info] ")) return std::nullopt;
  constexpr std::string_view kWord = ": Downloading ";
  // Searches from the end, because the item's id before it could contain the same words.
  const auto at = text.rfind(kWord);
  if (at == std::string_view::npos) return std::nullopt;
  text.remove_prefix(at + kWord.size());
  constexpr std::string_view kOne = "1 format(s): ";
  if (!text.starts_with(kOne)) return std::nullopt;
  text = trimView(text.substr(kOne.size()));
  // A comma or blank means that more than one format is listed, and then the parts cannot be
  // counted as those of one download.
  if (text.empty() || text.find_first_of(", \t") != std::string_view::npos) return std::nullopt;
  int parts = 0;
  for (std::size_t start = 0;;) {
    const auto plus = text.find('+', start);
    // Empty pieces do not count, so "137++140" still gives 2.
    if (plus != start && start < text.size()) ++parts;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts == 0) return std::nullopt;
  return parts;
}

// Splits a line into the bracketed tag, the tool's own words and those words without the leading
// item id. "[generic] abc: downloading webpage" gives the tag "generic" and, after the id,
// "downloading webpage". This keeps file names and titles from being taken for messages.
DownloadToolWords downloadToolWords(std::string_view lowerLine) {
  DownloadToolWords out;
  std::string_view text = trimView(lowerLine);
  if (text.starts_with('[')) {
    if (const auto close = text.find(']'); close != std::string_view::npos) {
      out.tag = text.substr(1, close - 1);
      text.remove_prefix(close + 1);
    }
  }
  text = trimView(text);
  // The message ends where a path, quoted text or web address begins.
  std::size_t end = text.find_first_of("\"'");
  for (std::size_t pos = 0; pos < text.size() && pos < end; ++pos) {
    // A slash or tilde only starts a path at the beginning of a token; inside a word, as in
    // "video/audio", it does not cut the message.
    const bool tokenStart = pos == 0 || text[pos - 1] == ' ' || text[pos - 1] == '\t';
    if (!tokenStart) continue;
    if (text[pos] == '/' || text[pos] == '~') {
      end = pos;
      break;
    }
    const auto tokenEnd = text.find_first_of(" \t", pos);
    const std::string_view token = text.substr(pos, tokenEnd == std::string_view::npos ? tokenEnd : tokenEnd - pos);
    if (containsText(token, "://")) {
      end = pos;
      break;
    }
  }
  // Without any cut the end is still npos, which the minimum turns into the text's length.
  out.words = trimView(text.substr(0, std::min(end, text.size())));
  // Extractor messages start with the item's id ("[generic] <title>:
  // Downloading webpage"); that id is the item's, not the tool's.
  out.afterItemId = out.words;
  if (!out.tag.empty()) {
    for (std::size_t pos = out.words.find(':'); pos != std::string_view::npos; pos = out.words.find(':', pos + 1)) {
      // Only a colon before a blank or at the end closes the id, so one in the middle of a word,
      // as in "12:30", is skipped.
      if (pos + 1 == out.words.size() || out.words[pos + 1] == ' ') {
        out.afterItemId = trimView(out.words.substr(pos + 1));
        break;
      }
    }
  }
  return out;
}

std::optional<PostprocessingClass> classifyDownloadPostprocessingLine(std::string_view lowerLine) {
  static constexpr PostprocessingClass kCompatibilityMp4{"MP4 wird für QuickTime vorbereitet",
                                                         "MP4 wird für QuickTime vorbereitet"};
  static constexpr PostprocessingClass kAvi{"AVI wird konvertiert", "AVI-Konvertierung läuft"};
  static constexpr PostprocessingClass kConvert{"Video wird konvertiert", "Videokonvertierung läuft"};
  static constexpr PostprocessingClass kGeneral{"Nachbearbeitung läuft", "Nachbearbeitung läuft"};

  const std::string_view line = trimView(lowerLine);
  // Compared as a whole line and before the general words, as this step has its own message.
  if (line == "[kavrinquicktime] preparing quicktime mp4") return kCompatibilityMp4;
  const DownloadToolWords tool = downloadToolWords(line);
  // Looks at the tag and at the words after the item id, so an id containing "ffmpeg" does not
  // make a line a post-processing step.
  auto has = [&](std::string_view word) {
    return containsText(tool.tag, word) || containsText(tool.afterItemId, word);
  };
  // Comes before the general group, so that a converter line that also mentions ffmpeg keeps its
  // more exact message.
  if (has("videoconvertor") || has("converting video")) {
    // The converter names the target format in its words ("converting
    // video from mp4 to avi; destination: ...") and in the destination.
    std::string_view tail = trimChars(line, " \t\"'");
    // The line's end is checked too, because tool.words stops where a path or quote begins; the
    // quotes are trimmed first so that a quoted name still ends with ".avi".
    if (containsText(tool.words, " to avi") || tool.words.starts_with("to avi") || tail.ends_with(".avi")) {
      return kAvi;
    }
    return kConvert;
  }
  if (has("merger") || has("extractaudio") || has("ffmpeg") || has("remux")) return kGeneral;
  return std::nullopt;
}

bool announcesDownloadDestination(std::string_view lowerLine) {
  // Searches only the tool's words, so the same text inside a path does not count.
  return containsText(downloadToolWords(lowerLine).words, "destination:");
}

bool reportsAlreadyDownloaded(std::string_view lowerLine) {
  const std::string_view line = trimView(lowerLine);
  return line.starts_with("[download] ") && line.ends_with(" has already been downloaded");
}

// Puts a blank before the unit and raises its first letter: "2.50mib/s" becomes "2.50 Mib/s". Text
// of another form, including a rate that already has a blank, is only trimmed.
std::string normalizeSpeedLabel(std::string_view speed) {
  static const RE2& re = *new RE2(R"((?i)^([0-9]+(?:\.[0-9]+)?)([KMGTP]?i?B/s)$)");
  const std::string_view text = trimView(speed);
  re2::StringPiece number, unit;
  if (text.empty() || !RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re, &number, &unit)) {
    return std::string(text);
  }
  std::string out(number.data(), number.size());
  out += ' ';
  out.append(unit.data(), unit.size());
  // The unit starts right after the number and the blank.
  char& first = out[number.size() + 1];
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  return out;
}

namespace {

// The captured text is the number with its unit, without the word "at"; a blank between them is
// allowed.
const RE2& fallbackSpeedPattern() {
  static const RE2& re = *new RE2(R"((?i)\bat\s+([0-9]+(?:\.[0-9]+)?\s*[KMGTP]?i?B/s))");
  return re;
}

const RE2& fallbackETAPattern() {
  static const RE2& re = *new RE2(R"((?i)\bETA\s+([0-9]{1,2}:[0-9]{2}(?::[0-9]{2})?)\b)");
  return re;
}

// "2.5MiB/s" -> 2621440; "1.5 kB/s" -> 1500 (the binary units step by
// 1024, the others by 1000); 0 for a text that is no rate.
double bytesPerSecondOf(std::string_view rate) {
  static const RE2& re = *new RE2(R"((?i)^([0-9]+(?:\.[0-9]+)?)\s*([KMGTP]?)(i?)B/s$)");
  re2::StringPiece number, prefix, binary;
  if (!RE2::FullMatch(re2::StringPiece(rate.data(), rate.size()), re, &number, &prefix, &binary)) return 0;
  double value = 0;
  std::from_chars(number.data(), number.data() + number.size(), value);
  // Without a prefix the number is already in bytes: "500B/s" gives 500.
  if (prefix.empty()) return value;
  static constexpr std::string_view kPrefixes = "kmgtp";
  const char p = static_cast<char>(prefix[0] | 0x20);
  const double step = binary.empty() ? 1000.0 : 1024.0;
  // Multiplies once for k, twice for m and so on, since the index in the list starts at 0. The
  // pattern admits only these five letters, so the search always finds one.
  for (std::size_t i = 0; i <= kPrefixes.find(p); ++i) value *= step;
  return value;
}

// "01:05" -> 65; "1:02:05" -> 3725.
double secondsOf(std::string_view clock) {
  double total = 0;
  for (std::string_view rest = clock; !rest.empty();) {
    const auto colon = rest.find(':');
    const std::string_view part = rest.substr(0, colon);
    int value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    // Each further part shifts the total by 60: "1:02:05" goes from 1 to 62 to 3725.
    total = total * 60 + value;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return total;
}

}  // namespace

// The text for lines without the structured record: "at 2.5MiB/s ETA 01:05" gives "Ø 2.5 MiB/s ·
// Restzeit 01:05". If neither is found, a dash stands in for the speed.
std::string simplifyProgressDetail(std::string_view line) {
  std::string out;
  const re2::StringPiece input(line.data(), line.size());
  re2::StringPiece match;
  if (RE2::PartialMatch(input, fallbackSpeedPattern(), &match)) {
    out = "Ø " + normalizeSpeedLabel(std::string_view(match.data(), match.size()));
  }
  if (RE2::PartialMatch(input, fallbackETAPattern(), &match)) {
    if (!out.empty()) out += " · ";
    out += "Restzeit ";
    out.append(match.data(), match.size());
  }
  return out.empty() ? std::string("Ø —") : out;
}

// Uses the same two patterns as simplifyProgressDetail, so the numbers and the text come from the
// same places in the line. A value that is not found keeps its initial state.
ProgressRate fallbackProgressRate(std::string_view line) {
  ProgressRate rate;
  const re2::StringPiece input(line.data(), line.size());
  re2::StringPiece match;
  if (RE2::PartialMatch(input, fallbackSpeedPattern(), &match)) {
    rate.speed = bytesPerSecondOf(std::string_view(match.data(), match.size()));
  }
  if (RE2::PartialMatch(input, fallbackETAPattern(), &match)) {
    rate.eta = secondsOf(std::string_view(match.data(), match.size()));
  }
  return rate;
}

// Both are written for every progress line: compiled formats, appended in
// place.
void appendProgressSpeed(std::string& out, double value) {
  static constexpr std::array<std::string_view, 5> kUnits = {"B/s", "KiB/s", "MiB/s", "GiB/s", "TiB/s"};
  std::size_t unit = 0;
  // Steps by 1024 up to the last unit: 2621440 becomes 2560 and then 2.5, with the unit MiB/s.
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  // Plain bytes and values from 100 up get no decimal.
  if (value >= 100 || unit == 0) {
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:.0f} "), value);
  } else {
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:.1f} "), value);
  }
  out += kUnits[unit];
}

void appendProgressETA(std::string& out, double seconds) {
  // Rounded before it is split, so 59.6 seconds become "01:00" and never "00:60"; negative values
  // count as 0.
  const long long s = std::max(0LL, std::llround(seconds));
  const long long hours = s / 3600, minutes = (s % 3600) / 60, secs = s % 60;
  // Hours appear only when there are any: 3725 gives "01:02:05", 65 gives "01:05".
  if (hours > 0) {
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:02}:{:02}:{:02}"), hours, minutes, secs);
  } else {
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:02}:{:02}"), minutes, secs);
  }
}

}  // namespace kavrin
