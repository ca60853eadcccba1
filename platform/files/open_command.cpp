#include "platform/files/open_command.h"

#include <fmt/format.h>

#include "base/process.h"
#include "base/tools.h"

namespace kavrin {
namespace {

constexpr const char* kOpener = "xdg-open";

// The one failure of ours here that no errno names: no opener installed.
class OpenerCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "opener"; }
  std::string message(int) const override { return "opener not installed"; }
};

const std::error_category& openerCategory() {
  static const OpenerCategory category;
  return category;
}

std::error_code missingOpenerCode() { return {1, openerCategory()}; }

}  // namespace

bool isMissingOpener(const Error& e) { return e.has(missingOpenerCode()); }

std::expected<void, Error> startOpenCommand(const std::string& absolutePath) {
  if (absolutePath.empty() || absolutePath.front() != '/') {
    return std::unexpected(Error(fmt::format("Pfad ist nicht absolut: {}", absolutePath)));
  }
  // Only absolute PATH entries, so the working folder never supplies it.
  auto opener = lookPath(kOpener);
  if (!opener) {
    return std::unexpected(
        Error(fmt::format("exec: \"{}\": executable file not found in $PATH", kOpener), missingOpenerCode()));
  }
  // Not through runTool: a tool run is awaited, its process group ends with
  // it and nothing it starts outlives the program, while the viewer the
  // opener starts (often in the opener's own group) is the user's and stays
  // open after the call, and after the program.
  BackgroundCommand command(*opener, {absolutePath});
  if (auto error = command.startDetached()) return std::unexpected(*error);
  return {};
}

}  // namespace kavrin
