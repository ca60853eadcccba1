#include "library/name_length.h"

#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clean_path.h"

namespace kavrin {

FileResult<> ensureNameFitsFolder(std::string_view folder, std::string_view name) {
  long limit = 255;
  const std::string path(folder);
  if (!holdsNulByte(path)) {
    if (long reported = ::pathconf(path.c_str(), _PC_NAME_MAX); reported > 0) limit = reported;
  }
  if (name.size() <= static_cast<std::size_t>(limit)) return {};
  return std::unexpected(plainFileError(
      fmt::format("Der Name ist zu lang: dieses Laufwerk erlaubt höchstens {} Bytes je Name.", limit)));
}

}  // namespace kavrin
