#include "media/source_errors.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(ToolTextSigns, UnreachableSourceOnlyFromTheLastErrorLine) {
  const std::pair<const char*, bool> cases[] = {
      // The source answered with an error status.
      {"[generic] Extracting URL: http://127.0.0.1:1/x.m3u8\n"
       "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found (caused by <HTTPError 404: Not "
       "Found>)\n",
       true},
      {"ERROR: [generic] Unable to download webpage: HTTP Error 410: Gone\n", true},
      {"ERROR: [generic] Unable to download webpage: HTTP Error 503: Service Unavailable\n", true},
      {"\x1b[0;31mERROR:\x1b[0m [generic] Unable to download webpage: HTTP Error 404: Not Found\n", true},
      // Name lookup and connection failures, in the words of both transports.
      {"ERROR: [generic] Unable to download webpage: <urlopen error [Errno -2] Name or service not known>\n", true},
      {"ERROR: [generic] Unable to download webpage: [Errno -3] Temporary failure in name resolution "
       "(caused by TransportError('[Errno -3] Temporary failure in name resolution'))\n",
       true},
      {"ERROR: [generic] Unable to download webpage: Failed to resolve 'kavrin.invalid' "
       "([Errno -5] No address associated with hostname)\n",
       true},
      {"ERROR: [generic] Unable to download webpage: [Errno 111] Connection refused "
       "(caused by TransportError('[Errno 111] Connection refused'))\n",
       true},
      // Failures that say nothing about the source being down.
      {"ERROR: Unsupported URL: https://example.org/page\n", false},
      {"ERROR: [youtube] abc: This live event will begin in 3 hours.\n", false},
      {"ERROR: [generic] Unable to download webpage: The read operation timed out\n", false},
      {"ERROR: [youtube] abc: Requested format is not available\n", false},
      // An error status in a warning, or in an earlier error line, is not the failure.
      {"WARNING: [youtube] Unable to download thumbnail: HTTP Error 404: Not Found\n"
       "ERROR: [youtube] abc: Video unavailable\n",
       false},
      {"ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found\n"
       "ERROR: [generic] Unsupported URL: https://example.org/other\n",
       false},
      // No error line at all: a time limit or a crash.
      {"HTTP Error 404: Not Found\n", false},
      {"[generic] slow\nanalyse-timeout: die Analyse hat laenger als 90s gedauert", false},
      {"", false},
      // Statuses that are no errors.
      {"ERROR: [generic] Unable to download webpage: HTTP Error 304: Not Modified\n", false},
      {"ERROR: [generic] Unable to download webpage: HTTP Error 4040\n", false},
  };
  for (const auto& [text, unreachable] : cases) {
    EXPECT_EQ(toolTextShows(text, ToolTextSign::sourceUnreachable), unreachable) << text;
  }
}

// Each sign is read from the tool's own words, wherever they stand in the
// output, and from nothing else.
TEST(ToolTextSigns, SignsOfADownloadRun) {
  struct Case {
    const char* text;
    ToolTextSign sign;
    bool shown;
  };
  const Case cases[] = {
      {"[info] abc: Downloading 1 format(s)\nERROR: [youtube] abc: Requested format is not available. Use "
       "--list-formats for a list of available formats\n",
       ToolTextSign::noAllowedFormat, true},
      {"ERROR: [YOUTUBE] ABC: REQUESTED FORMAT IS NOT AVAILABLE\n", ToolTextSign::noAllowedFormat, true},
      {"ERROR: [youtube] abc: Video unavailable\n", ToolTextSign::noAllowedFormat, false},
      {"[download] Got error: HTTP Error 404. Retrying fragment 3 (1/10)...\n"
       "ERROR: fragment 3 not found, unable to continue\n",
       ToolTextSign::fragmentUnavailable, true},
      {"ERROR: Fragment 12 not found, unable to continue", ToolTextSign::fragmentUnavailable, true},
      {"[download] Skipping fragment 3 ...\n", ToolTextSign::fragmentUnavailable, false},
      {"ERROR: Postprocessing: WARNING: unable to obtain file audio codec with ffprobe\n",
       ToolTextSign::fileWithoutAudio, true},
      {"ERROR: Postprocessing: audio conversion failed\n", ToolTextSign::fileWithoutAudio, false},
      {"[info] There are no video thumbnails to download\n", ToolTextSign::noSourceThumbnail, true},
      {"[info] Downloading video thumbnail 0 ...\n", ToolTextSign::noSourceThumbnail, false},
      {"", ToolTextSign::noSourceThumbnail, false},
  };
  for (const auto& c : cases) EXPECT_EQ(toolTextShows(c.text, c.sign), c.shown) << c.text;
}

TEST(ToolTextSigns, MessageLinesAndProviderRating) {
  EXPECT_TRUE(isToolMessageLine("WARNING: [youtube] abc: nsig extraction failed"));
  EXPECT_TRUE(isToolMessageLine("ERROR: Unsupported URL: https://example.org/"));
  EXPECT_FALSE(isToolMessageLine("Titel mit ERROR: im Namen"));
  EXPECT_FALSE(isToolMessageLine("https://example.org/a"));

  EXPECT_EQ(rateProviderFailure("ERROR: [youtube] abc: Sign in to confirm you're not a bot"),
            ProviderFailureRating::blocked);
  EXPECT_EQ(rateProviderFailure("ERROR: [youtube] abc: Private video"), ProviderFailureRating::blocked);
  // A time limit or a missing format is the run's failure, whatever else the text says.
  EXPECT_EQ(rateProviderFailure("analyse-timeout nach Private video"), ProviderFailureRating::failed);
  EXPECT_EQ(rateProviderFailure("ERROR: unknown"), ProviderFailureRating::failed);
}

}  // namespace
}  // namespace kavrin
