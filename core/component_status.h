#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/wire_record.h"

namespace kavrin {

// Readiness of one tool (found, invalid, missing) or of the download back
// end (ready, invalid, missing).
enum class ComponentState { missing, found, ready, invalid };
template <>
struct WireChoice<ComponentState> {
  static constexpr std::string_view name = "ComponentState";
  static constexpr std::string_view about =
      "How ready a tool (found, invalid, missing) or the download back end (ready, invalid, missing) is.";
  static constexpr WireWord<ComponentState> words[] = {
      {ComponentState::found, "found"},
      {ComponentState::ready, "ready"},
      {ComponentState::invalid, "invalid"},
      {ComponentState::missing, "missing"},
  };
};

struct ComponentStatus {
  ComponentState state = ComponentState::missing;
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

template <>
struct WireRecord<ComponentStatus> {
  static constexpr std::string_view name = "ComponentStatusAnswer";
  static constexpr WireErrors errors{"Ungültiger Komponentenstatus"};
  static constexpr auto fields = std::tuple{
      wire::field("state", &ComponentStatus::state),
      wire::field("label", &ComponentStatus::label),
      wire::omitEmpty("detail", &ComponentStatus::detail),
      wire::omitEmpty("displayVersion", &ComponentStatus::displayVersion),
  };
};
template <>
struct WireRecord<ComponentCheckResult> {
  static constexpr std::string_view name = "ComponentCheckAnswer";
  static constexpr WireErrors errors{"Ungültige Komponentenprüfung"};
  static constexpr auto fields = std::tuple{
      wire::field("ytDlp", &ComponentCheckResult::ytDlp),     wire::field("ffmpeg", &ComponentCheckResult::ffmpeg),
      wire::field("ffprobe", &ComponentCheckResult::ffprobe), wire::field("deno", &ComponentCheckResult::deno),
      wire::field("backend", &ComponentCheckResult::backend),
  };
};
inline Json toJson(const ComponentStatus& status) { return recordToJson(status); }
inline Json toJson(const ComponentCheckResult& result) { return recordToJson(result); }

}  // namespace kavrin
