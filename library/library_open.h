#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/wire_record.h"
#include "platform/files/file_error.h"

namespace kavrin {

// What the user asked to open, show or delete.
enum class OpenedItem { file, folder, playlist };

// The item is no longer where the page knows it: said for the user (the
// cause and what to do), the system's own text kept for the details.
Error goneItemError(const Error& cause, OpenedItem what);

// The failure of an open, a reveal or a playlist start worded for the user:
// the cause and what to do in German (the page translates it), the system's
// own text for the details. A failure worded already, and a text of ours
// without a system cause, stay as they are.
Error wordedOpenFailure(const Error& failure, OpenedItem what);

// Trimmed and cleaned; a blank path or "." is refused, and so is one where
// nothing exists (worded by goneItemError). ensureExistingFile also refuses
// a folder.
FileResult<std::string> ensureExistingFile(std::string_view path);
FileResult<std::string> ensureExistingPath(std::string_view path);

// Hands an existing path, made absolute, to the desktop's opener and does not
// wait for it. Only absolute paths reach the opener, so a name such as
// "-x.mp4" can never be read as one of its options.
FileResult<> openExistingPath(std::string_view path);
// Opens a folder itself, or the folder that holds anything else.
FileResult<> revealPathInFileManager(std::string_view path);

// The temporary M3U playlist in the system temporary folder (mode 0600):
// "#EXTM3U", then each existing file once, as an absolute path. A name
// holding a line feed or carriage return would split into extra entries, so
// such files are left out and counted.
struct TemporaryPlaylist {
  std::string path;
  int omittedLineBreakNames = 0;
};
FileResult<TemporaryPlaylist> buildTemporaryPlaylistFile(const std::vector<std::string>& paths, std::string_view name);

// What the page shows after a playlist was handed to the player: an empty
// status, or the note about files left out.
struct PlaylistPlayback {
  std::string playlistPath;
  int omitted = 0;
  std::string status;
};
template <>
struct WireRecord<PlaylistPlayback> {
  static constexpr std::string_view name = "LibraryPlaylistAnswer";
  static constexpr std::string_view about = "`status` is empty, or says which files were left out of the playlist.";
  static constexpr WireErrors errors{"Ungültige Playlist-Wiedergabe"};
  static constexpr auto fields = std::tuple{
      wire::field("playlistPath", &PlaylistPlayback::playlistPath),
      wire::field("omitted", &PlaylistPlayback::omitted),
      wire::field("status", &PlaylistPlayback::status),
  };
};
inline Json toJson(const PlaylistPlayback& playback) { return recordToJson(playback); }

FileResult<> OpenLibraryFile(std::string_view path);
FileResult<> ShowItemInFolder(std::string_view path);
FileResult<> ShowPathInFolder(std::string_view path);
FileResult<> OpenPath(std::string_view path);
FileResult<PlaylistPlayback> PlayLibraryPlaylist(const std::vector<std::string>& paths, std::string_view name);

}  // namespace kavrin
