#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/component_status.h"

namespace kavrin {

class App;

// Looks for each tool the way the tool search does, proves the file it finds
// with a fresh health check and derives the back end's readiness. Never
// fails. Holds app->componentProbeMu for the whole check; remembers the first
// and the latest result on the App and records a session event.
ComponentCheckResult CheckComponents(App* app);

// One tool: the first local candidate that exists decides ("found" when it
// passes its health check, else "invalid"); then PATH when allowed; else
// "missing".
ComponentStatus inspectBinaryWithCache(const App* app, std::string_view tool, bool useCache);

void rememberComponentCheck(App& app, const ComponentCheckResult& result);

// The session event of a check: type "component-check", phase "result".
void recordComponentCheckResult(App& app, const ComponentCheckResult& result);

// Versions for display: ffmpeg/ffprobe build strings are cut at a builder
// marker and shortened to their release number or build date.
std::pair<std::string, std::string> normalizeComponentVersion(std::string_view tool, std::string_view version);
std::string componentTechnicalVersion(std::string_view tool, std::string_view version);

// RFC 3339 in UTC with up to nine fractional digits, trailing zeros dropped.
std::string formatRFC3339NanoUTC(std::int64_t unixNano);

}  // namespace kavrin
