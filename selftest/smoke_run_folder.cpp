#include "selftest/smoke_run_folder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/made_folders.h"
#include "base/replace_file.h"
#include "base/state_folders.h"
#include "base/version.h"
#include "selftest/smoke_paths.h"
#include "selftest/smoke_reports.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

Error wrapCause(const Error& cause, std::string_view prefix) {
  return cause.wrap(fmt::format("{}: {}", prefix, cause.message()));
}

std::optional<Error> makeFolder(const std::string& path, MadeFolders& made) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    made.add(path);
    return std::nullopt;
  }
  if (errno != EEXIST) return Error::fromErrno("mkdir " + path, errno);
  return std::nullopt;
}

// Why a folder of the pointer's chain could not be had: it could not be
// made or opened (another place may do), or it is a link or another user's
// (refused: never worked around).
struct ClaimFailure {
  Error error;
  bool refused = false;
};

// A folder of the pointer's chain: made if missing, then it must be a real
// folder of this user; its mode is narrowed to 0700 through a descriptor
// that did not follow a link.
std::optional<ClaimFailure> claimUserFolder(const std::string& path, MadeFolders& made) {
  if (auto error = makeFolder(path, made)) {
    return ClaimFailure{wrapCause(*error, "Smoke-Test-Laufzeigerbasis konnte nicht erstellt werden")};
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP || err == ENOTDIR) {
      return ClaimFailure{Error(fmt::format("Smoke-Test-Laufzeigerbasis darf kein Link sein: {}", path)), true};
    }
    return ClaimFailure{
        wrapCause(Error::fromErrno("open " + path, err), "Smoke-Test-Laufzeigerbasis konnte nicht erstellt werden")};
  }
  struct stat st{};
  std::optional<ClaimFailure> result;
  if (::fstat(fd, &st) != 0) {
    result = ClaimFailure{
        wrapCause(Error::fromErrno("stat " + path, errno), "Smoke-Test-Laufzeigerbasis konnte nicht erstellt werden")};
  } else if (st.st_uid != ::geteuid()) {
    result =
        ClaimFailure{Error(fmt::format("Smoke-Test-Laufzeigerbasis gehört einem anderen Benutzer: {}", path)), true};
  } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    result = ClaimFailure{
        wrapCause(Error::fromErrno("chmod " + path, errno), "Smoke-Test-Laufzeigerbasis konnte nicht erstellt werden")};
  }
  ::close(fd);
  return result;
}

bool isFolder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An absolute folder with every missing parent made (0700); whether it is
// a folder now.
// The folders from the top down to `path` itself ("/a", "/a/b", "/a/b/c").
std::vector<std::string> foldersDownTo(const std::string& path) {
  std::vector<std::string> out;
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') out.push_back(path.substr(0, at));
  }
  return out;
}

bool makeFolderWithParents(const std::string& path, MadeFolders& made) {
  for (const std::string& folder : foldersDownTo(path)) {
    if (makeFolder(folder, made)) return false;
  }
  return isFolder(path);
}

// A folder reached through a link must be this user's, or the system's
// (root's, as "/tmp" is): one of another user's, which that user can empty
// or fill at will, is no place for the pointer. Nothing is made before
// this is known; the part of the path that does not exist yet is made by
// this user later.
std::optional<Error> checkTemporaryFolderOwner(const std::string& base) {
  bool throughLink = false;
  for (const std::string& part : foldersDownTo(base)) {
    struct stat st{};
    if (::lstat(part.c_str(), &st) != 0) break;
    throughLink = throughLink || S_ISLNK(st.st_mode);
    if (throughLink) {
      if (::stat(part.c_str(), &st) != 0) break;
      if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return Error(fmt::format(
            "Smoke-Test-Tempverzeichnis führt über einen Link in einen Ordner eines anderen Benutzers: {}", base));
      }
    }
  }
  return std::nullopt;
}

