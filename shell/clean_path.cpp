/*
 * Cleans paths purely as text, collecting the elements that remain and joining them again. Links
 * are not resolved, so two names of one folder can still differ.
 */
#include "shell/clean_path.h"

#include <vector>

namespace kavrin {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A relative path keeps the ".." it cannot resolve: "a/../../b" gives "../b", whereas
      // "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  if (rooted) out.push_back('/');
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(parts[k]);
  }
  if (out.empty()) return ".";
  return out;
}

bool sameCleanPath(std::string_view a, std::string_view b) { return cleanPath(a) == cleanPath(b); }

}  // namespace kavrin
