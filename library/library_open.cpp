/*
 * Turns a path given as text into a call of the desktop's opener, and a failed call into a German
 * sentence for the user. A path is cleaned and tested on disk by ensureExisting, then made
 * absolute and handed on by startOpener, the only way to the opener here. A playlist takes a
 * detour: its entries pass the same tests and go into a temporary M3U file, whose own path the
 * opener gets. Failures come back as values, which wordedOpenFailure can turn into the text shown.
 */
#include "library/library_open.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "library/file_identity.h"
#include "platform/files/open_command.h"
#include "text/media_extensions.h"
#include "text/name_cleaners.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// `path` takes a file or a folder. It also picks the wording: a missing `path` is reported as a
// folder, since nothing is left on disk to tell which it was.
enum class Expect { file, path };

// The first error of the chain, the one every other wraps: the system's
// own text ("stat /m/a.mp4: Permission denied") that the details show.
const Error& systemCause(const Error& failure) {
  const Error* at = &failure;
  while (at->cause() != nullptr) at = at->cause();
  return *at;
}

// Wraps the innermost error, so texts added on the way up drop out and the details show only the
// system's answer. The kind `worded` marks the result as finished for wordedOpenFailure.
Error worded(const Error& failure, std::string text) {
  return systemCause(failure).wrap(std::move(text), make_error_code(ErrorKind::worded));
}

FileResult<std::string> ensureExisting(std::string_view path, Expect expect) {
  const bool file = expect == Expect::file;
  std::string trimmed = trimSpace(path);
  std::string cleaned = trimmed.empty() ? std::string() : cleanPath(trimmed);
  if (cleaned.empty() || cleaned == ".") {
    return std::unexpected(
        plainFileError(file ? "Kein gültiger Dateipfad übergeben." : "Kein gültiger Pfad übergeben."));
  }
  // c_str() ends at the first NUL, so stat would test a shorter path than the one returned.
  if (holdsNulByte(cleaned)) return std::unexpected(invalidPathError());
  struct stat st{};
  // stat follows links: a link to a folder counts as a folder, and a link to nothing as missing.
  if (::stat(cleaned.c_str(), &st) != 0) {
    const Error failure = systemFileError("stat", cleaned, errno);
    // Only a missing item is worded here. Other failures, such as EACCES, keep the system's text
    // until wordedOpenFailure sees them.
    if (isNotFound(failure))
      return std::unexpected(goneItemError(failure, file ? OpenedItem::file : OpenedItem::folder));
    return std::unexpected(failure);
  }
  if (file && S_ISDIR(st.st_mode)) {
    return std::unexpected(plainFileError("Es wurde eine Datei erwartet, aber ein Ordner übergeben."));
  }
  return cleaned;
}

// Expects a path that was tested before. A relative one is resolved against the current folder,
// and success means only that the command was started.
FileResult<> startOpener(const std::string& cleaned) {
  auto absolute = absoluteCleanPath(cleaned);
  if (!absolute) return std::unexpected(absolute.error());
  auto started = startOpenCommand(*absolute);
  if (!started) return std::unexpected(started.error());
  return {};
}

}  // namespace

Error goneItemError(const Error& cause, OpenedItem what) {
  return worded(cause, what == OpenedItem::folder
                           ? "Der Ordner ist nicht mehr vorhanden. Prüfe, ob sein Laufwerk angeschlossen ist, und "
                             "aktualisiere die Bibliothek."
                           : "Die Datei ist nicht mehr vorhanden. Prüfe, ob ihr Laufwerk angeschlossen ist, und "
                             "aktualisiere die Bibliothek.");
}

Error wordedOpenFailure(const Error& failure, OpenedItem what) {
  // Makes a second call harmless: a worded failure comes back unchanged.
  if (failure.has(ErrorKind::worded) || failure.has(ErrorKind::canceled)) return failure;
  // The desktop's opener is what opens every file and folder here.
  if (isMissingOpener(failure)) {
    // Decided before the errno is looked at, so a missing opener gets this text whatever number
    // the failure carries.
    return worded(failure,
                  "Zum Öffnen fehlt das Programm „xdg-open“. Installiere das Paket xdg-utils und versuche es dann "
                  "erneut.");
  }
  const int err = failure.systemErrno();
  if (err == 0) return failure;
  const bool folder = what == OpenedItem::folder;
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      // A playlist leaves the switch here and gets the general sentence below, because the text
      // about a vanished file would not fit it.
      if (what != OpenedItem::playlist) return goneItemError(failure, what);
      break;
    case EACCES:
    case EPERM:
      return worded(failure, folder ? "Dir fehlen die Rechte, diesen Ordner zu öffnen. Prüfe seine Rechte und "
                                      "versuche es dann erneut."
                                    : "Dir fehlen die Rechte, diese Datei zu öffnen. Prüfe ihre Rechte und versuche "
                                      "es dann erneut.");
    default:
      break;
  }
  const char* failedText = what == OpenedItem::folder     ? "Der Ordner konnte nicht geöffnet werden."
                           : what == OpenedItem::playlist ? "Die Playlist konnte nicht gestartet werden."
                                                          : "Die Datei konnte nicht geöffnet werden.";
  return worded(failure, fmt::format("{} Die Details nennen die Antwort des Systems.", failedText));
}

FileResult<std::string> ensureExistingFile(std::string_view path) { return ensureExisting(path, Expect::file); }
FileResult<std::string> ensureExistingPath(std::string_view path) { return ensureExisting(path, Expect::path); }

