#include "analysis/source_unreachable.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(SourceUnreachable, OnlyTheLastErrorLineDecides) {
  const std::pair<const char*, bool> cases[] = {
      // The source answered with an error status.
      {"[generic] Extracting URL: http://127.0.0.1:1/x.m3u8\n"
       "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found (caused by <HTTPError 404: Not Found>)\n",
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
    EXPECT_EQ(failureShowsSourceUnreachable(text), unreachable) << text;
  }
}

}  // namespace
}  // namespace kavrin
