/*
 * Answers the page's calls by name and keeps the table they are looked up in. A call passes from
 * the name lookup through the argument count to the registered handler, and comes back as an
 * answer holding either a Json value, an error text or ready JSON text that is parsed only when
 * read as a value. The table has no lock, so registration must be finished before calls arrive
 * from several threads. Long-running calls are also counted, under a lock of their own, so that a
 * shutdown can wait for them.
 */
#include "core/bridge.h"

#include "core/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

namespace kavrin {

BridgeAnswer BridgeAnswer::ofJsonText(std::string text) {
  // The null Json only makes the base a success; text_ is what the readers go by from here on.
  BridgeAnswer answer{Json()};
  answer.text_ = std::move(text);
  return answer;
}

std::string BridgeAnswer::jsonText() const& {
  if (text_) return *text_;
  return dumpJson(Base::value());
}

// Gives the text away instead of copying a listing that may be large, so the answer must not be
// read afterwards.
std::string BridgeAnswer::jsonText() && {
  if (text_) return std::move(*text_);
  return dumpJson(Base::value());
}

const Json& BridgeAnswer::value() const& {
  // An error goes to the base as well, whose value() throws. The parsed text is kept in a mutable
  // member, so even this const read writes: the first reading of one answer must not happen on two
  // threads at once.
  if (!text_ || !has_value()) return Base::value();
  if (!parsed_) parsed_ = parseJsonText(*text_);
  return *parsed_;
}

// Changes made through this reference stay in the parsed value; jsonText() goes on returning the
// written text.
Json& BridgeAnswer::value() & {
  if (!text_ || !has_value()) return Base::value();
  if (!parsed_) parsed_ = parseJsonText(*text_);
  return *parsed_;
}

BridgeErrorKind bridgeErrorKindOf(const Error& error) {
  const std::error_code code = error.code();
  // Code numbers have a meaning only within their category, so a foreign code must be turned away
  // before the cast, or it could pass for one of our kinds.
  if (code.category() != kavrinErrorCategory()) return BridgeErrorKind::failed;
  switch (static_cast<ErrorKind>(code.value())) {
    case ErrorKind::canceled:
      return BridgeErrorKind::canceled;
    case ErrorKind::timedOut:
      return BridgeErrorKind::timedOut;
    case ErrorKind::nameTaken:
      return BridgeErrorKind::nameTaken;
    case ErrorKind::corrupt:
      return BridgeErrorKind::corrupt;
    case ErrorKind::unsupported:
      return BridgeErrorKind::unsupported;
    case ErrorKind::locked:
      return BridgeErrorKind::locked;
    case ErrorKind::unreachable:
      return BridgeErrorKind::unreachable;
    // Has no counterpart for the page and ends as failed. With no default label, a compiler can
    // warn when a new ErrorKind lacks its case.
    case ErrorKind::worded:
      break;
  }
  return BridgeErrorKind::failed;
}

void BridgeCallsInFlight::enter() {
  std::lock_guard lock(mu_);
  ++count_;
}

void BridgeCallsInFlight::leave() {
  std::lock_guard lock(mu_);
  // The first test keeps an unmatched leave() from wrapping the unsigned count. Waiters are woken
  // only on reaching zero: with two calls in flight, the first leave() goes from 2 to 1 silently
  // and the second notifies.
  if (count_ > 0 && --count_ == 0) idle_.notify_all();
}

std::size_t BridgeCallsInFlight::count() const {
  std::lock_guard lock(mu_);
  return count_;
}

bool BridgeCallsInFlight::waitIdle(std::chrono::milliseconds limit) const {
  // The condition is tested before any waiting, so an idle App answers true at once, and once more
  // when time runs out. A new call may enter as soon as the lock is released.
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, limit, [this] { return count_ == 0; });
}

void BridgeTable::addHandler(std::string name, std::size_t arity, std::size_t optional, BridgeCallKind kind,
                             BridgeHandler handler) {
  // Two methods under one name would leave the page calling whichever came
  // last; the table is built once at start, so the program refuses to start.
  if (methods_.contains(name)) {
    std::fprintf(stderr, "bridge: the method %s is registered twice\n", name.c_str());
    std::abort();
  }
  auto key = name;
  // The add() templates find the new entry through this key to fill in its types and argument
  // names, which are left empty here.
  lastAdded_ = key;
  methods_[key] = BridgeMethod{std::move(name), arity, optional, kind, std::move(handler), {}, {}, {}};
}

