/*
 * Renames a playlist or collection folder directly inside the library folder and carries its
 * cached metadata over to the new paths. A request first becomes a plan, which checks root,
 * source, new name, target and content without changing anything; the preview stops there. The
 * rename then loads the cache, rewrites its entries in memory, moves the folder and writes the
 * cache, moving the folder back if that write fails. Folder identities taken for the plan are
 * checked again around each move, so that a folder swapped in the meantime is noticed. Planning
 * and renaming run under the library's mutation lock.
 */
#include "library/container_rename.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "library/download_targets.h"
#include "library/library_lock.h"
#include "library/name_length.h"
#include "library/no_replace_moves.h"
#include "library/path_containment.h"
#include "library/sidecar_thumbnails.h"
#include "media/file_classification.h"
#include "text/name_cleaners.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotDirectChild =
    "Der Playlist- oder Sammlungsordner muss direkt innerhalb des Bibliotheksordners liegen.";

Error around(std::string_view text, const Error& cause) {
  return wrapFileError(fmt::format("{}: {}", text, cause.message()), cause);
}

// A check right after a move of ours found the library folder or the
// moved folder changed by another program: the move itself happened.
Error changedAfterMove(std::string_view cause, std::string_view path, const Error& failure) {
  return wordedRefusal(
      failure.wrap(fmt::format("{}: {}", path, failure.message())),
      fmt::format("{}; der Ordner trägt womöglich schon den neuen Namen. {}", cause, kCheckFolderThenRefresh));
}

// The folder stopped under the move's own hidden name: `told` ends with
// where it stays, the name follows.
Error stoppedUnder(std::string_view told, const std::string& reserved, const Error& failure) {
  return wordedRefusal(failure.wrap(fmt::format("{}: {}", reserved, failure.message())),
                       fmt::format("{} „{}“. Benenne ihn im Dateimanager zurück und aktualisiere dann die "
                                   "Bibliothek.",
                                   told, fileNameOf(reserved)));
}

// Blank text and anything that cleans to "." are refused here, before a path is made absolute, so
// that an empty request cannot end up naming some folder.
FileResult<std::string> absoluteLibraryContainerPath(std::string_view path) {
  std::string trimmed = trimSpace(path);
  std::string cleaned = trimmed.empty() ? std::string() : cleanPath(trimmed);
  if (cleaned.empty() || cleaned == ".") return std::unexpected(plainFileError("kein gültiger Pfad übergeben"));
  auto absolute = absoluteCleanPath(cleaned);
  if (!absolute) return std::unexpected(absolute.error());
  return cleanPath(*absolute);
}

// Accepts a relative path of exactly one component: "Mix" passes, while ".", "..", "Mix/Teil" and
// an absolute path do not. This is what makes a folder a direct child of the library.
bool isSingleName(const std::optional<std::string>& relative) {
  return relative && !relative->empty() && *relative != "." && relative->front() != '/' && *relative != ".." &&
         relative->find('/') == std::string::npos;
}

FileResult<std::string> resolveLibraryContainerSourcePath(std::string_view givenRoot, const std::string& canonicalRoot,
                                                          std::string_view folder) {
  auto given = absoluteLibraryContainerPath(givenRoot);
  if (!given) return std::unexpected(around("Bibliotheksordner ist ungültig", given.error()));
  auto canonical = absoluteLibraryContainerPath(canonicalRoot);
  if (!canonical) return std::unexpected(around("Bibliotheksordner ist ungültig", canonical.error()));
  auto path = absoluteLibraryContainerPath(folder);
  if (!path) return std::unexpected(around("Playlist- oder Sammlungsordner ist ungültig", path.error()));
  // The folder may be spelled through the root as given or through its canonical form, so both are
  // tried. The result is rebuilt on the canonical root: with /lib leading to /data/lib, the folder
  // /lib/Mix becomes /data/lib/Mix, and later comparisons deal with one spelling.
  for (const std::string& base : {*given, *canonical}) {
    auto relative = lexicalRelativePath(base, *path);
    if (isSingleName(relative)) return *canonical + "/" + *relative;
  }
  return std::unexpected(plainFileError(kNotDirectChild));
}