// "<base>/<owned>/KAVRIN-Smoke", each of the two made if missing and
// claimed for this user; then the chain down from the base is checked.
std::expected<std::string, ClaimFailure> pointerRootIn(const std::string& base, const std::string& owned,
                                                       MadeFolders& made) {
  const std::string first = cleanPath(base + "/" + owned);
  const std::string root = first + "/KAVRIN-Smoke";
  if (!smokePathInside(root, base) || !smokePathInside(first, base)) {
    return std::unexpected(
        ClaimFailure{Error("Smoke-Test-Laufzeigerbasis liegt außerhalb des System-Tempverzeichnisses"), true});
  }
  if (auto failure = claimUserFolder(first, made)) return std::unexpected(*failure);
  if (auto failure = claimUserFolder(root, made)) return std::unexpected(*failure);
  if (auto error = validateSmokeDirectoryChain(root, base)) return std::unexpected(ClaimFailure{*error, true});
  return root;
}

std::optional<Error> publishPointer(const std::string& pointerRoot, const std::string& runDirectory) {
  const std::string pointer = fmt::format("{}/latest-run-{}.txt", pointerRoot, ::getpid());
  // A temporary pointer that an interrupted run left, under this writer's
  // names or the earlier "<pointer>.tmp", goes with the next write.
  const std::string legacyTemporary = fmt::format("latest-run-{}.txt.tmp", ::getpid());
  auto written =
      replaceFile(pointer, cleanPath(runDirectory), {.mode = 0600, .legacyTemporaryPrefix = legacyTemporary});
  if (written) return std::nullopt;
  const char* what = written.error().step == ReplaceStep::publish
                         ? "Smoke-Test-Laufzeiger konnte nicht veröffentlicht werden"
                         : "Smoke-Test-Laufzeiger konnte nicht geschrieben werden";
  return wrapCause(written.error().error, what);
}

std::expected<std::string, Error> runRootForManifest(std::string_view manifestPath, MadeFolders& made) {
  const std::string trimmed = trimSpace(manifestPath);
  const std::string absolute = trimmed.empty() ? "" : smokeAbsoluteCleanPath(cleanPath(trimmed));
  if (absolute.empty() || absolute == ".") {
    return std::unexpected(Error("Smoke-Test-Manifestpfad konnte nicht bestimmt werden"));
  }
  const std::string folder = smokeParentPath(absolute);
  if (sameCleanPath(folder, smokeParentPath(folder)) || absolute == "/") {
    return std::unexpected(Error("Smoke-Test-Manifest darf nicht direkt im Laufwerksstamm liegen"));
  }
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(Error("Smoke-Test-Arbeitsordner ist nicht verfügbar"));
  }
  auto [isLink, linkError] = smokePathHasReparsePoint(folder);
  if (isLink || linkError || S_ISLNK(st.st_mode)) {
    return std::unexpected(Error("Smoke-Test-Arbeitsordner darf kein Link oder Reparse-Point sein"));
  }
  const std::string root = folder + "/" + std::string(kSmokeRunRootName);
  if (!smokePathInside(root, folder)) {
    return std::unexpected(Error("RunnerBibliothek liegt außerhalb des Manifestordners"));
  }
  if (auto error = makeFolder(root, made)) {
    return std::unexpected(wrapCause(*error, "RunnerBibliothek konnte nicht erstellt werden"));
  }
  if (auto error = validateSmokeDirectoryChain(root, folder)) return std::unexpected(*error);
  return root;
}

