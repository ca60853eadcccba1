#include "window/page_engine_options.h"

#include <cstdlib>

namespace kavrin {

void setPageEngineOptions() {
  // The page runs without the script engine's just-in-time compilers. Its
  // code is the window's own: short bursts on a click or a progress event,
  // which the interpreter runs in a few milliseconds; compiling the start's
  // code cost the page's process about 15 MiB that it kept for its whole
  // life. It also shows titles and descriptions taken from any site, and the
  // compilers are the engine's largest attack surface.
  ::setenv("JSC_useJIT", "false", /*overwrite=*/0);
}

}  // namespace kavrin
