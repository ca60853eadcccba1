/*
 * Makes, recognises and removes the staging folders of downloads, and builds the output arguments
 * that point the downloader at them. Creation and removal both go through ownedPath, which accepts
 * only a direct child of the staging parent whose name has the fixed prefix. That test is what
 * keeps the recursive removal away from other folders.
 */
#include "shell/download_job_dirs.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "text/unicode_text.h"
#include "shell/state_folders.h"
#include "shell/clean_path.h"
#include "shell/user_dirs.h"

namespace kavrin {
namespace {

constexpr std::string_view kPrefix = "KAVRIN-download-";

std::optional<std::string> absoluteClean(std::string_view path) {
  if (path.empty()) return std::nullopt;
  if (path.front() == '/') return cleanPath(path);
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  return cleanPath(std::string(buf) + "/" + std::string(path));
}

// The folder that staging folders are made in.
std::filesystem::path stagingParent() {
  // A smoke run has its own parent; creation and the ownership test both ask here, so they agree
  // on it.
  auto [smokeDir, smoke] = smokeStateDirectoryPath("download-jobs");
  if (smoke) return smokeDir;
  return tempDir();
}

// The cleaned absolute path when it is an owned staging folder.
std::optional<std::string> ownedPath(std::string_view raw) {
  std::string trimmed = trimSpace(raw);
  // The removal would see only the part before a NUL byte: another folder.
  if (trimmed.empty() || holdsNulByte(trimmed)) return std::nullopt;
  auto path = absoluteClean(trimmed);
  auto parent = absoluteClean(stagingParent().string());
  if (!path || !parent) return std::nullopt;
  auto slash = path->rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // For a path directly under the root, such as "/x", the part before the slash is empty, so the
  // root is named explicitly.
  std::string dir = slash == 0 ? std::string("/") : path->substr(0, slash);
  std::string_view name = std::string_view(*path).substr(slash + 1);
  // A folder inside a staging folder is refused too, as its parent is not the staging parent.
  if (dir != *parent || !name.starts_with(kPrefix)) return std::nullopt;
  return path;
}

}  // namespace

std::expected<std::string, Error> createDownloadJobTempDir(std::int64_t jobId) {
  std::string prefix(kPrefix);
  // Job 7 gives names like "KAVRIN-download-7-123"; zero or a negative id leaves the number out.
  if (jobId > 0) prefix += fmt::format("{}-", jobId);
  auto smokeDir = privateStateDir("download-jobs");
  if (!smokeDir) return std::unexpected(smokeDir.error());
  const std::filesystem::path parent = stagingParent();
  std::random_device seed;
  std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  std::string dir;
  for (int attempt = 0;; ++attempt) {
    dir = (parent / (prefix + std::to_string(rng() % 10'000'000'000ULL))).string();
    // mkdir creates the folder or fails in one step, so two jobs cannot end up with the same one;
    // 0700 admits only the owner.
    if (::mkdir(dir.c_str(), 0700) == 0) break;
    // Only a name already taken is worth another try; any other error ends the loop at once.
    if (errno != EEXIST || attempt >= 10000) {
      return std::unexpected(Error::fromErrno(fmt::format("mkdirtemp {}", dir), errno));
    }
  }
  auto owned = ownedPath(dir);
  if (!owned) {
    ::rmdir(dir.c_str());
    return std::unexpected(Error("temporärer KAVRIN-Ordner liegt außerhalb des System-Tempverzeichnisses"));
  }
  return *owned;
}

// Judges the path alone; the folder need not exist.
bool isOwnedDownloadJobTempDir(std::string_view path) { return ownedPath(path).has_value(); }

std::expected<void, Error> cleanupDownloadJobTempDir(std::string_view path) {
  auto owned = ownedPath(path);
  if (!owned) return std::unexpected(Error("ungültiger KAVRIN-Tempordner"));
  std::error_code ec;
  // A folder already gone is no error, so a repeated cleanup succeeds.
  std::filesystem::remove_all(*owned, ec);
  if (ec) return std::unexpected(Error(fmt::format("remove {}: {}", *owned, ec.message()), ec));
  return {};
}

void appendDownloadOutputArgs(std::vector<std::string>& args, std::string_view targetDir,
                              std::string_view stagingDir, std::string_view outputTemplate) {
  args.emplace_back("--paths");
  args.push_back("home:" + cleanPath(targetDir));
  args.emplace_back("--paths");
  args.push_back("temp:" + cleanPath(stagingDir));
  args.emplace_back("-o");
  args.emplace_back(outputTemplate);
  args.emplace_back("--print-to-file");
  // Has yt-dlp write each final path as JSON once the file is moved, so a line break in a name
  // stays escaped.
  args.emplace_back("after_move:%(filepath)j");
  // Without a staging folder, appending the name would give "/final-media.jsonl" in the root; the
  // bare name stays relative.
  args.push_back(stagingDir.empty() ? std::string("final-media.jsonl")
                                    : cleanPath(std::string(stagingDir) + "/final-media.jsonl"));
}

}  // namespace kavrin
