#pragma once

#include <cstdint>
#include <string>

#include "shell/json.h"

namespace kavrin {

// Readiness of one tool ("found", "invalid", "missing") or of the download
// back end ("ready", "invalid", "missing").
struct ComponentStatus {
  std::string state;
  std::string label;           // German, for the page
  std::string detail;          // path of the tool; reason of a back end that is not ready
  std::string rawVersion;      // never sent to the page
  std::string displayVersion;  // normalised for ffmpeg and ffprobe
};

struct ComponentCheckResult {
  ComponentStatus ytDlp;
  ComponentStatus ffmpeg;
  ComponentStatus ffprobe;
  ComponentStatus deno;
  ComponentStatus backend;
};

// One remembered check: its time (RFC 3339, UTC, up to nine fractional
// digits) and result.
struct ComponentCheckSnapshot {
  std::string checkedAtUTC;
  std::int64_t checkedAtUnixNano = 0;
  ComponentCheckResult result;
};

Json toJson(const ComponentStatus& status);
Json toJson(const ComponentCheckResult& result);

}  // namespace kavrin
