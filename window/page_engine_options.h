#pragma once

namespace kavrin {

// Options of the web engine's script engine for the page's process, which
// reads them from its environment when it starts. Called first thing in the
// program, before any thread runs, as it changes the environment; an option
// the user set keeps the user's value.
void setPageEngineOptions();

}  // namespace kavrin