// Uses lstat, so a symbolic link counts as taking the name even if what it points to is gone. Only
// ENOENT means the name is free; another error is reported instead of being read as free. A target
// that is the source itself under another letter case is let through, since that rename is
// possible in two steps.
FileResult<> ensureContainerTargetAvailable(const std::string& source, const std::string& target,
                                            const std::optional<fileSnapshot>& snapshot) {
  if (sameExactPath(source, target)) return {};
  struct stat st{};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(systemFileError("lstat", target, errno));
  }
  if (isCaseOnlyDirectoryEntryAlias(source, target, snapshot)) return {};
  return std::unexpected(nameTakenError(kLibraryContainerExistsText));
}

// Declared ahead because the two moves call each other: this one hands a change of letter case to
// the function below, which comes back here to undo its first step.
FileResult<> moveLibraryDirectoryNoReplace(const std::string& source, const std::string& target,
                                           const std::optional<fileSnapshot>& snapshot, const CheckedFolder& library);

// Where only the letter case changes, the target name already leads to the source folder, so it
// cannot be treated as a free name. The folder therefore goes to a reserved hidden name first and
// from there to the target. For "mix" to "Mix" the steps are mix, hidden name, Mix.
FileResult<> moveLibraryDirectoryCaseOnly(const std::string& source, const std::string& target,
                                          const std::optional<fileSnapshot>& snapshot, const CheckedFolder& library) {
  // A new attempt is made only if the reserved name was taken before the first rename could use
  // it. Other failures end the move, and after eight lost names it gives up with the folder still
  // in place.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (auto ok = revalidateLibraryRenameDirectory(library.path, library.identity); !ok) return ok;
    if (auto ok = revalidateLibraryRenameDirectory(source, snapshot); !ok) return ok;
    auto reserved = reserveUnusedLibraryRenamePath(library, ".kavrin-container-rename-*");
    if (!reserved) return std::unexpected(reserved.error());
    // The reserved name is this move's own: a failure names the rename asked for.
    if (auto moved = renamePathNoReplaceDarwin(source, *reserved); !moved) {
      if (isAlreadyExists(moved.error())) continue;
      return std::unexpected(retoldForPaths(moved.error(), source, target));
    }
    // What was moved must be the folder that was checked. If it is not, nothing more is moved, and
    // the error names the hidden path so that the user can find the folder.
    if (auto ok = revalidateLibraryRenameDirectory(*reserved, snapshot); !ok) {
      return std::unexpected(stoppedUnder(
          "Temporärer Ordner entspricht nicht dem geprüften Quellordner; der Ordner verbleibt womöglich unter",
          *reserved, ok.error()));
    }
    // If the second step fails, the folder is moved back to its old name and the failure is told
    // for the names the user knows. If the way back fails as well, the error carries both failures
    // and the hidden name under which the folder stays.
    if (auto moved = renamePathNoReplaceDarwin(*reserved, target); !moved) {
      if (auto back = moveLibraryDirectoryNoReplace(*reserved, source, snapshot, library); !back) {
        return std::unexpected(stoppedUnder(
            "Groß-/Kleinschreibung konnte nicht geändert und nicht zurückgesetzt werden; geprüfter Ordner verbleibt "
            "unter",
            *reserved, bothFailures(back.error(), moved.error())));
      }
      return std::unexpected(retoldForPaths(moved.error(), source, target));
    }
    if (auto ok = revalidateLibraryRenameDirectory(target, snapshot); !ok) {
      return std::unexpected(changedAfterMove(
          "Zielordner entspricht nach der Änderung der Groß-/Kleinschreibung nicht dem geprüften Quellordner", target,
          ok.error()));
    }
    return {};
  }
  return std::unexpected(plainFileError("Es konnte kein sicherer temporärer Ordnername reserviert werden."));
}

