#pragma once

// The page's declarations of the bridge, written from the bridge table's
// description (`kavrin-call --describe`): every choice as the union of its
// words, every record as an interface (frontend/src/bridge/records.ts), and
// the method and event maps (methods.ts). The files are checked in; a test
// fails when they differ from what the back end describes now, and
// `make bridge-types` writes them again.

#include <expected>
#include <string>

#include "base/json.h"

namespace kavrin {

struct PageBridgeTypes {
  std::string records;  // records.ts
  std::string methods;  // methods.ts
};

// Refuses a description with a type it does not know (a method or field the
// back end does not declare) or a name it does not list.
std::expected<PageBridgeTypes, std::string> pageBridgeTypes(const Json& described);

// Where two texts first differ: "line N: want `...`, have `...`"; empty when
// they are the same.
std::string firstDifference(const std::string& want, const std::string& have);

}  // namespace kavrin
