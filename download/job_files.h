#pragma once

// The small vocabulary the finishing steps of a download share about the
// files in a folder: names, extensions, stems, recency and folder listings.

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "base/clean_path.h"

namespace kavrin {

// A set of job base names, compared as exact texts.
using JobNameSet = std::set<std::string>;

// A point in time from which on a file counts as the job's; the zero time
// means no limit.
using JobTimeLimit = std::chrono::system_clock::time_point;

// The path joined onto a folder when it is relative; both cleaned.
std::string joinCleanPath(std::string_view folder, std::string_view path);

// ".jpg", ".png", ".jpeg" or ".webp", lower-cased, exactly.
bool isImageExtension(std::string_view extension);
bool hasImageExtension(std::string_view name);

// Modified not before the limit (every file with no limit).
bool isRecentFile(const struct stat& st, JobTimeLimit since);

// The blank, tab, line-break and quote characters the tool's paths are
// trimmed of.
inline constexpr std::string_view kPathTrimSet = " \t\r\n\"'";
std::string_view trimPathCandidate(std::string_view text);

}  // namespace kavrin
