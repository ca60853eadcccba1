/*
 * Works out which quality label a downloaded video should carry and compares it with the measured
 * one. Labels from the request and from the formats go through the same parser, and the probe's
 * height through the same normalisation, so both sides of the comparison are spelled alike. An
 * expectation is built first, then checked against the probe, and on failure rebuilt once from
 * fresh formats. The only state kept here is the compiled pattern; the caller owns the
 * expectation, which the re-analysis may replace.
 */
#include "selftest/smoke_video_quality.h"

#include <charconv>

#include <re2/re2.h>

#include "analysis/log_quote.h"
#include "selftest/smoke_messages.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

const RE2& qualityPattern() {
  // Allocated once and not destroyed, so it stays usable while other statics are torn down at
  // exit. Three or four digits of height are required, and a rate, if given, needs two or three:
  // "80p" and "720p6" do not match.
  static const RE2& pattern = *new RE2(R"((?i)^(\d{3,4})p(?:(\d{2,3}))?$)");
  return pattern;
}

// Height decides before frame rate: 1080p beats 720p60, and 1080p60 beats 1080p.
bool higher(const SmokeVideoQuality& a, const SmokeVideoQuality& b) {
  if (a.Height != b.Height) return a.Height > b.Height;
  return a.FPS > b.FPS;
}

// Relies on the pattern for its input: at most four digits, so the value cannot overflow and a
// parse cannot fail.
std::int64_t decimal(std::string_view digits) {
  std::int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// The highest quality of the parseable list entries whose height is at most
// `maxHeight` (0: any height); the first of equals wins.
std::optional<SmokeVideoQuality> highestListed(const AvailableFormats& formats, std::int64_t maxHeight) {
  std::optional<SmokeVideoQuality> best;
  for (const std::string& label : formats.VideoQualities) {
    auto q = parseSmokeVideoQuality(label);
    // Entries such as "best" do not parse and are skipped. The limit is compared with the
    // normalised height, so a "1088p" entry counts as 1080 and passes a limit of 1080.
    if (!q || (maxHeight > 0 && q->Height > maxHeight)) continue;
    // Strictly higher, so an equal later entry does not replace the one already found.
    if (!best || higher(*q, *best)) best = q;
  }
  return best;
}

}  // namespace

std::optional<SmokeVideoQuality> parseSmokeVideoQuality(std::string_view label) {
  const std::string text = asciiLower(trimSpace(label));
  std::string heightText, rateText;
  if (!RE2::FullMatch(text, qualityPattern(), &heightText, &rateText)) return std::nullopt;
  const std::int64_t height = decimal(heightText);
  // "000p" fits the pattern, so zero has to be turned away here; "720p00" is caught the same way
  // below.
  if (height <= 0) return std::nullopt;
  double fps = 0;
  if (!rateText.empty()) {
    fps = static_cast<double>(decimal(rateText));
    if (fps <= 0) return std::nullopt;
  }
  SmokeVideoQuality q;
  q.Height = normalizeCommonVideoHeight(height);
  q.FPS = fps;
  q.Label = videoQualityLabel(q.Height, fps);
  return q;
}

std::optional<SmokeVideoQuality> bestSmokeVideoQuality(const AvailableFormats& formats) {
  // A BestVideo that does not parse, empty included, falls through to the list.
  if (auto best = parseSmokeVideoQuality(formats.BestVideo)) return best;
  return highestListed(formats, 0);
}

