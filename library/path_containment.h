#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrin {

// The lexical relative path from root to path after cleaning both (".." steps
// where needed); nullopt when one is absolute and the other is not, or when
// the root climbs where the path cannot follow.
std::optional<std::string> lexicalRelativePath(std::string_view root, std::string_view path);

// True when path lies below root (never for root itself); case-sensitive.
bool isStrictPathWithinRoot(std::string_view path, std::string_view root);
// True when the cleaned paths are the same or path lies below root.
bool isPathWithinOrEqual(std::string_view path, std::string_view root);
// The number of parts of the relative path below root; 0 for root itself or
// when there is no relative path.
int pathDepthFromRoot(std::string_view path, std::string_view root);
// Removes a folder that can be listed and holds nothing, not even a hidden
// file; true when it was removed.
bool removeDirIfEmpty(std::string_view folder);

}  // namespace kavrin