void BridgeTable::addEventType(std::string_view name, Json payload) {
  if (events_.contains(std::string(name))) {
    std::fprintf(stderr, "bridge: the event %.*s is declared twice\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  events_[std::string(name)] = std::move(payload);
}

const BridgeMethod* BridgeTable::find(std::string_view name) const {
  auto it = methods_.find(std::string(name));
  return it == methods_.end() ? nullptr : &it->second;
}

std::vector<std::string> BridgeTable::names() const {
  std::vector<std::string> out;
  out.reserve(methods_.size());
  for (const auto& [name, _] : methods_) out.push_back(name);
  // The hash map has no dependable order; sorting keeps the description the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

Json BridgeTable::describe() const {
  Json methods = Json::array();
  for (const auto& name : names()) {
    const BridgeMethod& m = methods_.at(name);
    Json args = Json::array();
    for (std::size_t i = 0; i < m.argTypes.size(); ++i) {
      Json arg = Json::object();
      // Methods registered without names have an empty argNames, so their arguments carry only the
      // type and optional keys merged in below.
      if (i < m.argNames.size()) arg["name"] = m.argNames[i];
      arg.update(m.argTypes[i]);
      args.push_back(std::move(arg));
    }
    methods.push_back(Json{{"name", name}, {"args", std::move(args)}, {"result", m.resultType}});
  }
  // Named entries in name order, each as {"name", ...its description}.
  auto listed = [](const std::map<std::string, Json, std::less<>>& entries) {
    Json out = Json::array();
    for (const auto& [name, entry] : entries) {
      Json item = Json{{"name", name}};
      item.update(entry);
      out.push_back(std::move(item));
    }
    return out;
  };
  // The error kind is described once more into a copy, so that its choice
  // is listed even when no record holds it.
  WireCatalog catalog = catalog_;
  // Has to run before the lists are taken from this catalog, as it may add to it.
  Json errorKind = describeWireType<BridgeErrorKind>(catalog);
  Json events = Json::array();
  for (const auto& [name, payload] : events_) events.push_back(Json{{"name", name}, {"payload", payload}});
  return Json{{"methods", std::move(methods)},
              {"records", listed(catalog.records)},
              {"choices", listed(catalog.choices)},
              {"events", std::move(events)},
              {"errorKind", std::move(errorKind)}};
}

BridgeAnswer BridgeTable::call(App& app, std::string_view name, const Json& args, BridgeFailure* failure) const {
  BridgeFailure ignored = BridgeFailure::none;
  BridgeFailure& kind = failure != nullptr ? *failure : ignored;
  // Reset first, because the caller's variable may still hold the kind of an earlier call.
  kind = BridgeFailure::none;
  const BridgeMethod* method = find(name);
  if (method == nullptr) {
    kind = BridgeFailure::unknownMethod;
    return BridgeAnswer(BridgeErrorKind::unknownMethod, fmt::format("unknown method {}", name));
  }
  if (!args.is_array()) {
    kind = BridgeFailure::badArguments;
    return BridgeAnswer(BridgeErrorKind::badArguments, fmt::format("{}: arguments must be an array", name));
  }
  // The optional parameters are part of the arity, so this cannot go below zero. With arity 3 and
  // 1 optional, least is 2: two or three arguments pass, while four give "expected 2 to 3
  // arguments, got 4".
  const std::size_t least = method->arity - method->optional;
  if (args.size() < least || args.size() > method->arity) {
    kind = BridgeFailure::badArguments;
    if (method->optional == 0) {
      return BridgeAnswer(BridgeErrorKind::badArguments,
                          fmt::format("{}: expected {} arguments, got {}", name, method->arity, args.size()));
    }
    return BridgeAnswer(BridgeErrorKind::badArguments, fmt::format("{}: expected {} to {} arguments, got {}", name,
                                                                   least, method->arity, args.size()));
  }
  // Counted for the shell's shutdown, which lets such calls end first.
  struct InFlight {
    BridgeCallsInFlight* calls;
    // Balances enter() on every way out, so a throwing method cannot leave the count up and hold
    // waitIdle() until its limit. A quick call has a null pointer and is not counted.
    ~InFlight() {
      if (calls != nullptr) calls->leave();
    }
  } inFlight{method->kind == BridgeCallKind::longRunning ? &app.bridgeCalls : nullptr};
  if (inFlight.calls != nullptr) inFlight.calls->enter();
  // No exception leaves a call: the window and the harness answer the same
  // text for a method that throws.
  try {
    // The handler sets the failure kind itself, for arguments it cannot decode and for an error
    // result; only exceptions are marked here.
    return method->handler(app, args, kind);
  } catch (const std::exception& error) {
    kind = BridgeFailure::methodFailed;
    // No error kind goes with this text, so errorKind() keeps its default, failed.
    return std::unexpected(fmt::format("{}: {}", name, error.what()));
  } catch (...) {
    kind = BridgeFailure::methodFailed;
    return std::unexpected(fmt::format("{}: unexpected failure", name));
  }
}

}  // namespace kavrin
