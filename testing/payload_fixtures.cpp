/*
 * Reads recorded yt-dlp documents from the source tree and decodes them, the decoding loader
 * building on the text loader.
 */
#include "testing/payload_fixtures.h"

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace kavrin {

std::string loadPayloadFixtureText(const std::string& name) {
  return testing::readFile(testing::sourceDir() / "testing" / "fixtures" / "ytdlp" / name);
}

mediaProbePayload loadPayloadFixture(const std::string& name) {
  auto payload = parseMediaProbePayload(loadPayloadFixtureText(name));
  EXPECT_TRUE(payload.has_value()) << "fixture does not decode: " << name;
  // A failed EXPECT_TRUE does not end the test, so a default payload stands in for the absent one.
  return payload.value_or(mediaProbePayload{});
}

}  // namespace kavrin
