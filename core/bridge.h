#pragma once

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/wire_record.h"
#include "base/wire_text.h"

namespace kavrin {

class App;

// What kind of failure an error answer is, sent to the page beside the
// text so that the page decides by the kind, never by the words: the caller
// named no such method or sent arguments that do not fit, or the method
// failed (stopped, out of time, a name taken, stored data it cannot read or
// whose form it does not know, a lock another instance holds; else just
// failed).
enum class BridgeErrorKind {
  failed,
  unknownMethod,
  badArguments,
  canceled,
  timedOut,
  nameTaken,
  corrupt,
  unsupported,
  locked,
  unreachable,
};
template <>
struct WireChoice<BridgeErrorKind> {
  static constexpr std::string_view name = "BridgeErrorKind";
  static constexpr std::string_view about = "What kind of failure a rejected call is; its text says it to the user.";
  static constexpr WireWord<BridgeErrorKind> words[] = {
      {BridgeErrorKind::failed, "failed"},
      {BridgeErrorKind::unknownMethod, "unknownMethod"},
      {BridgeErrorKind::badArguments, "badArguments"},
      {BridgeErrorKind::canceled, "canceled"},
      {BridgeErrorKind::timedOut, "timedOut"},
      {BridgeErrorKind::nameTaken, "nameTaken"},
      {BridgeErrorKind::corrupt, "corrupt"},
      {BridgeErrorKind::unsupported, "unsupported"},
      {BridgeErrorKind::locked, "locked"},
      {BridgeErrorKind::unreachable, "unreachable"},
  };
};

// The kind of a method's error, from its code (its own, else the nearest
// cause's): `failed` for one without a code of ours.
BridgeErrorKind bridgeErrorKindOf(const Error& error);

// A method's answer: its JSON result, or the error text the page's promise
// is rejected with and the error's kind.
//
// A list of records (a library listing of many thousand files) is written
// straight as JSON text and never built as a Json value: the window and the
// harness send that text as it is. Reading such an answer as a value (a
// test looking into it) parses the text then.
class BridgeAnswer : public std::expected<Json, std::string> {
 public:
  using Base = std::expected<Json, std::string>;
  using Base::Base;
  BridgeAnswer(BridgeErrorKind kind, std::string text, std::string details = {})
      : Base(std::unexpect, std::move(text)), kind_(kind), details_(std::move(details)) {}
  // A success whose JSON is this text (written as dumpJson would write it).
  static BridgeAnswer ofJsonText(std::string text);
  // The kind of an error answer; an error made from a bare text is `failed`.
  BridgeErrorKind errorKind() const { return kind_; }
  // The system's own text behind an error worded for the user, for the
  // details; empty otherwise.
  const std::string& errorDetails() const { return details_; }
  // A success's JSON text, as the page gets it.
  std::string jsonText() const&;
  std::string jsonText() &&;

  const Json& operator*() const& { return value(); }
  Json& operator*() & { return value(); }
  Json operator*() && { return std::move(value()); }
  const Json* operator->() const { return &value(); }
  Json* operator->() { return &value(); }
  const Json& value() const&;
  Json& value() &;
  Json value() && { return std::move(value()); }

 private:
  BridgeErrorKind kind_ = BridgeErrorKind::failed;
  std::string details_;
  std::optional<std::string> text_;  // a written answer's JSON
  mutable std::optional<Json> parsed_;  // that text read as a value, once asked for
};

// How a call behaves over time. A long-running call (a whole analysis or
// download) keeps a worker busy until it ends or is cancelled, so the shell
// counts those in flight and lets them finish before it shuts down.
enum class BridgeCallKind { quick, longRunning };

// Why a call was answered with an error: the caller sent a name or arguments
// that do not fit, or the method itself failed. The harness exits
// differently for them.
enum class BridgeFailure { none, unknownMethod, badArguments, methodFailed };

// Decodes the arguments, calls the method, encodes its answer; sets the
// failure kind when it answers an error.
using BridgeHandler = std::function<BridgeAnswer(App&, const Json& args, BridgeFailure& failure)>;

struct BridgeMethod {
  std::string name;
  std::size_t arity = 0;
  // Trailing arguments a caller may leave out (std::optional parameters).
  std::size_t optional = 0;
  BridgeCallKind kind = BridgeCallKind::quick;
  BridgeHandler handler;
  // The wire types of the arguments and of the answer (see describeWireType).
  std::vector<Json> argTypes;
  Json resultType;
  // The arguments' names, for the description; empty when not given.
  std::vector<std::string> argNames;
};

// The long-running calls in flight on one App.
class BridgeCallsInFlight {
 public:
  void enter();
  void leave();
  std::size_t count() const;
  // Waits until none is in flight or the time is up; true when none is.
  bool waitIdle(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable idle_;
  std::size_t count_ = 0;
};

// Every exported method of App, registered once: the window, the harness and
// the tests all call through this table, so they all see the same JSON and
// the same error texts.
class BridgeTable {
 public:
  // Registers a method from its signature: the arguments are decoded from
  // the page's array by their C++ types, the result encoded from its type. A
  // leading `App&` parameter receives the application; trailing
  // std::optional parameters may be left out (or sent as null).
  template <typename R, typename... A>
  void add(std::string name, R (*fn)(A...), BridgeCallKind kind = BridgeCallKind::quick);
  // The same with the arguments' names (the page's declaration names them);
  // one name for each argument, `App&` not counted.
  template <typename R, typename... A, std::size_t N>
  void add(std::string name, R (*fn)(A...), const std::string_view (&argNames)[N],
           BridgeCallKind kind = BridgeCallKind::quick);

