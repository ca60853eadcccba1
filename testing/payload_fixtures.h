#pragma once

#include <string>

#include "media/analysis_payload.h"

namespace kavrin {

// Recorded-shape yt-dlp info documents in testing/fixtures/ytdlp/.
std::string loadPayloadFixtureText(const std::string& name);

// The fixture decoded; fails the running test when it does not decode.
mediaProbePayload loadPayloadFixture(const std::string& name);

}  // namespace kavrin
