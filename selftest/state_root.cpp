/*
 * Holds one process-wide root path and answers lookups of state names against it. Both public
 * lookups share one helper, which copies the root under a shared lock; changes take the exclusive
 * lock. An empty root means no redirection.
 */
#include "selftest/state_root.h"

#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>

#include "shell/clean_path.h"

namespace kavrin {
namespace {

std::shared_mutex& stateRootMu() {
  static std::shared_mutex mu;
  return mu;
}

// Guarded by stateRootMu; empty when no self-test runs.
std::string& smokeStateRoot() {
  static std::string root;
  return root;
}

std::pair<std::filesystem::path, bool> redirected(std::string_view name) {
  const std::string trimmed = trimSpace(name);
  // After trimming, only a single path element may pass; a slash or ".." could lead out of the
  // root.
  if (trimmed.empty() || trimmed == "." || trimmed == ".." ||
      trimmed.find('/') != std::string::npos) {
    return {{}, false};
  }
  std::string root;
  {
    std::shared_lock lock(stateRootMu());
    root = smokeStateRoot();
  }
  if (root.empty()) return {{}, false};
  return {std::filesystem::path(root) / trimmed, true};
}

std::string normalisedRoot(std::string_view root) {
  std::string trimmed = trimSpace(root);
  // Blank input stays empty and so clears the root, without going through cleanPath.
  return trimmed.empty() ? std::string() : cleanPath(trimmed);
}

}  // namespace

std::pair<std::filesystem::path, bool> smokeStateDirectoryPath(std::string_view name) {
  return redirected(name);
}

std::pair<std::filesystem::path, bool> smokeStateFilePath(std::string_view name) {
  return redirected(name);
}

std::function<void()> activateSmokeStateRoot(std::string_view root) {
  std::string next = normalisedRoot(root);
  std::string previous;
  {
    std::unique_lock lock(stateRootMu());
    previous = std::exchange(smokeStateRoot(), std::move(next));
  }
  // The restorer writes back the root it saw, whatever is set by then. Nested ones must therefore
  // run in reverse order: calling the outer one first would let the inner one bring the outer root
  // back.
  return [previous = std::move(previous)] {
    std::unique_lock lock(stateRootMu());
    smokeStateRoot() = previous;
  };
}

void setSmokeStateRoot(const std::filesystem::path& root) {
  std::string next = normalisedRoot(root.string());
  std::unique_lock lock(stateRootMu());
  smokeStateRoot() = std::move(next);
}

std::pair<bool, std::error_code> smokePathHasReparsePoint(const std::filesystem::path& path) {
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report its target.
  if (::lstat(path.c_str(), &st) != 0) return {false, std::error_code(errno, std::generic_category())};
  return {S_ISLNK(st.st_mode), {}};
}

}  // namespace kavrin
