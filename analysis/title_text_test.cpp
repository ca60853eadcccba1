/*
 * Table-driven checks of the case score, the label choice and the season and episode parser. Each
 * test loops over rows of input and expected result, so a new case is one more row.
 */
#include "analysis/title_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavrin {
namespace {

TEST(TitleText, DisplayCaseScore) {
  // The two umlaut rows split the rule: in "ÄRGER" the Ä counts towards all upper case (1) but
  // adds no point, so only R, G, E and R add 4.
  const std::pair<const char*, int> cases[] = {
      {"mein mix", -1}, {"Mein Mix", 4}, {"MEIN MIX", 8}, {"  ", 0}, {"123", -1}, {"ÄRGER", 1 + 4}, {"äRger", 2 + 1},
  };
  for (auto [text, score] : cases) EXPECT_EQ(displayCaseScore(text), score) << text;
}

TEST(TitleText, BestDisplayCasedLabel) {
  struct Case {
    std::vector<std::string> texts;
    const char* best;
  };
  const std::vector<Case> cases = {
      {{"", " mein mix ", "Mein Mix", "MEIN MIX"}, "MEIN MIX"},
      {{"Mein Mix", "mein mix"}, "Mein Mix"},             // a lower score never replaces
      {{"Staffel 1", "Tatort", "STAFFEL 1"}, "STAFFEL 1"},  // other texts are ignored
      {{"Tatort", "Krimi"}, "Tatort"},
      {{" ", ""}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(bestDisplayCasedLabel(c.texts), c.best);
}

TEST(TitleText, SeasonAndEpisode) {
  struct Case {
    const char* text;
    SeasonAndEpisode want;
  };
  // Rows that must find nothing matter as much as the hits: zero numbers leave both flags false,
  // and "Nachfolge" must not match by its ending.
  const Case cases[] = {
      {"Die Küstenwache S02E05", {2, 5, true, true}},
      {"s3 - e12 Finale", {3, 12, true, true}},
      {"S00E00", {0, 0, false, false}},
      {"Staffel 3, Folge 7", {3, 7, true, true}},
      {"Staffel 2: Der Leuchtturm (3/10)", {2, 3, true, true}},
      {"Das Wrack (10/3)", {0, 0, false, false}},
      {"Teil 1/1", {0, 0, false, false}},
      {"Folge 12", {0, 12, false, true}},
      {"Nachfolge 12", {0, 0, false, false}},
      {"", {0, 0, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(seasonAndEpisodeFromText(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace kavrin
