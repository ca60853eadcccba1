/*
 * Builds the application object and passes its events to the window shell while one is set.
 */
#include "shell/app.h"

namespace kavrin {

App::App(AppTestSeams seams) : seams_(std::move(seams)) {}

void App::emitEvent(std::string_view name, const Json& payload) const {
  if (WindowShell* shell = context()) shell->emitEvent(name, payload);
}

}  // namespace kavrin
