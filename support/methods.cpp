#include "shell/bridge.h"
#include "support/support_request.h"

namespace kavrin {

void registerSupportMethods(BridgeTable& table) {
  // Builds the report when asked and waits for the support server (25 s).
  table.add("SubmitSupportRequest", &SubmitSupportRequest, BridgeCallKind::longRunning);
}

}  // namespace kavrin
