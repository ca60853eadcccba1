/*
 * Answers questions about paths, extensions and times from the values passed in, without looking
 * at the disk itself.
 */
#include "download/job_files.h"

#include <dirent.h>
#include <memory>

#include "base/clean_path.h"
#include "text/ascii_text.h"

namespace kavrin {

// An absolute path replaces the folder, so the result can lie outside it; callers that need it
// inside compare the parent.
std::string joinCleanPath(std::string_view folder, std::string_view path) {
  if (!path.empty() && path.front() == '/') return cleanPath(path);
  std::string joined(folder);
  joined += '/';
  joined += path;
  return cleanPath(joined);
}

bool isImageExtension(std::string_view extension) {
  const std::string lower = asciiLower(extension);
  return lower == ".jpg" || lower == ".png" || lower == ".jpeg" || lower == ".webp";
}

bool hasImageExtension(std::string_view name) { return isImageExtension(fileExtension(name)); }

bool isRecentFile(const struct stat& st, JobTimeLimit since) {
  if (since == JobTimeLimit{}) return true;
  // The nanoseconds are included so that times within the same second can still be told apart.
  const auto modified = JobTimeLimit(std::chrono::duration_cast<JobTimeLimit::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return modified >= since;
}

std::string_view trimPathCandidate(std::string_view text) {
  // A text made up of trimmed characters alone ends here as empty, before the length is worked out
  // from a position that does not exist.
  const auto start = text.find_first_not_of(kPathTrimSet);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kPathTrimSet) - start + 1);
}

}  // namespace kavrin