FileResult<> moveLibraryDirectoryNoReplace(const std::string& source, const std::string& target,
                                           const std::optional<fileSnapshot>& snapshot, const CheckedFolder& library) {
  // The same path needs no move, but the folder must still be the one that was checked.
  if (sameExactPath(source, target)) return revalidateLibraryRenameDirectory(source, snapshot);
  // Both names must lie directly in the checked library folder. The identity checks below cover
  // that folder and the source, so a parent elsewhere would go unchecked.
  if (!sameCanonicalFilesystemPath(parentPath(source), library.path) ||
      !sameCanonicalFilesystemPath(parentPath(target), library.path)) {
    return std::unexpected(plainFileError("Quell- und Zielordner liegen nicht im geprüften Bibliotheksordner"));
  }
  if (auto ok = revalidateLibraryRenameDirectory(library.path, library.identity); !ok) return ok;
  if (auto ok = revalidateLibraryRenameDirectory(source, snapshot); !ok) return ok;
  struct stat st{};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(systemFileError("lstat", target, errno));
    // The lstat above is only a first look: another program can create the target before this
    // call. The rename itself must refuse an existing target, and that refusal is passed on as it
    // is.
    if (auto moved = renamePathNoReplaceDarwin(source, target); !moved) return moved;
    // From here on the rename has happened. A failed check is therefore worded as a change after
    // the move, which the caller passes on unaltered instead of claiming that the folder could not
    // be renamed.
    if (auto ok = revalidateLibraryRenameDirectory(library.path, library.identity); !ok) {
      return std::unexpected(
          changedAfterMove("Bibliotheksordner hat sich nach dem Umbenennen geändert", library.path, ok.error()));
    }
    if (auto ok = revalidateLibraryRenameDirectory(target, snapshot); !ok) {
      return std::unexpected(
          changedAfterMove("Zielordner entspricht nicht dem geprüften Quellordner", target, ok.error()));
    }
    return {};
  }
  if (isCaseOnlyDirectoryEntryAlias(source, target, snapshot)) {
    return moveLibraryDirectoryCaseOnly(source, target, snapshot, library);
  }
  return std::unexpected(nameTakenError(kLibraryContainerExistsText));
}

// Swaps the folder at the front of a cache key and keeps the rest: "/lib/Old/a.mp4" with
// "/lib/Old" and "/lib/New" gives "/lib/New" plus "/a.mp4". Trailing slashes are dropped from both
// folders first, so that the kept rest brings the one slash between them. An empty argument or a
// key outside the old folder gives nullopt.
std::optional<std::string> rewriteNormalizedLibraryPrefix(std::string_view key, std::string_view oldFolder,
                                                          std::string_view newFolder) {
  std::string k = trimSpace(key);
  std::string from = trimSpace(oldFolder);
  std::string to = trimSpace(newFolder);
  while (from.size() > 1 && from.back() == '/') from.pop_back();
  while (to.size() > 1 && to.back() == '/') to.pop_back();
  if (k.empty() || from.empty() || to.empty() || !libraryCachePathInsideRoot(k, from)) return std::nullopt;
  return to + k.substr(from.size());
}

// Unlike the key rewrite above, a path that does not lie in the old folder comes back exactly as
// it was given. A thumbnail in "/lib/_thumbs" seen from "/lib/Old" is "../_thumbs/..." and so
// keeps its path, while one beside the media file follows the folder.
std::string rewriteLibraryContainerDisplayPath(std::string_view path, const std::string& oldFolder,
                                               const std::string& newFolder) {
  std::string trimmed = trimSpace(path);
  std::string cleaned = trimmed.empty() ? std::string() : cleanPath(trimmed);
  if (cleaned.empty() || cleaned == ".") return std::string(path);
  auto absolute = absoluteCleanPath(cleaned);
  if (!absolute) return std::string(path);
  auto relative = lexicalRelativePath(oldFolder, *absolute);
  if (!relative || *relative == ".." || relative->starts_with("../") || relative->starts_with("/")) {
    return std::string(path);
  }
  return *relative == "." ? newFolder : newFolder + "/" + *relative;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return toLowerText(a) == toLowerText(b); }

