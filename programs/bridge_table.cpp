/*
 * Fills the table inside a static local's initialiser, so even concurrent first callers get one
 * completely registered table.
 */
#include "programs/bridge_table.h"

namespace kavrin {

const BridgeTable& bridgeTable() {
  static const BridgeTable table = [] {
    BridgeTable t;
    registerCoreMethods(t);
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

}  // namespace kavrin
