#include "update/update_meta.h"

#include "shell/user_dirs.h"
#include "text/unicode_text.h"

namespace kavrin {

std::expected<std::filesystem::path, Error> updateMetaPath() {
  auto config = userConfigDir();
  if (!config) return std::unexpected(Error("user config dir is not known"));
  if (trimView(config->string()).empty()) return std::unexpected(Error("empty user config dir"));
  return appStateDirIn(*config) / "update_meta.json";
}

}  // namespace kavrin