// The plan's relative media paths are joined to the old and the new folder to give each entry's
// pair of paths. The cache passed in must be the migrated one, since entries are looked up by
// their new path. Without a cache or an entry in it, only a thumbnail beside the file is looked
// for, and album and series are not filled in.
LibraryContainerRenameResult resultOf(const LibraryContainerRenamePlan& plan, const LibraryMetadataCache* cache) {
  LibraryContainerRenameResult out;
  out.changed = plan.changed;
  out.oldPath = plan.source;
  out.newPath = plan.target;
  out.name = out.title = plan.newName;
  for (const auto& relative : plan.media) {
    LibraryContainerRenameEntryResult entry;
    entry.oldPath = plan.source + "/" + relative;
    entry.newPath = plan.target + "/" + relative;
    const libraryMetadataCacheEntry* cached = nullptr;
    if (cache) {
      auto it = cache->entries.find(normalizeLibraryCachePath(entry.newPath));
      if (it != cache->entries.end()) cached = &it->second;
    }
    if (cached) {
      entry.thumbnailPath = cached->thumbnailPath;
      entry.album = cached->probe.Album;
      entry.series = cached->probe.Series;
    } else {
      // After a rename the files lie under the new path already, so the search on disk must go
      // there.
      entry.thumbnailPath = findSidecarThumbnail(plan.changed ? entry.newPath : entry.oldPath);
    }
    out.entries.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// Walks the whole folder and returns its media files as sorted relative paths, which stay valid
// when the folder's own name changes. The checks come before the media filter, so a symbolic link
// or a special file such as a socket refuses the folder even if it is no media file. Other regular
// files are passed over without a word. An empty list is a valid result here; the plan turns it
// into a refusal.
FileResult<std::vector<std::string>> inspectManagedLibraryContainer(const std::string& folder) {
  auto fail = [](const Error& cause) {
    return std::unexpected(around("Playlist oder Sammlung kann nicht sicher geprüft werden", cause));
  };
  std::vector<std::string> media;
  struct stat top{};
  // lstat looks at the entry itself; stat would follow a link and report the folder behind it.
  if (::lstat(folder.c_str(), &top) != 0)
    return fail(plainFileError("Ein Ordnereintrag konnte nicht sicher geprüft werden."));
  if (S_ISLNK(top.st_mode)) {
    return fail(
        plainFileError("Symbolische Verknüpfungen und Reparse-Points sind in einer verwalteten Playlist oder Sammlung "
                       "nicht zulässig."));
  }
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec);
  if (ec) return fail(systemFileError("open", folder, ec.value()));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail(systemFileError("readdir", folder, ec.value()));
    const std::string path = it->path().string();
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
      return fail(plainFileError("Ein Ordnereintrag konnte nicht sicher geprüft werden."));
    if (S_ISLNK(st.st_mode)) {
      return fail(
          plainFileError("Symbolische Verknüpfungen und Reparse-Points sind in einer verwalteten Playlist oder "
                         "Sammlung nicht zulässig."));
    }
    // Subfolders need no call of their own: the iterator descends into them, and their files are
    // listed with the subfolder in the relative path.
    if (S_ISDIR(st.st_mode)) continue;
    if (!S_ISREG(st.st_mode)) {
      return fail(plainFileError("Die Playlist oder Sammlung enthält einen nicht unterstützten Dateieintrag."));
    }
    if (!classifyLibraryFile(it->path().filename().string()).isMedia()) continue;
    auto relative = lexicalRelativePath(folder, path);
    if (!relative || *relative == "." || *relative == ".." || relative->starts_with("../") ||
        relative->starts_with("/")) {
      return fail(plainFileError("Eine Mediendatei liegt außerhalb des geprüften Sammlungsordners."));
    }
    media.push_back(*relative);
  }
  std::ranges::sort(media);
  return media;
}

