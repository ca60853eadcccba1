#include "window/page_engine_options.h"

#include <cstdlib>

namespace kavrin {

void setPageEngineOptions() {
  // The page's scripts run on the engine's first compiler only; its two
  // optimising compilers stay off. Without any compiler, opening a library
  // of 10,000 files took 1.6 times as long as with all of them, and the
  // first compiler alone is as fast there (0.95 to 0.99). The optimising compilers
  // add nothing the page's short bursts of work could use, while they are
  // the largest part of the engine's attack surface, and the page shows
  // titles and descriptions taken from any site.
  ::setenv("JSC_useDFGJIT", "false", /*overwrite=*/0);
  ::setenv("JSC_useFTLJIT", "false", /*overwrite=*/0);
}

}  // namespace kavrin
