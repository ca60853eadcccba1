#include "download/name_limit.h"

#include <gtest/gtest.h>

#include <string>

#include "download/filename_preview.h"
#include "testing/test_env.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

bool validUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Names of long titles in the scripts that take several bytes a character:
// cut to the budget, never inside a character, the quality kept.
TEST(NameLimit, LongNamesAreCutOnACharacterBoundary) {
  const std::size_t budget = outputBaseNameBudget(kDefaultFileNameMax);
  EXPECT_EQ(budget, 255u - kToolNameSuffixReserve - kNumberingReserve);
  EXPECT_EQ(outputBaseNameBudget(14), 16u);  // a tiny limit still leaves a name

  struct Case {
    const char* name;
    std::string base;
    std::string keptEnd;  // the name still ends with this
  };
  const Case cases[] = {
      {"84 CJK characters", repeat("\u6f22", 84), ""},
      {"150 times A umlaut", repeat("\u00c4", 150), ""},
      {"emoji", repeat("\U0001F600", 70), ""},
      {"title with quality", repeat("\u6f22", 90) + " - 1080p", " - 1080p"},
      {"prefix, title, quality", "S01E02 - " + repeat("\u00c4", 150) + " - 720p", " - 720p"},
      {"no separator, mixed", "a" + repeat("\u00c4", 140), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fitted = fitFileBaseName(c.base, budget);
    EXPECT_LE(fitted.size(), budget);
    EXPECT_GE(fitted.size(), budget - 4);
    EXPECT_TRUE(validUtf8(fitted));
    EXPECT_TRUE(fitted.ends_with(c.keptEnd)) << fitted;
    EXPECT_TRUE(c.base.starts_with(fitted.substr(0, 6)));
  }
  EXPECT_EQ(fitFileBaseName("Clip - 720p", budget), "Clip - 720p");
  EXPECT_EQ(fitFileBaseName("Der Titel. Ende", 10), "Der Titel");  // no dot or blank at the cut
  EXPECT_EQ(cutUtf8("a\u00c4b", 2), "a");
  EXPECT_EQ(cutUtf8("a\u00c4b", 3), "a\u00c4");
}

// What follows a name is room for the longest format id the tool may
// write: as much as a 94-byte id from an HLS rendition's NAME takes, as
// little as short ids need, and the usual allowance when none is known.
TEST(NameLimit, TheReserveIsWhatTheFormatIdsNeed) {
  struct Case {
    std::size_t idBytes;
    std::size_t budget;
  };
  const Case cases[] = {{94, 255 - 28 - 94 - 8}, {8, 255 - 28 - 8 - 8}, {0, 255 - 64 - 8}, {250, 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(outputBaseNameBudget(255, c.idBytes), c.budget) << c.idBytes;
    // The longest intermediate name the tool makes of a name that long.
    if (c.idBytes > 0 && c.budget > 16) {
      const std::string longest =
          std::string(c.budget, 'a') + ".f" + std::string(c.idBytes, 'i') + ".webm.part-Frag999999.part";
      EXPECT_LE(longest.size(), 255u) << c.idBytes;
    }
  }
}

// The tool's names must fit the staging folder, the published file (and
// its thumbnail) the target folder: a target with a short limit costs a
// name only what that file needs.
TEST(NameLimit, EachFolderLimitsWhatIsWrittenInIt) {
  struct Case {
    std::size_t staging, target, idBytes;
    const char* extension;
    std::size_t budget;
  };
  const Case cases[] = {
      {255, 255, 0, "mp4", 255 - 64 - 8},  // the tool's names are the longer ones
      {255, 60, 0, "mp4", 60 - 8 - 4},     // " (n)" and ".mp4" (or ".jpg")
      {255, 60, 0, "webm", 60 - 8 - 5},
      {255, 60, 0, "", 60 - 8 - 4},        // the thumbnail's ".jpg" at least
      {80, 255, 0, "mp4", 16},             // a tiny staging limit still leaves a name
      {255, 20, 0, "mp4", 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jobBaseNameBudget(c.staging, c.target, c.idBytes, c.extension), c.budget)
        << c.staging << " " << c.target << " " << c.extension;
  }
}

TEST(NameLimit, FoldersTellTheirLimit) {
  testing::ScopedTestEnv env;
  EXPECT_EQ(folderNameMax(env.root().string()), 255u);
  // A folder that does not exist yet: its nearest existing parent's.
  EXPECT_EQ(folderNameMax((env.root() / "neu" / "tiefer").string()), 255u);
}

// The preview shows the name the download will really get.
TEST(NameLimit, ThePreviewShowsTheShortenedName) {
  FilenamePreviewRequest p;
  p.mode = DownloadMode::video;
  p.videoFormat = "mp4";
  p.pattern = "{title}";
  p.title = repeat("\u00c4", 150);
  const FilenamePreviewResult shown = buildDownloadFilenamePreview(p);
  ASSERT_TRUE(shown.success);
  EXPECT_EQ(shown.filename, fitFileBaseName(p.title, outputBaseNameBudget(kDefaultFileNameMax)) + ".mp4");
  EXPECT_LT(shown.filename.size(), p.title.size());
}

}  // namespace
}  // namespace kavrin