// Builds the plan from lookups alone, so both the preview and the rename can call it; they hold
// the library's mutation lock while they do. The root is settled first because the source is
// resolved against it, and the source before the name because the target check needs the source's
// identity. The first failed check ends the plan with its error.
FileResult<LibraryContainerRenamePlan> prepareLibraryContainerRename(const LibraryLock* lock,
                                                                     const LibraryContainerRenameRequest& request) {
  LibraryContainerRenamePlan plan;
  auto root = canonicalLibraryContainerRoot(request.libraryRoot);
  if (!root) return std::unexpected(around("Bibliotheksordner ist ungültig", root.error()));
  auto library = snapshotLibraryRenameDirectory(*root);
  if (!library) return std::unexpected(around("Bibliotheksordner kann nicht sicher verwendet werden", library.error()));
  plan.library = *library;
  auto resolved = resolveLibraryContainerSourcePath(request.libraryRoot, plan.library.path, request.path);
  if (!resolved) return std::unexpected(resolved.error());
  auto source = snapshotLibraryRenameDirectory(*resolved);
  if (!source) return std::unexpected(around("Playlist- oder Sammlungsordner ist ungültig", source.error()));
  plan.source = source->path;
  plan.sourceSnapshot = source->identity;
  // The snapshot brings a path of its own, so the direct-child rule is checked again on that path
  // rather than on the one resolved from the request.
  auto relative = lexicalRelativePath(plan.library.path, plan.source);
  if (!isSingleName(relative) || !isStrictPathWithinRoot(plan.source, plan.library.path)) {
    return std::unexpected(plainFileError(kNotDirectChild));
  }
  plan.currentName = fileNameOf(plan.source);
  // Compared in lower case, so "_Thumbs" is refused as well. The folder holds managed thumbnails
  // and is no collection.
  if (toLowerText(plan.currentName) == "_thumbs") {
    return std::unexpected(
        plainFileError("Der verwaltete Vorschaubildordner kann nicht als Playlist oder Sammlung umbenannt werden."));
  }
  plan.requestedName = trimSpace(request.newName);
  if (plan.requestedName.empty()) return std::unexpected(plainFileError(kLibraryContainerNameMissingText));
  // The name is cleaned before use and may differ from what was typed, or be left empty.
  // Everything after this works with the cleaned name; the typed one is kept so that the preview
  // can tell that it was altered.
  plan.newName = sanitizeAutomaticFilenameSegment(plan.requestedName, "", true);
  if (plan.newName.empty()) return std::unexpected(plainFileError(kLibraryContainerNameMissingText));
  plan.target = plan.library.path + "/" + plan.newName;
  // An exact comparison: "mix" to "Mix" is a change. With an equal name the checks on target, name
  // length, volume and running work are skipped, but the content is still inspected below.
  plan.changed = plan.newName != plan.currentName;
  if (plan.changed) {
    if (!isStrictPathWithinRoot(plan.target, plan.library.path) ||
        !sameCanonicalFilesystemPath(parentPath(plan.target), plan.library.path)) {
      return std::unexpected(plainFileError("Der neue Ordnerpfad liegt außerhalb des Bibliotheksordners."));
    }
    if (auto fits = ensureNameFitsFolder(plan.library.path, plan.newName, kFolderKeepsItsName); !fits) {
      return std::unexpected(fits.error());
    }
    if (onReadOnlyVolume(plan.library.path)) return std::unexpected(readOnlyDriveError(kFolderKeepsItsName));
    if (auto free = ensureContainerTargetAvailable(plan.source, plan.target, plan.sourceSnapshot); !free) {
      return std::unexpected(free.error());
    }
    if (auto idle = ensureLibraryContainerRenameIdleLocked(lock, plan.source, plan.target, true); !idle) {
      return std::unexpected(idle.error());
    }
  }
  auto media = inspectManagedLibraryContainer(plan.source);
  if (!media) return std::unexpected(media.error());
  if (media->empty()) {
    // Only a listing older than the folder's content offers such a folder.
    return std::unexpected(plainFileError(
        "Der Ordner enthält keine unterstützten Mediendateien und ist keine verwaltete Playlist oder Sammlung. "
        "Aktualisiere die Bibliothek oder benenne den Ordner im Dateimanager um."));
  }
  plan.media = std::move(*media);
  return plan;
}

