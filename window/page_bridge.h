#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/bridge.h"

namespace kavrin {

// The name of the script message channel the page runtime posts to.
inline constexpr std::string_view kPageMessageChannel = "kavrin";

// The script injected at document start: it defines `window.kavrin` (call,
// on, methods, window operations) on top of the message channel, and the
// hidden entry points through which the shell settles calls and delivers
// events.
std::string pageRuntimeScript(const std::vector<std::string>& methods);

// One message from the page runtime.
struct PageMessage {
  enum class Kind { Invalid, Call, Window };
  Kind kind = Kind::Invalid;
  std::int64_t id = 0;     // set for calls and for window queries that answer
  std::string method;      // Call: the bridge method
  Json args;               // Call: the argument array
  // Window: minimise, toggleMaximise, isMaximised, quit, restart (a quit
  // after which the program starts anew); keepState (a part of the page's
  // own state, kept for the page that is loaded after it when its process
  // ends) and keptState; readClipboard (the desktop clipboard's text);
  // language (the page's document language, whenever it changes).
  std::string windowOp;
  std::string text;        // keepState: the state to keep; language: the language
  std::string part;        // keepState, keptState: which part ("" for the first)
};

// A lone surrogate in the text reads as U+FFFD (as in every JSON the back end
// reads). A message that is no valid call or window operation is Invalid;
// its id, when it has a usable one, is kept so the call can still be
// answered with kInvalidPageMessage.
PageMessage parsePageMessage(std::string_view text);
inline constexpr std::string_view kInvalidPageMessage = "invalid page message";

// Scripts the shell evaluates in the page: settle call `id` with an answer
// (a method's error rejects the promise with an Error carrying its text as
// `message` and its BridgeErrorKind word as `kind`), or deliver an event to
// the page's listeners.
std::string settleScript(std::int64_t id, const BridgeAnswer& answer);
std::string emitScript(std::string_view name, const Json& payload);
// The same for a payload that is already JSON text.
std::string emitScriptText(std::string_view name, std::string_view payloadJson);

}  // namespace kavrin
