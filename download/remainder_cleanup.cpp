/*
 * Trims and cleans the folder path, then stats it: blank and missing paths answer 0 like existing
 * ones, while another failure, such as ENOTDIR, becomes an error.
 */
#include "download/remainder_cleanup.h"

#include <cerrno>
#include <sys/stat.h>

#include "base/clean_path.h"
#include "text/unicode_text.h"

namespace kavrin {

std::expected<std::int64_t, Error> CleanupIncompleteDownloads(std::string folder) {
  const std::string_view trimmed = trimView(folder);
  if (trimmed.empty()) return 0;
  const std::string path = cleanPath(trimmed);
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return 0;
    return std::unexpected(Error::fromErrno("stat " + path, errno));
  }
  return 0;
}

}  // namespace kavrin
