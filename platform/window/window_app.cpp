#include "platform/window/window_app.h"

namespace kavrin {

std::expected<void, std::string> runWindowShell(App&, const std::filesystem::path&) {
  return std::unexpected("window shell not built yet");
}

}  // namespace kavrin
