/*
 * Turns environment variables, reached through a lookup that may return null, into an AppTestSeams
 * that keeps its defaults unless the switch is exactly "1"; the process variant only supplies
 * std::getenv as that lookup.
 */
#include "window/window_test_seams.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace kavrin {

AppTestSeams windowTestSeams(const std::function<const char*(const char*)>& environment) {
  AppTestSeams seams;
  const char* automation = environment("KAVRIN_TEST_AUTOMATION");
  if (automation == nullptr || std::string_view(automation) != "1") return seams;
  if (const char* connectTo = environment("KAVRIN_TEST_HTTPS_CONNECT_TO")) {
    std::string_view rest(connectTo);
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      // Without a comma the length is npos, which takes the whole rest; "a,,b" gives "a", "" and
      // "b", and the empty entry is dropped.
      std::string_view entry = rest.substr(0, comma);
      if (!entry.empty()) seams.httpsConnectTo.emplace_back(entry);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (const char* caFile = environment("KAVRIN_TEST_HTTPS_CA_FILE")) seams.httpsCaFile = caFile;
  if (const char* rate = environment("KAVRIN_TEST_PUBLISH_BYTES_PER_SECOND")) {
    std::uint64_t value = 0;
    const std::string_view text(rate);
    // The number must use up the whole text: "12k" stops at the "k" and is ignored, as is a value
    // too large for 64 bits.
    if (auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        ec == std::errc() && end == text.data() + text.size()) {
      seams.publishBytesPerSecond = value;
    }
  }
  return seams;
}

AppTestSeams windowTestSeamsFromEnvironment() {
  return windowTestSeams([](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace kavrin