  // Declares an event the back end sends the page, with its payload type.
  template <typename Payload>
  void addEvent(std::string_view name);

  const BridgeMethod* find(std::string_view name) const;
  std::vector<std::string> names() const;  // sorted
  // The whole table as JSON: {"methods": [{"name", "args": [{"name"
  // (when given), "type", "optional"}], "result"}], "records": [{"name",
  // "about" (when it has one), "fields": [{"key", "type",
  // "omittedWhenEmpty", "nullWhenEmpty", "required"}]}], "choices":
  // [{"name", "about", "words": [...]}], "events": [{"name", "payload"}],
  // "errorKind": {"choice": "BridgeErrorKind"}}, each list sorted by name
  // (a choice's words in their declared order).
  Json describe() const;
  // Calls a method; an unknown name, wrong arguments, a failure and an
  // exception thrown by the method are all error answers. `failure` says
  // which of them it was.
  BridgeAnswer call(App& app, std::string_view name, const Json& args, BridgeFailure* failure = nullptr) const;

 private:
  void addHandler(std::string name, std::size_t arity, std::size_t optional, BridgeCallKind kind,
                  BridgeHandler handler);
  void addEventType(std::string_view name, Json payload);
  std::unordered_map<std::string, BridgeMethod> methods_;
  std::map<std::string, Json> events_;
  std::string lastAdded_;
  WireCatalog catalog_;
};

// Each subsystem registers its own methods (see */methods.cpp); the
// program's one table is assembled from them in programs/bridge_table.h.
void registerCoreMethods(BridgeTable& table);
void registerAnalysisMethods(BridgeTable& table);
void registerDownloadMethods(BridgeTable& table);
void registerLibraryMethods(BridgeTable& table);
void registerDiagnosticsMethods(BridgeTable& table);
void registerSupportMethods(BridgeTable& table);
void registerUpdateMethods(BridgeTable& table);

// ---- argument decoding and result encoding -------------------------------

// Decoders of the argument types a method may take. A JSON null stands for
// the type's zero value, as the page sends undefined/null for an empty one.
std::expected<std::string, std::string> argString(const Json& args, std::size_t index);
std::expected<std::int64_t, std::string> argInt64(const Json& args, std::size_t index);
std::expected<double, std::string> argDouble(const Json& args, std::size_t index);
std::expected<bool, std::string> argBool(const Json& args, std::size_t index);
// An object argument (null gives an empty object).
std::expected<Json, std::string> argObject(const Json& args, std::size_t index);
// A list argument of any JSON items (null gives an empty list).
struct JsonList {
  Json items = Json::array();
  template <typename T>
  operator WireItems<T>() const {
    return WireItems<T>{items};
  }
};
std::expected<JsonList, std::string> argList(const Json& args, std::size_t index);
// A list of texts (null gives an empty list, a null item an empty text).
std::expected<std::vector<std::string>, std::string> argTextList(const Json& args, std::size_t index);

namespace bridge_detail {

template <typename T>
struct ArgDecoder;
template <>
struct ArgDecoder<std::string> {
  static auto decode(const Json& args, std::size_t i) { return argString(args, i); }
};
template <>
struct ArgDecoder<std::int64_t> {
  static auto decode(const Json& args, std::size_t i) { return argInt64(args, i); }
};
template <>
struct ArgDecoder<double> {
  static auto decode(const Json& args, std::size_t i) { return argDouble(args, i); }
};
template <>
struct ArgDecoder<bool> {
  static auto decode(const Json& args, std::size_t i) { return argBool(args, i); }
};
template <>
struct ArgDecoder<Json> {
  static auto decode(const Json& args, std::size_t i) { return argObject(args, i); }
};
template <>
struct ArgDecoder<JsonList> {
  static auto decode(const Json& args, std::size_t i) { return argList(args, i); }
};
template <>
struct ArgDecoder<std::vector<std::string>> {
  static auto decode(const Json& args, std::size_t i) { return argTextList(args, i); }
};
// A record argument: null is the empty object, anything but an object is
// refused like any object argument, a field that does not fit with the
// record's own text.
template <WireRecordType T>
struct ArgDecoder<T> {
  static std::expected<T, std::string> decode(const Json& args, std::size_t i) {
    auto object = argObject(args, i);
    if (!object) return std::unexpected(object.error());
    auto record = recordFromJson<T>(*object);
    if (!record) return std::unexpected(record.error().message());
    return std::move(*record);
  }
};
template <typename T>
struct ArgDecoder<WireDecoded<T>> {
  static std::expected<WireDecoded<T>, std::string> decode(const Json& args, std::size_t i) {
    auto object = argObject(args, i);
    if (!object) return std::unexpected(object.error());
    return WireDecoded<T>(*object);
  }
};
template <typename T>
struct ArgDecoder<WireItems<T>> {
  static std::expected<WireItems<T>, std::string> decode(const Json& args, std::size_t i) {
    auto list = argList(args, i);
    if (!list) return std::unexpected(list.error());
    return WireItems<T>{std::move(list->items)};
  }
};
// An optional argument: left out or null is nullopt.
template <typename T>
struct ArgDecoder<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> decode(const Json& args, std::size_t i) {
    if (i >= args.size() || args[i].is_null()) return std::optional<T>();
    auto value = ArgDecoder<T>::decode(args, i);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
  }
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// How many parameters at the end are optional.
template <typename Tuple, std::size_t N = std::tuple_size_v<Tuple>>
constexpr std::size_t trailingOptional() {
  if constexpr (N == 0) {
    return 0;
  } else if constexpr (IsOptional<std::tuple_element_t<N - 1, Tuple>>::value) {
    return 1 + trailingOptional<Tuple, N - 1>();
  } else {
    return 0;
  }
}

template <typename T>
struct IsExpected : std::false_type {};
template <typename T, typename E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

// The error text the page sees for an error value.
inline const std::string& errorText(const std::string& e) { return e; }
template <typename E>
  requires requires(const E& e) {
    { e.message() } -> std::convertible_to<std::string>;
  }
std::string errorText(const E& e) {
  return e.message();
}
// Its kind: only an Error carries one of its own.
template <typename E>
BridgeErrorKind errorKind(const E&) {
  return BridgeErrorKind::failed;
}
inline BridgeErrorKind errorKind(const Error& e) { return bridgeErrorKindOf(e); }
// Its details: only an Error carries them.
template <typename E>
std::string errorDetails(const E&) {
  return {};
}
inline std::string errorDetails(const Error& e) { return e.details(); }

template <typename T>
Json encode(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (WireValueType<T>) {
    return wire_detail::Value<T>::encode(value);
  } else if constexpr (requires { toJson(value); }) {
    return toJson(value);
  } else {
    return Json(value);
  }
}

template <typename T>
struct IsWireItems : std::false_type {};
template <typename T>
struct IsWireItems<WireItems<T>> : std::true_type {};
template <typename T>
struct IsWireDecoded : std::false_type {};
template <typename T>
struct IsWireDecoded<WireDecoded<T>> : std::true_type {
  using record = T;
};

// The wire type of a parameter or an answer; "json" for one the table does
// not declare.
template <typename T>
Json describeValue(WireCatalog& catalog) {
  if constexpr (WireValueType<T>) {
    return describeWireType<T>(catalog);
  } else if constexpr (IsWireDecoded<T>::value) {
    return describeWireType<typename IsWireDecoded<T>::record>(catalog);
  } else if constexpr (IsWireItems<T>::value) {
    return Json{{"list", describeWireType<typename T::value_type>(catalog)}};
  } else {
    return "json";
  }
}
template <typename T>
Json describeArg(WireCatalog& catalog) {
  if constexpr (IsOptional<T>::value) {
    return Json{{"type", describeValue<typename T::value_type>(catalog)}, {"optional", true}};
  } else {
    return Json{{"type", describeValue<T>(catalog)}, {"optional", false}};
  }
}
template <typename R>
Json describeResult(WireCatalog& catalog) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_void_v<T>) {
    return nullptr;
  } else if constexpr (IsExpected<T>::value) {
    return describeResult<typename T::value_type>(catalog);
  } else {
    return describeValue<T>(catalog);
  }
}

template <typename T>
struct IsRecordList : std::false_type {};
template <typename T>
  requires WireRecordType<T>
struct IsRecordList<std::vector<T>> : std::true_type {};

template <typename R>
BridgeAnswer encodeResult(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsExpected<T>::value) {
    if (!result) {
      return BridgeAnswer(errorKind(result.error()), std::string(errorText(result.error())),
                          errorDetails(result.error()));
    }
    if constexpr (std::is_void_v<typename T::value_type>) {
      return Json(nullptr);
    } else {
      return encodeResult(std::move(*result));
    }
  } else if constexpr (IsRecordList<T>::value) {
    return BridgeAnswer::ofJsonText(recordsToJsonText(result));
  } else {
    return encode(result);
  }
}

