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

struct BridgeMethod {
  std::string name;
  std::size_t arity = 0;
  // Trailing arguments a caller may leave out; the handler sees them as null.
  std::size_t optional = 0;
  BridgeHandler handler;
};

// Every exported method of App, registered once: the window, the harness and
// the tests all call through this table, so they all see the same JSON.
class BridgeTable {
 public:
  void add(std::string name, std::size_t arity, BridgeHandler handler);
  // A method whose last `optional` arguments may be left out.
  void addWithOptional(std::string name, std::size_t arity, std::size_t optional,
                       BridgeHandler handler);
  const BridgeMethod* find(std::string_view name) const;
  std::vector<std::string> names() const;  // sorted
  // Calls a method; an unknown name or a wrong argument count is an error.
  BridgeAnswer call(App& app, std::string_view name, const Json& args) const;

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
