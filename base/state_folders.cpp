/*
 * Redirects state paths into a process-wide root while one is set, and makes private folders. A
 * lookup copies the root under a shared lock and joins the name afterwards; activation and restore
 * swap it under the exclusive lock. privateStateDir asks for the redirected path first and makes
 * the folder only when there is one.
 */
#include "base/state_folders.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

std::shared_mutex& stateRootMu() {
  static std::shared_mutex mu;
  return mu;
}

// Guarded by stateRootMu; empty when no self-test runs.
std::string& smokeStateRoot() {
  // Never deleted, so no destructor runs for the string at exit.
  static std::string& root = *new std::string();
  return root;
}

std::pair<std::filesystem::path, bool> redirected(std::string_view name) {
  const std::string trimmed = trimSpace(name);
  // A slash or ".." could lead out of the root, and joining an absolute name such as "/queue"
  // would replace the root altogether.
  if (trimmed.empty() || trimmed == "." || trimmed == ".." || trimmed.find('/') != std::string::npos) {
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
  // Empty stays empty, since that value means no redirection.
  return trimmed.empty() ? std::string() : cleanPath(trimmed);
}

}  // namespace

std::pair<std::filesystem::path, bool> smokeStateDirectoryPath(std::string_view name) { return redirected(name); }

std::pair<std::filesystem::path, bool> smokeStateFilePath(std::string_view name) { return redirected(name); }

std::function<void()> activateSmokeStateRoot(std::string_view root) {
  std::string next = normalisedRoot(root);
  std::string previous;
  {
    std::unique_lock lock(stateRootMu());
    previous = std::exchange(smokeStateRoot(), std::move(next));
  }
  // Puts back the saved root whatever is set now, so nested activations must be undone in reverse
  // order.
  return [previous = std::move(previous)] {
    std::unique_lock lock(stateRootMu());
    smokeStateRoot() = previous;
  };
}

std::expected<void, Error> makePrivateDirs(const std::filesystem::path& dir) {
  auto failed = [](const std::string& path) {
    return std::unexpected(Error::fromErrno(fmt::format("mkdir {}", path), errno));
  };
  if (dir.empty()) {
    errno = ENOENT;
    return failed(dir.string());
  }
  if (auto made = makeFolders(dir.string(), 0700); !made) return std::unexpected(made.error());
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(dir.string());
  // An existing folder keeps its old mode until this call; going through the descriptor changes
  // the very folder that was opened.
  const bool ok = ::fchmod(fd, 0700) == 0;
  // Saved because close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (!ok) {
    errno = err;
    return failed(dir.string());
  }
  return {};
}

std::expected<std::filesystem::path, Error> privateStateDir(std::string_view name) {
  auto [dir, redirected] = smokeStateDirectoryPath(name);
  if (!redirected) return std::filesystem::path();
  if (auto made = makePrivateDirs(dir); !made) return std::unexpected(made.error());
  return dir;
}

std::pair<bool, std::error_code> smokePathHasReparsePoint(const std::filesystem::path& path) {
  struct stat st{};
  // lstat looks at the link itself, so a dangling link still counts as one.
  if (::lstat(path.c_str(), &st) != 0) return {false, std::error_code(errno, std::generic_category())};
  return {S_ISLNK(st.st_mode), {}};
}

}  // namespace kavrin
