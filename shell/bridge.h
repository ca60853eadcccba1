#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/json.h"

namespace kavrin {

class App;

// A method's answer: its JSON result, or the error text the page's promise
// is rejected with.
using BridgeAnswer = std::expected<Json, std::string>;
using BridgeHandler = std::function<BridgeAnswer(App&, const Json& args)>;

// Why a call failed, for callers that must tell a wrong call from a method
// that failed (the test harness's exit codes).
enum class BridgeFailure {
  None,
  UnknownMethod,
  BadArguments,  // wrong count, not an array, or an argument of the wrong type
  Method,        // the method itself answered an error
};

struct BridgeOutcome {
  BridgeAnswer answer;
  BridgeFailure failure = BridgeFailure::None;
};

struct BridgeMethod {
  std::string name;
  std::size_t arity = 0;
  BridgeHandler handler;
};

// Every exported method of App, registered once: the window, the harness and
// the tests all call through this table, so they all see the same JSON.
class BridgeTable {
 public:
  void add(std::string name, std::size_t arity, BridgeHandler handler);
  const BridgeMethod* find(std::string_view name) const;
  std::vector<std::string> names() const;  // sorted
  // Calls a method; an unknown name or a wrong argument count is an error.
  BridgeAnswer call(App& app, std::string_view name, const Json& args) const;
  // The same call, telling what kind of failure an error is. An argument
  // that a decoder below refused, and that the handler passed on as its
  // answer, counts as a bad argument.
  BridgeOutcome invoke(App& app, std::string_view name, const Json& args) const;

 private:
  std::unordered_map<std::string, BridgeMethod> methods_;
};

// The one table, built on first use and never changed afterwards.
const BridgeTable& bridgeTable();

// Each subsystem registers its own methods (see */methods.cpp).
void registerShellMethods(BridgeTable& table);
void registerAnalysisMethods(BridgeTable& table);
void registerDownloadMethods(BridgeTable& table);
void registerLibraryMethods(BridgeTable& table);
void registerDiagnosticsMethods(BridgeTable& table);

// Argument decoding. A JSON null stands for the type's zero value, as the
// page sends undefined/null for an empty argument.
std::expected<std::string, std::string> argString(const Json& args, std::size_t index);
std::expected<std::int64_t, std::string> argInt64(const Json& args, std::size_t index);
std::expected<double, std::string> argDouble(const Json& args, std::size_t index);
std::expected<bool, std::string> argBool(const Json& args, std::size_t index);
// An object argument (null gives an empty object).
std::expected<Json, std::string> argObject(const Json& args, std::size_t index);

}  // namespace kavrin