// Works on a copy of the cache and does no file work, so a refusal here leaves both folder and
// metadata as they were. The flag returned beside the copy tells whether an entry lay in the
// folder; without one there is nothing to write.
FileResult<std::pair<LibraryMetadataCache, bool>> prepareLibraryContainerCacheMigration(
    const LibraryMetadataCache& cache, const LibraryContainerRenamePlan& plan) {
  const std::string oldKey = normalizeLibraryCachePath(plan.source);
  const std::string newKey = normalizeLibraryCachePath(plan.target);
  if (oldKey.empty() || newKey.empty()) {
    return std::unexpected(plainFileError("Bibliotheksmetadaten enthalten einen ungültigen Ordnerpfad."));
  }
  std::vector<std::string> collected;
  for (const auto& [key, entry] : cache.entries) {
    if (libraryCachePathInsideRoot(trimSpace(key), oldKey)) collected.push_back(key);
  }
  const std::set<std::string> collectedSet(collected.begin(), collected.end());
  std::vector<std::pair<std::string, libraryMetadataCacheEntry>> moved;
  for (const auto& key : collected) {
    auto rewritten = rewriteNormalizedLibraryPrefix(key, oldKey, newKey);
    if (!rewritten || rewritten->empty()) {
      return std::unexpected(plainFileError("Ein Bibliotheks-Metadatenpfad konnte nicht sicher migriert werden."));
    }
    // A new key that already belongs to an entry outside the folder would overwrite that entry.
    // With entries for both "/lib/Old/a.mp4" and "/lib/New/a.mp4", renaming Old to New is refused.
    // A key held by an entry that moves too is no conflict, because that entry gives up its place
    // first.
    if (cache.entries.contains(*rewritten) && *rewritten != key && !collectedSet.contains(*rewritten)) {
      return std::unexpected(plainFileError("Für den neuen Sammlungsordner existieren bereits Bibliotheksmetadaten."));
    }
    libraryMetadataCacheEntry entry = cache.entries.at(key);
    entry.thumbnailPath = rewriteLibraryContainerDisplayPath(entry.thumbnailPath, plan.source, plan.target);
    // Album and series follow the folder only where they carry its old name, ignoring letter case
    // and outer spaces. With the folder "Mix", an album "mix" is renamed and an album "Live 1999"
    // stays.
    if (equalsIgnoringCase(trimSpace(entry.probe.Album), plan.currentName)) entry.probe.Album = plan.newName;
    if (equalsIgnoringCase(trimSpace(entry.probe.Series), plan.currentName)) entry.probe.Series = plan.newName;
    moved.emplace_back(*rewritten, std::move(entry));
  }
  LibraryMetadataCache out = cache;
  // Old keys are erased before new ones go in. Done one entry at a time, a new key equal to
  // another entry's old key would be lost when that old key is erased.
  for (const auto& key : collected) out.entries.erase(key);
  for (auto& [key, entry] : moved) out.entries[key] = std::move(entry);
  return std::pair{std::move(out), !collected.empty()};
}

