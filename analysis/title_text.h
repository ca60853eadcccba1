#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kavrin {

// How "display-like" the casing of a text is: 0 for a blank text; -1 when
// it has no upper-case letters (or no letters), 1 when it is all upper case,
// 2 for mixed case; plus one for every ASCII capital. "mein mix" scores -1,
// "Mein Mix" 4, "MEIN MIX" 8.
int displayCaseScore(std::string_view text);

// The first non-blank text (trimmed); a later text equal to it without
// regard to case replaces it when it scores strictly higher. Texts that
// differ otherwise are ignored. Empty when every text is blank.
std::string bestDisplayCasedLabel(std::span<const std::string> texts);

// Season and episode numbers written in a title: "S2E5", "Staffel 3",
// "3/10" (episode 3 of 10) or "Folge 7".
struct SeasonAndEpisode {
  std::int64_t season = 0;
  std::int64_t episode = 0;
  bool hasSeason = false;
  bool hasEpisode = false;

  bool operator==(const SeasonAndEpisode&) const = default;
};
SeasonAndEpisode seasonAndEpisodeFromText(std::string_view text);

}  // namespace kavrin