std::expected<SmokeVideoQualityExpectation, Error> buildSmokeVideoQualityExpectation(std::string_view requestedText,
                                                                                     const AvailableFormats& formats) {
  SmokeVideoQualityExpectation expectation;
  expectation.Requested = asciiLower(trimSpace(requestedText));
  if (expectation.Requested.empty()) expectation.Requested = "best";
  auto sourceBest = bestSmokeVideoQuality(formats);
  if (!sourceBest) return std::unexpected(Error("Maximalqualität der Quelle konnte nicht bestimmt werden"));
  expectation.SourceBest = *sourceBest;
  // "best" is handled before the parser sees it, as it is not a height label and would be refused
  // as invalid.
  if (expectation.Requested == "best") {
    expectation.Expected = sourceBest->Label;
    return expectation;
  }
  auto requested = parseSmokeVideoQuality(expectation.Requested);
  if (!requested) {
    return std::unexpected(Error("Angeforderte Videoqualität " + quoteForLog(expectation.Requested) + " ist ungültig"));
  }
  // The frame rate of the request does not limit: 720p asks for 720p60 too.
  auto chosen = highestListed(formats, requested->Height);
  if (!chosen) {
    return std::unexpected(Error("Quelle bietet kein analysiertes Videoformat bis höchstens " + requested->Label));
  }
  // Taken from the list even if BestVideo would fit: with BestVideo "720p", a list of "480p" and a
  // request for 720p, SourceBest is 720p but Expected is 480p.
  expectation.Expected = chosen->Label;
  return expectation;
}

std::string actualSmokeVideoQuality(const SmokeMediaProbe& probe) {
  if (!probe.HasVideo || probe.Height <= 0) return {};
  return videoQualityLabel(normalizeCommonVideoHeight(probe.Height), probe.FrameRate);
}

SmokeCheck smokeVideoQualityCheck(std::string_view fileName, const SmokeVideoQualityExpectation& expectation,
                                  const SmokeMediaProbe& probe) {
  const std::string actual = actualSmokeVideoQuality(probe);
  SmokeCheck check;
  check.name = equalFoldText(expectation.Requested, "best") ? "Maximale Videoqualität" : "Gewählte Videoqualität";
  // The labels must agree, so a better file fails too: 1080p50 does not meet an expected 1080p. A
  // file without a main video stream has an empty label and fails.
  check.status = !actual.empty() && equalFoldText(actual, expectation.Expected) ? SmokeStatus::pass : SmokeStatus::fail;
  check.message = std::string(fileName) + ": Quelle " + expectation.SourceBest.Label + " · angefordert " +
                  expectation.Requested + " · erwartet " + expectation.Expected + " · Datei " +
                  (actual.empty() ? std::string("kein Hauptvideostream") : actual);
  return check;
}

SmokeCheck checkSmokeVideoQualityWithReanalysis(std::string_view fileName, SmokeVideoQualityExpectation& expectation,
                                                const SmokeMediaProbe& probe, const SmokeFormatsLookup& lookup) {
  SmokeCheck check = smokeVideoQualityCheck(fileName, expectation, probe);
  // An empty lookup switches the re-analysis off and leaves the first result as it is.
  if (check.status == SmokeStatus::pass || !lookup) return check;

  auto fresh = lookup(expectation.SourceURL);
  if (!fresh) {
    check.message += " · Nachanalyse fehlgeschlagen: " + smokeCleanMessage(fresh.error().message());
    return check;
  }
  // Such an answer says nothing usable about what the source offers now, so the first failure is
  // returned without a note.
  if (fresh->SourceError || !trimSpace(fresh->ErrorMessage).empty() || !fresh->HasRealMedia) return check;
  auto freshExpectation = buildSmokeVideoQualityExpectation(expectation.Requested, *fresh);
  if (!freshExpectation) return check;
  // The builder leaves SourceURL empty; without this copy the replacement below would lose the
  // page address.
  freshExpectation->SourceURL = expectation.SourceURL;

  SmokeCheck freshCheck = smokeVideoQualityCheck(fileName, *freshExpectation, probe);
  // Example: 1080p was expected, the file shows 720p and the source now offers 720p at most. The
  // fresh check passes with another label than before, so the result becomes blocked instead of
  // fail.
  if (freshCheck.status == SmokeStatus::pass && !equalFoldText(freshExpectation->Expected, expectation.Expected)) {
    freshCheck.status = SmokeStatus::blocked;
    freshCheck.message += " · Quelle änderte sich seit der Erstanalyse";
    // The one path that changes the caller's expectation; the other returns leave it as it was.
    expectation = *freshExpectation;
    return freshCheck;
  }
  check.message += " · Nachanalyse erwartet " + freshExpectation->Expected;
  return check;
}

}  // namespace kavrin