// The order matters: lock, plan, load and migrate the cache in memory, move the folder, write the
// cache. Whatever can be refused ahead of time is refused while the folder still has its old name,
// and only a failed write needs the move undone. The mutation lock is taken before the cache
// mutex, and both are held until the function returns.
FileResult<LibraryContainerRenameResult> renameLibraryContainerWithCacheWriter(
    LibraryLock& library, const LibraryContainerRenameRequest& request, const LibraryCacheWriter& writer) {
  if (!writer) return std::unexpected(plainFileError("Metadaten-Writer fehlt."));
  const auto lock = library.lockMutations();
  auto plan = prepareLibraryContainerRename(&library, request);
  if (!plan) return std::unexpected(plan.error());
  // Nothing is moved or written for an unchanged name, so the cache is neither locked nor loaded.
  if (!plan->changed) return resultOf(*plan, nullptr);

  std::lock_guard cacheLock(libraryMetadataCacheMu());
  // Another copy of the program must not write the cache between the
  // checked load and the checked write, or the write would refuse it.
  UniqueFd fileLock;
  if (auto cachePath = libraryMetadataCachePath()) fileLock = lockLibraryMetadataCacheFile(*cachePath);
  auto loaded = loadLibraryMetadataCacheChecked();
  if (!loaded)
    return std::unexpected(around("Bibliotheksmetadaten können nicht sicher migriert werden", loaded.error()));
  auto migrated = prepareLibraryContainerCacheMigration(loaded->cache, *plan);
  if (!migrated) return std::unexpected(migrated.error());
  if (auto moved = moveLibraryDirectoryNoReplace(plan->source, plan->target, plan->sourceSnapshot, plan->library);
      !moved) {
    // The target was free when the plan was made but may have been created since. Such a failure,
    // or a read-only volume, gets the same wording as if the plan had found it.
    if (isAlreadyExists(moved.error())) return std::unexpected(nameTakenError(kLibraryContainerExistsText));
    if (isReadOnlyVolume(moved.error())) return std::unexpected(readOnlyDriveError(kFolderKeepsItsName));
    // A check after the move tells that the folder may have its new name
    // already; "could not be renamed" would not be true.
    if (moved.error().has(ErrorKind::worded)) return std::unexpected(moved.error());
    return std::unexpected(around("Playlist- oder Sammlungsordner konnte nicht umbenannt werden", moved.error()));
  }
  if (migrated->second) {
    // The writer gets the state returned by the load together with the new cache, so that the
    // write can be checked against what was read.
    if (auto written = writer(migrated->first, loaded->state); !written) {
      // The same checked move with the names swapped: it needs the folder to be the one from the
      // plan and the old name to be free still. If it fails, the folder keeps its new name while
      // the stored metadata has the old paths, which the error tells along with both causes.
      if (auto back = moveLibraryDirectoryNoReplace(plan->target, plan->source, plan->sourceSnapshot, plan->library);
          !back) {
        return std::unexpected(wordedRefusal(
            bothFailures(back.error(), written.error()),
            fmt::format("Metadaten konnten nicht migriert werden; zusätzlich konnte der Ordner nicht zurückgesetzt "
                        "werden und verbleibt unter „{}“. Aktualisiere die Bibliothek.",
                        plan->newName)));
      }
      return std::unexpected(
          around("Metadaten konnten nicht migriert werden; der Ordner wurde sicher zurückgesetzt", written.error()));
    }
  }
  return resultOf(*plan, &migrated->first);
}

// Runs the same plan as the rename and under the same lock, but the answer holds only for that
// moment: the lock is released on return, and the rename plans anew. A refusal is written into the
// preview instead of being returned as an error.
LibraryContainerRenamePreview PreviewLibraryContainerRename(LibraryLock& library,
                                                            const LibraryContainerRenameRequest& request) {
  const auto lock = library.lockMutations();
  LibraryContainerRenamePreview preview;
  auto plan = prepareLibraryContainerRename(&library, request);
  if (!plan) {
    refuseRename(preview, plan.error(), kFolderKeepsItsName);
    return preview;
  }
  // The second flag is true where cleaning altered the typed name, and the plan's current and new
  // names are passed along with it.
  allowRename(preview, plan->changed, plan->newName != plan->requestedName, plan->currentName, plan->newName,
              plan->target, "Der Name bleibt unverändert.");
  return preview;
}

FileResult<LibraryContainerRenameResult> RenameLibraryContainer(LibraryLock& library,
                                                                const LibraryContainerRenameRequest& request) {
  return renameLibraryContainerWithCacheWriter(library, request, &writeLibraryMetadataCacheChecked);
}

}  // namespace kavrin
