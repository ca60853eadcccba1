#include "library/container_rename.h"
#include "library/dashboard_thumbnails.h"
#include "library/file_rename.h"
#include "library/library_delete.h"
#include "library/library_folder_guard.h"
#include "library/library_listing.h"
#include "library/library_lock.h"
#include "library/library_summary.h"
#include "library/metadata_cache.h"
#include "library/library_open.h"
#include "library/thumbnail_repair.h"
#include "platform/files/file_error.h"
#include "core/app.h"
#include "core/bridge.h"

namespace kavrin {

// App keeps the library's lock; made here, where its type is known.
LibraryLock& App::libraryLock() {
  std::call_once(libraryLock_.made, [this] { libraryLock_.part = std::make_shared<LibraryLock>(); });
  return *libraryLock_.part;
}

namespace {

// The exported methods hand each step the parts of the application it uses.
LibraryListingHost listingHost(App& app) { return {app.libraryLock(), app, app.shellLife.token()}; }

// Every listing the page asks for names its library folder; the calls below
// act only inside the folder it named last, whatever paths they are given.
std::expected<std::vector<LibraryFileEntry>, Error> ListLibraryFilesMethod(App& app, std::string_view root) {
  recordListedLibraryFolder(app.libraryLock(), root);
  return listLibraryFilesForPage(listingHost(app), app, root, false);
}

std::expected<std::vector<LibraryFileEntry>, Error> RefreshLibraryFilesMethod(App& app, std::string_view root) {
  recordListedLibraryFolder(app.libraryLock(), root);
  return listLibraryFilesForPage(listingHost(app), app, root, true);
}

// The start page's view of the library: the same listing, answered as its
// counts and newest files, so the page holds no list of every file until it
// shows them. `paths` are files the page wants to know are gone.
std::expected<LibrarySummary, Error> ReadLibrarySummaryMethod(App& app, std::string_view root, bool refresh,
                                                              const std::vector<std::string>& paths) {
  recordListedLibraryFolder(app.libraryLock(), root);
  auto listing = listLibraryFilesForPage(listingHost(app), app, root, refresh);
  // The decoded cache a listing keeps for the next one (about 9 MiB with
  // 10,000 files) is not kept for a summary: the start page may be all the
  // user sees of the library in this run, and a later listing decodes the
  // folder's part again, as the first listing after a start does.
  releaseLibraryMetadataCacheMirror();
  if (!listing) return std::unexpected(listing.error());
  return summarizeLibraryListing(std::move(*listing), paths);
}

// The start page's pictures: only inside the library folder the page
// listed last. A media path outside it is left out like any other that
// gives no picture (it still counts as one of the three looked at).
std::expected<std::vector<DashboardThumbnail>, Error> ReadDashboardThumbnailsMethod(
    App& app, std::string_view root, const std::vector<std::string>& mediaPaths) {
  if (auto inside = ensureLibraryFolderArgument(app.libraryLock(), root); !inside) {
    return std::unexpected(inside.error());
  }
  std::vector<std::string> inside = mediaPaths;
  for (std::string& path : inside) {
    if (!ensureInsideLibraryFolder(app.libraryLock(), path)) path.clear();
  }
  return ReadDashboardThumbnails(root, inside);
}

// What stays as it was when the drive refuses a change; the drive's own
// words go to the details, never into the message.
constexpr std::string_view kFileStays = "die Datei bleibt, wo sie ist";
constexpr std::string_view kFilesStay = "die Dateien bleiben, wo sie sind";

template <typename T>
FileResult<T> worded(FileResult<T> result, std::string_view consequence) {
  if (!result) return std::unexpected(wordedDriveFailure(result.error(), consequence));
  return result;
}

FileResult<> DeleteLibraryFileMethod(App& app, std::string_view path) {
  if (auto inside = ensureInsideLibraryFolder(app.libraryLock(), path); !inside) return inside;
  return worded(DeleteLibraryFile(app.libraryLock(), path), kFileStays);
}

FileResult<> DeleteLibraryPlaylistMethod(App& app, const std::vector<std::string>& paths, std::string_view folder,
                                         std::string_view root) {
  if (auto inside = ensureLibraryFolderArgument(app.libraryLock(), root); !inside) return inside;
  if (auto inside = ensureInsideLibraryFolder(app.libraryLock(), folder); !inside) return inside;
  if (auto inside = ensureInsideLibraryFolder(app.libraryLock(), paths); !inside) return inside;
  return worded(DeleteLibraryPlaylist(app.libraryLock(), paths, folder, root), kFilesStay);
}

template <typename Request>
FileResult<> ensureRenameInsideLibraryFolder(App& app, const Request& request) {
  if (auto inside = ensureLibraryFolderArgument(app.libraryLock(), request.libraryRoot); !inside) return inside;
  return ensureInsideLibraryFolder(app.libraryLock(), request.path);
}

// A rename preview of a path inside the library folder the request names;
// a refusal of any other with its message.
template <typename Preview, typename Request>
Preview previewInsideLibrary(App& app, const Request& request, Preview (*preview)(LibraryLock&, const Request&)) {
  if (auto inside = ensureRenameInsideLibraryFolder(app, request); !inside) {
    Preview refused;
    refused.message = inside.error().message();
    return refused;
  }
  return preview(app.libraryLock(), request);
}

LibraryFileRenamePreview PreviewLibraryFileRenameMethod(App& app, const LibraryFileRenameRequest& request) {
  return previewInsideLibrary(app, request, &PreviewLibraryFileRename);
}

FileResult<LibraryFileRenameResult> RenameLibraryFileMethod(App& app, const LibraryFileRenameRequest& request) {
  if (auto inside = ensureRenameInsideLibraryFolder(app, request); !inside) return std::unexpected(inside.error());
  return worded(RenameLibraryFile(app.libraryLock(), request), kFileKeepsItsName);
}

LibraryContainerRenamePreview PreviewLibraryContainerRenameMethod(App& app,
                                                                  const LibraryContainerRenameRequest& request) {
  return previewInsideLibrary(app, request, &PreviewLibraryContainerRename);
}

FileResult<LibraryContainerRenameResult> RenameLibraryContainerMethod(App& app,
                                                                      const LibraryContainerRenameRequest& request) {
  if (auto inside = ensureRenameInsideLibraryFolder(app, request); !inside) return std::unexpected(inside.error());
  return worded(RenameLibraryContainer(app.libraryLock(), request), kFolderKeepsItsName);
}

FileResult<LibraryThumbnailRepairResult> RepairMissingLibraryVideoThumbnailsMethod(App& app, std::string_view root) {
  if (auto inside = ensureLibraryFolderArgument(app.libraryLock(), root); !inside)
    return std::unexpected(inside.error());
  return RepairMissingLibraryVideoThumbnails(app.libraryLock(), app, root);
}

// Opening, revealing and playing take the paths of listed items; OpenPath
// stays open to any folder (the queue opens download folders with it).
// Their failures name the cause and what to do; the system's words go to
// the details.
template <typename T>
FileResult<T> wordedOpen(FileResult<T> result, OpenedItem what) {
  if (!result) return std::unexpected(wordedOpenFailure(result.error(), what));
  return result;
}

FileResult<> OpenLibraryFileMethod(App& app, std::string_view path) {
  if (auto inside = ensureInsideLibraryFolder(app.libraryLock(), path); !inside) return inside;
  return wordedOpen(OpenLibraryFile(path), OpenedItem::file);
}

FileResult<> ShowItemInFolderMethod(App& app, std::string_view path) {
  if (auto inside = ensureInsideLibraryFolder(app.libraryLock(), path); !inside) return inside;
  return wordedOpen(ShowItemInFolder(path), OpenedItem::file);
}

FileResult<> ShowPathInFolderMethod(App& app, std::string_view path) {
  if (auto inside = ensureInsideLibraryFolder(app.libraryLock(), path); !inside) return inside;
  return wordedOpen(ShowPathInFolder(path), OpenedItem::file);
}

FileResult<> OpenPathMethod(App&, std::string_view path) { return wordedOpen(OpenPath(path), OpenedItem::folder); }

FileResult<PlaylistPlayback> PlayLibraryPlaylistMethod(App& app, const std::vector<std::string>& paths,
                                                       std::string_view name) {
  if (auto inside = ensureInsideLibraryFolder(app.libraryLock(), paths); !inside)
    return std::unexpected(inside.error());
  return wordedOpen(PlayLibraryPlaylist(paths, name), OpenedItem::playlist);
}

}  // namespace

void registerLibraryMethods(BridgeTable& table) {
  // The listings probe new and changed files with ffprobe, several at once,
  // and report their progress as they go; they can still take long.
  table.add("ListLibraryFiles", &ListLibraryFilesMethod, {"root"}, BridgeCallKind::longRunning);
  table.add("RefreshLibraryFiles", &RefreshLibraryFilesMethod, {"root"}, BridgeCallKind::longRunning);
  table.add("ReadLibrarySummary", &ReadLibrarySummaryMethod, {"root", "refresh", "paths"}, BridgeCallKind::longRunning);
  table.add("ReadDashboardThumbnails", &ReadDashboardThumbnailsMethod, {"root", "mediaPaths"});
  table.add("OpenLibraryFile", &OpenLibraryFileMethod, {"path"});
  table.add("OpenPath", &OpenPathMethod, {"path"});
  table.add("ShowPathInFolder", &ShowPathInFolderMethod, {"path"});
  table.add("ShowItemInFolder", &ShowItemInFolderMethod, {"path"});
  table.add("PlayLibraryPlaylist", &PlayLibraryPlaylistMethod, {"paths", "name"});
  // The deletions wait for a running listing or rename to finish.
  table.add("DeleteLibraryFile", &DeleteLibraryFileMethod, {"path"}, BridgeCallKind::longRunning);
  table.add("DeleteLibraryPlaylist", &DeleteLibraryPlaylistMethod, {"paths", "playlistFolder", "libraryRoot"},
            BridgeCallKind::longRunning);
  table.add("PreviewLibraryFileRename", &PreviewLibraryFileRenameMethod, {"request"}, BridgeCallKind::longRunning);
  table.add("RenameLibraryFile", &RenameLibraryFileMethod, {"request"}, BridgeCallKind::longRunning);
  table.add("PreviewLibraryContainerRename", &PreviewLibraryContainerRenameMethod, {"request"},
            BridgeCallKind::longRunning);
  table.add("RenameLibraryContainer", &RenameLibraryContainerMethod, {"request"}, BridgeCallKind::longRunning);
  // Runs ffmpeg, up to a minute.
  table.add("RepairMissingLibraryVideoThumbnails", &RepairMissingLibraryVideoThumbnailsMethod, {"root"},
            BridgeCallKind::longRunning);
  table.addEvent<LibraryListingProgressEvent>(kLibraryListingProgressEvent);
}

}  // namespace kavrin
