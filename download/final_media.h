#pragma once

// Which files a finished job produced, and under which base names its media,
// partial files and thumbnails appear. Four sources, each incomplete on its
// own: the tool's "final-media.jsonl" in the staging folder, its "[concat]"
// lines, every path an output line names, and the names expected before the
// run. Pure functions of their arguments and of what the folders show at the
// time of the call: nothing fails, a problem gives a shorter result.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "download/job_files.h"

namespace kavrin {

inline constexpr std::string_view kFinalMediaManifestName = "final-media.jsonl";
inline constexpr std::int64_t kFinalMediaManifestMaxBytes = 1048576;
inline constexpr std::size_t kFinalMediaManifestMaxLine = 65536;

// The texts between matching double quotes or apostrophes, in order.
std::vector<std::string> quotedPathCandidates(std::string_view text);

// Every path text a tool line mentions (duplicates and non-paths included).
std::vector<std::string> downloadPathCandidatesFromLine(std::string_view line);

std::string finalMediaManifestPath(std::string_view stagingFolder);

// The media files the tool moved into the target folder (canonical paths,
// each once, in manifest order).
std::vector<std::string> finalMediaPathsFromManifest(std::string_view stagingFolder, std::string_view targetFolder);

// Media files of "[concat]" lines directly inside the folder, and whether
// such a line was handled. With `acceptMovingLines` a "[concat] Moving
// "<a>" to "<b>"" line names its target.
std::pair<std::vector<std::string>, bool> concatOutputPaths(std::string_view output, std::string_view folder,
                                                            JobTimeLimit since, bool acceptMovingLines);

// The list with each path of the further lists appended whose cleaned form
// is not in it yet.
std::vector<std::string> appendUniqueFinalMediaPaths(std::vector<std::string> list,
                                                     const std::vector<std::vector<std::string>>& further);

// Adds the stem of each path's file name (blank ones skipped).
void addFinalMediaBaseNames(JobNameSet& names, const std::vector<std::string>& paths);

}  // namespace kavrin