FileResult<> openExistingPath(std::string_view path) {
  auto cleaned = ensureExistingPath(path);
  if (!cleaned) return std::unexpected(cleaned.error());
  return startOpener(*cleaned);
}

FileResult<> revealPathInFileManager(std::string_view path) {
  auto cleaned = ensureExistingPath(path);
  if (!cleaned) return std::unexpected(cleaned.error());
  struct stat st{};
  // ensureExistingPath returns only the path, not its kind, so the kind is asked for again. An
  // item that vanishes in between ends here with the system's text.
  if (::stat(cleaned->c_str(), &st) != 0) return std::unexpected(systemFileError("stat", *cleaned, errno));
  if (S_ISDIR(st.st_mode)) return startOpener(*cleaned);
  // Made absolute before the parent is taken: the parent of a bare "a.mp4" would be an empty path.
  auto absolute = absoluteCleanPath(*cleaned);
  if (!absolute) return std::unexpected(absolute.error());
  return startOpener(std::filesystem::path(*absolute).parent_path().string());
}

FileResult<TemporaryPlaylist> buildTemporaryPlaylistFile(const std::vector<std::string>& paths, std::string_view name) {
  if (paths.empty()) return std::unexpected(plainFileError("Keine Playlist-Dateien übergeben."));
  const std::string base = sanitizeAutomaticFilenameSegment(name, "playlist", true);
  std::error_code ec;
  const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(systemFileError("tmpdir", "", ec.value()));

  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string playlist;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    playlist = (tmp / fmt::format("{}-{}.m3u", base, random() % 10000000000ULL)).string();
    // O_EXCL fails with EEXIST when the name is taken, even by a link, so no existing file is
    // overwritten.
    raw = ::open(playlist.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Only a taken name is worth another number; any other error ends the search at once.
    if (raw < 0 && errno != EEXIST) return std::unexpected(systemFileError("open", playlist, errno));
  }
  if (raw < 0) return std::unexpected(systemFileError("open", playlist, EEXIST));
  UniqueFd fd(raw);

  TemporaryPlaylist out{playlist, 0};
  std::string text = "#EXTM3U\n";
  std::set<std::string> written;
  for (const auto& path : paths) {
    auto cleaned = ensureExistingFile(path);
    // Missing files, folders and blank entries are skipped without being counted; the count covers
    // line breaks alone.
    if (!cleaned) continue;
    auto absolute = absoluteCleanPath(*cleaned);
    if (!absolute) continue;
    if (absolute->find_first_of("\r\n") != std::string::npos) {
      ++out.omittedLineBreakNames;
      continue;
    }
    // Compared in absolute form, so "A.mp3" and "./A.mp3" give one entry. insert() reports false
    // for the second.
    if (!written.insert(*absolute).second) continue;
    text += *absolute;
    text.push_back('\n');
  }
  const bool ok = writeAllToFd(fd.get(), text) == 0 && ::fsync(fd.get()) == 0;
  // Kept before close() and unlink(), which may set errno themselves.
  const int err = ok ? 0 : errno;
  // Closed before the path is returned, since close can still report a failed write.
  const int closeErr = fd.close();
  if (!ok || closeErr != 0) {
    ::unlink(playlist.c_str());
    return std::unexpected(systemFileError(ok ? "close" : "write", playlist, ok ? closeErr : err));
  }
  // The text always holds its "#EXTM3U" line, so `written` tells whether an entry followed.
  if (written.empty()) {
    ::unlink(playlist.c_str());
    return std::unexpected(plainFileError("Für diese Playlist wurden keine lokalen Medien gefunden."));
  }
  return out;
}

FileResult<> OpenLibraryFile(std::string_view path) {
  auto cleaned = ensureExistingFile(path);
  if (!cleaned) return std::unexpected(cleaned.error());
  struct stat st{};
  if (::stat(cleaned->c_str(), &st) != 0) return std::unexpected(systemFileError("stat", *cleaned, errno));
  // ensureExistingFile refuses folders but lets pipes and devices through; S_ISREG stops those,
  // even when named like "a.mp4".
  if (!S_ISREG(st.st_mode) || !isMediaExtension(fileExtension(*cleaned))) {
    return std::unexpected(plainFileError("Nur reguläre Mediendateien können abgespielt werden."));
  }
  return startOpener(*cleaned);
}

FileResult<> ShowItemInFolder(std::string_view path) {
  // Refuses a folder first, which revealPathInFileManager would otherwise open itself.
  auto cleaned = ensureExistingFile(path);
  if (!cleaned) return std::unexpected(cleaned.error());
  return revealPathInFileManager(*cleaned);
}

FileResult<> ShowPathInFolder(std::string_view path) { return revealPathInFileManager(path); }

FileResult<> OpenPath(std::string_view path) { return openExistingPath(path); }

FileResult<PlaylistPlayback> PlayLibraryPlaylist(const std::vector<std::string>& paths, std::string_view name) {
  auto playlist = buildTemporaryPlaylistFile(paths, name);
  if (!playlist) return std::unexpected(playlist.error());
  if (auto opened = startOpener(playlist->path); !opened) return std::unexpected(opened.error());
  PlaylistPlayback out{playlist->path, playlist->omittedLineBreakNames, {}};
  // With nothing left out, neither branch runs and the status stays empty.
  if (out.omitted == 1) {
    out.status = "Eine Datei mit Zeilenumbruch im Namen wurde nicht in die Playlist aufgenommen.";
  } else if (out.omitted > 1) {
    out.status =
        fmt::format("{} Dateien mit Zeilenumbruch im Namen wurden nicht in die Playlist aufgenommen.", out.omitted);
  }
  return out;
}

}  // namespace kavrin
