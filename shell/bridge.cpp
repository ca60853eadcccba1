/*
 * Maps method names to handlers and runs a page call through a fixed series of checks: name,
 * argument list, argument count, then the handler. Handlers decode their arguments with the arg
 * functions below, which turn a JSON null into a zero value and answer an error text for a wrong
 * type. Every failure comes back as text plus a BridgeFailure kind, and no exception gets out of a
 * running handler. Long-running calls are also counted in the App's BridgeCallsInFlight, so
 * another thread can wait until none is left.
 */
#include "shell/bridge.h"

#include "shell/app.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace kavrin {

void BridgeCallsInFlight::enter() {
  std::lock_guard lock(mu_);
  ++count_;
}

void BridgeCallsInFlight::leave() {
  std::lock_guard lock(mu_);
  // A leave without an enter is ignored rather than taking the count below zero; only the step
  // from 1 to 0 wakes the waiters.
  if (count_ > 0 && --count_ == 0) idle_.notify_all();
}

std::size_t BridgeCallsInFlight::count() const {
  std::lock_guard lock(mu_);
  return count_;
}

bool BridgeCallsInFlight::waitIdle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // The condition is tested before the first wait, so an idle counter answers true at once; false
  // means calls were still running when the limit passed.
  return idle_.wait_for(lock, limit, [this] { return count_ == 0; });
}

void BridgeTable::addHandler(std::string name, std::size_t arity, std::size_t optional,
                             BridgeCallKind kind, BridgeHandler handler) {
  // The key needs its own copy: an assignment evaluates its right side first, so methods_[name]
  // would look up a string already moved from.
  auto key = name;
  methods_[key] = BridgeMethod{std::move(name), arity, optional, kind, std::move(handler)};
}

const BridgeMethod* BridgeTable::find(std::string_view name) const {
  auto it = methods_.find(std::string(name));
  return it == methods_.end() ? nullptr : &it->second;
}

std::vector<std::string> BridgeTable::names() const {
  std::vector<std::string> out;
  out.reserve(methods_.size());
  for (const auto& [name, _] : methods_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

BridgeAnswer BridgeTable::call(App& app, std::string_view name, const Json& args,
                               BridgeFailure* failure) const {
  BridgeFailure ignored = BridgeFailure::none;
  BridgeFailure& kind = failure != nullptr ? *failure : ignored;
  // Reset first, so a caller reusing one variable does not read the failure of an earlier call
  // after a success.
  kind = BridgeFailure::none;
  const BridgeMethod* method = find(name);
  if (method == nullptr) {
    kind = BridgeFailure::unknownMethod;
    return std::unexpected(fmt::format("unknown method {}", name));
  }
  if (!args.is_array()) {
    kind = BridgeFailure::badArguments;
    return std::unexpected(fmt::format("{}: arguments must be an array", name));
  }
  // With arity 2 and optional 1, one or two arguments pass. optional must not exceed arity, or
  // this unsigned subtraction wraps round.
  const std::size_t least = method->arity - method->optional;
  if (args.size() < least || args.size() > method->arity) {
    kind = BridgeFailure::badArguments;
    if (method->optional == 0) {
      return std::unexpected(
          fmt::format("{}: expected {} arguments, got {}", name, method->arity, args.size()));
    }
    return std::unexpected(
        fmt::format("{}: expected {} to {} arguments, got {}", name, least, method->arity, args.size()));
  }
  // Counted for the shell's shutdown, which lets such calls end first.
  struct InFlight {
    // Null for a quick call, which is then neither entered nor left.
    BridgeCallsInFlight* calls;
    ~InFlight() {
      if (calls != nullptr) calls->leave();
    }
  } inFlight{method->kind == BridgeCallKind::longRunning ? &app.bridgeCalls : nullptr};
  // The matching leave() sits in the destructor, so the count also drops when the handler throws.
  if (inFlight.calls != nullptr) inFlight.calls->enter();
  // No exception leaves a call: the window and the harness answer the same
  // text for a method that throws.
  try {
    // The handler gets kind as well, since the type of an argument is checked only while it
    // decodes.
    return method->handler(app, args, kind);
  } catch (const std::exception& error) {
    kind = BridgeFailure::methodFailed;
    return std::unexpected(fmt::format("{}: {}", name, error.what()));
  } catch (...) {
    kind = BridgeFailure::methodFailed;
    return std::unexpected(fmt::format("{}: unexpected failure", name));
  }
}

const BridgeTable& bridgeTable() {
  // The language runs this initialiser once, even when several threads arrive together. The
  // register functions must not call bridgeTable() themselves, as they run inside it.
  static const BridgeTable table = [] {
    BridgeTable t;
    registerShellMethods(t);
    registerAnalysisMethods(t);
    registerDownloadMethods(t);
    registerLibraryMethods(t);
    registerDiagnosticsMethods(t);
    registerSupportMethods(t);
    registerUpdateMethods(t);
    return t;
  }();
  return table;
}

namespace {

std::string argError(std::size_t index, std::string_view want) {
  // Counts from one for the reader: index 3 is reported as "argument 4".
  return fmt::format("argument {}: expected {}", index + 1, want);
}

}  // namespace

std::expected<std::string, std::string> argString(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return std::string();
  if (!v.is_string()) return std::unexpected(argError(index, "a text"));
  return v.get<std::string>();
}

std::expected<std::int64_t, std::string> argInt64(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return 0;
  if (v.is_number_integer()) {
    // A value above the signed maximum, such as 9223372036854775808, would turn negative in the
    // conversion below.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(
                                      std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(argError(index, "a whole number"));
    }
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The page's numbers are doubles; accept whole values that fit exactly.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0) {
      // 4.0 becomes 4, while 1.5 fails the trunc test. The bound is 2^53, beyond which
      // neighbouring whole numbers share one double; it also keeps this cast in range.
      return static_cast<std::int64_t>(d);
    }
  }
  return std::unexpected(argError(index, "a whole number"));
}

std::expected<double, std::string> argDouble(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return 0.0;
  // Whole numbers pass too: 1 is read as 1.0.
  if (!v.is_number()) return std::unexpected(argError(index, "a number"));
  return v.get<double>();
}

std::expected<bool, std::string> argBool(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return false;
  if (!v.is_boolean()) return std::unexpected(argError(index, "true or false"));
  return v.get<bool>();
}

std::expected<Json, std::string> argObject(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return Json::object();
  if (!v.is_object()) return std::unexpected(argError(index, "an object"));
  return v;
}

// Only the outer array is checked; items of any type pass, unlike in argTextList.
std::expected<JsonList, std::string> argList(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return JsonList{};
  if (!v.is_array()) return std::unexpected(argError(index, "a list"));
  return JsonList{v};
}

std::expected<std::vector<std::string>, std::string> argTextList(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  std::vector<std::string> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return std::unexpected(argError(index, "a list of texts"));
  out.reserve(v.size());
  for (const Json& item : v) {
    if (item.is_null()) {
      // A null item keeps its place, so the positions of the later texts do not shift.
      out.emplace_back();
    } else if (item.is_string()) {
      out.push_back(item.get<std::string>());
    } else {
      // One wrong item refuses the whole list; the message names the argument, not the item.
      return std::unexpected(argError(index, "a list of texts"));
    }
  }
  return out;
}

}  // namespace kavrin
