#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/cancel_token.h"
#include "base/error.h"
#include "base/json.h"

namespace kavrin {

// What a part of the program needs of the application, as small interfaces:
// a part that takes one of these instead of the whole App can be handed a
// fake in its tests. App implements all of them.

// Sends a named event to the page (nothing happens without a window).
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emitEvent(std::string_view name, const Json& payload) const = 0;
  // The same with a payload that is already JSON text (frequent events skip
  // building a Json value); receivers that keep values read it back.
  virtual void emitEventText(std::string_view name, std::string payloadJson) const {
    emitEvent(name, parseJsonText(payloadJson));
  }
  // A passing event: one the next event with the same key makes obsolete (a
  // running transfer's progress). The window may hold it a moment and hand
  // it over with the others; every other event takes the held ones along
  // ahead of itself, so the order of each sender's events stays.
  virtual void emitPassingEventText(std::string_view name, std::string_view /*key*/, std::string payloadJson) const {
    emitEventText(name, std::move(payloadJson));
  }
  // False when nothing receives events, so a sender may skip building them.
  virtual bool listening() const { return true; }
};

// Where the program keeps one of its state files: inside the self-test's
// state root while one runs, else in the program's configuration folder.
// Nothing is created.
class StateFolder {
 public:
  virtual ~StateFolder() = default;
  virtual std::expected<std::filesystem::path, Error> stateFilePath(std::string_view name) const = 0;
};

// Finds a tool ("yt-dlp", "ffmpeg", "ffprobe", "deno") the way the program
// runs it: its checked executable path, or why it cannot be used. A call
// whose token ends stops waiting for the tool's check at once.
class ToolLocator {
 public:
  virtual ~ToolLocator() = default;
  virtual std::expected<std::string, Error> toolExecutable(std::string_view tool, const CancelToken& token) const = 0;
  std::expected<std::string, Error> toolExecutable(std::string_view tool) const {
    return toolExecutable(tool, CancelToken());
  }
  // The file for a run that tells a working tool from a broken one by
  // itself (its failure is handled like a missing tool), so it needs no
  // version check first: the checked one when known.
  virtual std::expected<std::string, Error> uncheckedToolExecutable(std::string_view tool) const {
    return toolExecutable(tool);
  }
  // Starts the checks of the tools a call is about to ask for, side by
  // side, without waiting for them; once `owner` ends, a check nobody waits
  // for is ended.
  virtual void startToolChecks(std::span<const std::string_view> /*tools*/, const CancelToken& /*owner*/ = {}) const {}
};

}  // namespace kavrin