// The run pointer's folder, created if missing (`made` lists what this
// made). Temporary folders are shared between users here, so the folder is
// per user:
// "$XDG_RUNTIME_DIR/Tarnwick/KAVRIN-Smoke" when that variable names an
// existing folder, else "$TMPDIR/Tarnwick-<uid>/KAVRIN-Smoke" with TMPDIR
// made absolute against the working folder and made with its parents,
// else, for a TMPDIR that is empty or cannot be made or used, the same in
// "/tmp". Each folder must be a real folder owned by this user and ends up
// 0700; a link or one of another user is refused, never followed or passed
// over, and so is a TMPDIR that leads through a link into a folder of
// another user.
std::expected<std::string, Error> pointerRoot(MadeFolders& made) {
  const std::string perUser = fmt::format("Tarnwick-{}", ::geteuid());
  // The session's runtime folder is the login manager's to make: one that
  // is missing or no folder is passed over for the temporary folder.
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir != nullptr && std::string_view(runtimeDir).starts_with('/') && isFolder(cleanPath(runtimeDir))) {
    auto root = pointerRootIn(cleanPath(runtimeDir), "Tarnwick", made);
    if (root) return *root;
    if (root.error().refused) return std::unexpected(root.error().error);
  }
  // The temporary folder, made absolute against the working folder, and
  // made with its parents when missing; one that cannot be made or used
  // gives way to "/tmp". A link or another user's folder on the way is
  // refused, never worked around.
  std::optional<Error> firstFailure;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp == nullptr || *tmp == '\0' ? std::string() : smokeAbsoluteCleanPath(tmp);
  if (base.starts_with('/') && base != "/") {
    if (auto foreign = checkTemporaryFolderOwner(base)) return std::unexpected(*foreign);
    if (makeFolderWithParents(base, made)) {
      auto root = pointerRootIn(base, perUser, made);
      if (root) return *root;
      if (root.error().refused) return std::unexpected(root.error().error);
      firstFailure = root.error().error;
    }
  }
  auto root = pointerRootIn("/tmp", perUser, made);
  if (root) return *root;
  return std::unexpected(firstFailure && !root.error().refused ? *firstFailure : root.error().error);
}

}  // namespace

std::expected<SmokeRunFolder, Error> createSmokeRunDirectory(SmokeClock::time_point start,
                                                             std::string_view manifestPath) {
  // Whatever this start makes goes again when it fails: a refused start
  // leaves the manifest's folder and the temporary folder as it found them.
  MadeFolders made;
  auto root = runRootForManifest(manifestPath, made);
  if (!root) return std::unexpected(root.error());
  std::array<unsigned char, 16> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    const Error cause = Error::fromErrno("getrandom", errno);
    return std::unexpected(wrapCause(cause, "Smoke-Test-ID konnte nicht erzeugt werden"));
  }
  SmokeRunFolder out;
  out.runId = makeSmokeRunId(start, random);
  out.runRoot = *root;
  out.runDirectory = *root + "/" + out.runId;
  if (!smokePathInside(out.runDirectory, out.runRoot))
    return std::unexpected(Error("ungültiger Smoke-Test-Zielordner"));
  // The pointer's folder first: a run folder is made only when its run can
  // be pointed at, so no failed start leaves a half-made one behind.
  auto pointerRootFolder = pointerRoot(made);
  if (!pointerRootFolder) return std::unexpected(pointerRootFolder.error());
  if (::mkdir(out.runDirectory.c_str(), 0700) != 0) {
    const Error cause = Error::fromErrno("mkdir " + out.runDirectory, errno);
    return std::unexpected(wrapCause(cause, "Smoke-Test-Zielordner konnte nicht erstellt werden"));
  }
  const std::string markerPath = out.runDirectory + "/" + std::string(kSmokeOwnerMarkerName);
  auto removeRunFolder = [&] {
    ::unlink(markerPath.c_str());
    ::rmdir(out.runDirectory.c_str());
  };
  const std::string marker =
      smokeOwnerMarkerText(out.runId, ::getpid(), start, formatAppDisplayVersion(kAppVersion, kAppTestRevision));
  if (auto error = writeSmokePrivateFile(markerPath, marker)) {
    removeRunFolder();
    return std::unexpected(wrapCause(*error, "Smoke-Test-Besitzmarker konnte nicht geschrieben werden"));
  }
  if (auto error = publishPointer(*pointerRootFolder, out.runDirectory)) {
    removeRunFolder();
    return std::unexpected(*error);
  }
  made.keep();
  return out;
}

}  // namespace kavrin