// What a decoded argument is held in: text parameters may be views.
template <typename T>
struct Stored {
  using type = T;
};
template <>
struct Stored<std::string_view> {
  using type = std::string;
};
template <typename T>
using StoredArg = typename Stored<std::remove_cvref_t<T>>::type;

template <typename... A>
struct Params {
  static constexpr bool takesApp = false;
  using Args = std::tuple<StoredArg<A>...>;
};
template <typename... A>
struct Params<App&, A...> {
  static constexpr bool takesApp = true;
  using Args = std::tuple<StoredArg<A>...>;
};

template <typename Tuple, std::size_t... I>
std::expected<Tuple, std::string> decodeArgs(const Json& args, std::index_sequence<I...>) {
  Tuple out;
  std::string error;
  auto one = [&](auto& slot, std::size_t index) {
    if (!error.empty()) return;
    auto value = ArgDecoder<std::remove_cvref_t<decltype(slot)>>::decode(args, index);
    if (value) {
      slot = std::move(*value);
    } else {
      error = value.error();
    }
  };
  (void)one;
  (one(std::get<I>(out), I), ...);
  if (!error.empty()) return std::unexpected(error);
  return out;
}

}  // namespace bridge_detail

template <typename R, typename... A>
void BridgeTable::add(std::string name, R (*fn)(A...), BridgeCallKind kind) {
  using P = bridge_detail::Params<A...>;
  using Args = typename P::Args;
  constexpr std::size_t arity = std::tuple_size_v<Args>;
  auto handler = [fn](App& app, const Json& json, BridgeFailure& failure) -> BridgeAnswer {
    auto decoded = bridge_detail::decodeArgs<Args>(json, std::make_index_sequence<arity>{});
    if (!decoded) {
      failure = BridgeFailure::badArguments;
      return BridgeAnswer(BridgeErrorKind::badArguments, decoded.error());
    }
    auto invoke = [&](auto&... values) -> decltype(auto) {
      if constexpr (P::takesApp) {
        return fn(app, values...);
      } else {
        (void)app;
        return fn(values...);
      }
    };
    BridgeAnswer answer;
    if constexpr (std::is_void_v<R>) {
      std::apply(invoke, *decoded);
      answer = Json(nullptr);
    } else {
      answer = bridge_detail::encodeResult(std::apply(invoke, *decoded));
    }
    if (!answer) failure = BridgeFailure::methodFailed;
    return answer;
  };
  std::vector<Json> argTypes;
  std::apply(
      [&](const auto&... arg) {
        (argTypes.push_back(bridge_detail::describeArg<std::remove_cvref_t<decltype(arg)>>(catalog_)), ...);
      },
      Args{});
  Json resultType = bridge_detail::describeResult<R>(catalog_);
  addHandler(std::move(name), arity, bridge_detail::trailingOptional<Args>(), kind, std::move(handler));
  BridgeMethod& added = methods_.at(lastAdded_);
  added.argTypes = std::move(argTypes);
  added.resultType = std::move(resultType);
}

template <typename Payload>
void BridgeTable::addEvent(std::string_view name) {
  addEventType(name, bridge_detail::describeValue<Payload>(catalog_));
}

template <typename R, typename... A, std::size_t N>
void BridgeTable::add(std::string name, R (*fn)(A...), const std::string_view (&argNames)[N], BridgeCallKind kind) {
  static_assert(N == std::tuple_size_v<typename bridge_detail::Params<A...>::Args>, "one name for each argument");
  add(std::move(name), fn, kind);
  methods_.at(lastAdded_).argNames.assign(std::begin(argNames), std::end(argNames));
}

}  // namespace kavrin
