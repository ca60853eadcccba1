/*
 * Reads meaning out of free title text in two independent ways: it picks the best-cased spelling
 * among several versions of a label, and it extracts season and episode numbers. The number search
 * tries the most specific notation first and falls back to looser ones, with 0 standing for "not
 * found" throughout.
 */
#include "analysis/title_text.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>

#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Accepts "S01E02", "s1.e2" and "S1 / E2". The pattern is compiled on first use and deliberately
// never destroyed, so it stays valid during program exit.
const RE2& seasonEpisodePattern() {
  static const RE2& re = *new RE2(R"((?i)\bS([0-9]{1,3})\s*[/.-]?\s*E([0-9]{1,4})\b)");
  return re;
}

const RE2& staffelPattern() {
  static const RE2& re = *new RE2(R"((?i)\bStaffel\s*([0-9]{1,3})\b)");
  return re;
}

// The outer groups demand a non-digit or the text's edge, so "12345/6" does not match as 2345/6.
const RE2& slashPairPattern() {
  static const RE2& re = *new RE2(R"((?:^|[^0-9])([0-9]{1,4})\s*/\s*([0-9]{1,4})(?:[^0-9]|$))");
  return re;
}

const RE2& folgePattern() {
  static const RE2& re = *new RE2(R"((?i)\bFolge\s*([0-9]{1,4})\b)");
  return re;
}

// Returns 0 unless all the digits convert; callers read 0 as missing.
std::int64_t toNumber(re2::StringPiece digits) {
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return 0;
  return value;
}

}  // namespace

// "ard" scores -1, "Ard" 2+1=3 and "ARD" 1+3=4. Text without letters equals its own lowercase form
// and also gets -1.
int displayCaseScore(std::string_view text) {
  std::string_view trimmed = trimView(text);
  if (trimmed.empty()) return 0;
  int score = 2;
  if (toLowerText(trimmed) == trimmed) {
    score = -1;
  } else if (toUpperText(trimmed) == trimmed) {
    score = 1;
  }
  score += static_cast<int>(std::count_if(trimmed.begin(), trimmed.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  return score;
}

// The first non-blank text fixes the label, and later ones only compete if they differ in case
// alone: "ard", "ZDF", "ARD" gives "ARD". Ties keep the earlier spelling.
std::string bestDisplayCasedLabel(std::span<const std::string> texts) {
  std::string_view choice;
  int choiceScore = 0;
  for (const auto& text : texts) {
    std::string_view t = trimView(text);
    if (t.empty()) continue;
    if (choice.empty()) {
      choice = t;
      choiceScore = displayCaseScore(t);
      continue;
    }
    if (!equalFoldText(t, choice)) continue;
    if (int score = displayCaseScore(t); score > choiceScore) {
      choice = t;
      choiceScore = score;
    }
  }
  return std::string(choice);
}

SeasonAndEpisode seasonAndEpisodeFromText(std::string_view text) {
  SeasonAndEpisode out;
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece first;
  re2::StringPiece second;
  // A match here is final, even with a zero: "S00E05" yields episode 5 and no season.
  if (RE2::PartialMatch(input, seasonEpisodePattern(), &first, &second)) {
    out.season = toNumber(first);
    out.episode = toNumber(second);
    out.hasSeason = out.season > 0;
    out.hasEpisode = out.episode > 0;
    return out;
  }
  if (RE2::PartialMatch(input, staffelPattern(), &first)) out.season = toNumber(first);
  out.hasSeason = out.season > 0;
  if (RE2::PartialMatch(input, slashPairPattern(), &first, &second)) {
    const std::int64_t a = toNumber(first);
    const std::int64_t b = toNumber(second);
    // "3/8" gives episode 3; "24/7" and "1/1" are rejected and leave the decision to "Folge". Only
    // the first pair in the text is tried.
    if (a > 0 && b > 1 && b >= a) {
      out.episode = a;
      out.hasEpisode = true;
      return out;
    }
  }
  if (RE2::PartialMatch(input, folgePattern(), &first)) out.episode = toNumber(first);
  out.hasEpisode = out.episode > 0;
  return out;
}

}  // namespace kavrin
