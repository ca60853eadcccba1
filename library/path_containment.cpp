/*
 * Compares paths part by part as text, and removes empty folders. lexicalRelativePath cleans and
 * splits both paths, drops the leading parts they share and builds the way from root to path; the
 * strict check and the depth are read off that result. Only removeDirIfEmpty opens a folder.
 */
#include "library/path_containment.h"

#include <dirent.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "base/clean_path.h"
#include "base/unique_fd.h"

namespace kavrin {
namespace {

std::vector<std::string_view> parts(std::string_view cleaned) {
  std::vector<std::string_view> out;
  if (cleaned == "." || cleaned == "/") return out;
  // Skips the leading slash, so "/a/b" gives "a" and "b". The text must not be empty, as front()
  // needs a character.
  std::size_t i = cleaned.front() == '/' ? 1 : 0;
  while (i <= cleaned.size()) {
    std::size_t slash = cleaned.find('/', i);
    if (slash == std::string_view::npos) slash = cleaned.size();
    out.push_back(cleaned.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> lexicalRelativePath(std::string_view rootView, std::string_view pathView) {
  const std::string root = cleanPath(rootView);
  const std::string path = cleanPath(pathView);
  if (root == path) return ".";
  const bool rootAbsolute = root.front() == '/';
  const bool pathAbsolute = path.front() == '/';
  if (rootAbsolute != pathAbsolute) return std::nullopt;
  const auto rootParts = parts(root);
  const auto pathParts = parts(path);
  std::size_t common = 0;
  while (common < rootParts.size() && common < pathParts.size() && rootParts[common] == pathParts[common]) {
    ++common;
  }
  std::string rel;
  // From "/r/b" to "/r/a/c" only "r" is shared, so "b" costs one ".." and "a/c" follows it.
  for (std::size_t i = common; i < rootParts.size(); ++i) {
    // Climbing out of a root that itself starts above "." cannot be undone.
    if (rootParts[i] == "..") return std::nullopt;
    if (!rel.empty()) rel.push_back('/');
    rel += "..";
  }
  for (std::size_t i = common; i < pathParts.size(); ++i) {
    if (!rel.empty()) rel.push_back('/');
    rel += pathParts[i];
  }
  return rel.empty() ? std::string(".") : rel;
}

bool isStrictPathWithinRoot(std::string_view path, std::string_view root) {
  auto rel = lexicalRelativePath(root, path);
  // The slash in "../" matters: a child named "..b" still lies below root.
  if (!rel || rel->empty() || *rel == "." || *rel == ".." || rel->starts_with("../") || rel->front() == '/') {
    return false;
  }
  return true;
}

bool isPathWithinOrEqual(std::string_view path, std::string_view root) {
  return sameCleanPath(path, root) || isStrictPathWithinRoot(path, root);
}

int pathDepthFromRoot(std::string_view path, std::string_view root) {
  auto rel = lexicalRelativePath(root, path);
  if (!rel || rel->empty() || *rel == ".") return 0;
  // Steps of ".." count too: "/r" to "/x" is "../x", so 2. The number tells nesting only where
  // path lies within root.
  return static_cast<int>(parts(*rel).size());
}

bool removeDirIfEmpty(std::string_view folder) {
  const std::string path(folder);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") return false;
  }
  dir.reset();
  // rmdir itself refuses a folder that holds entries, so a file that arrives after the listing is
  // kept.
  return ::rmdir(path.c_str()) == 0;
}

}  // namespace kavrin
