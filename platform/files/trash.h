#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/exclusive_rename.h"
#include "platform/files/file_error.h"

namespace kavrin {

// The user's home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
// Absent when neither folder can be known.
std::optional<std::filesystem::path> homeTrashDirectory();

// Where an item goes: the home trash for what lies on the home trash's file
// system, else the trash at the top of the item's own volume (a second disk,
// a USB drive), where a rename can reach it. A volume trash records the
// item's path relative to the volume's top folder, so the record still holds
// when the drive is mounted elsewhere.
struct TrashLocation {
  std::filesystem::path dir;
  std::filesystem::path topdir;  // empty for the home trash
  bool made = false;             // the folder was made for this move; it goes again when the move fails
};

// The trash for an existing path (its final element is not followed). On
// another volume: "$topdir/.Trash/$uid" when "$topdir/.Trash" is a folder
// with the sticky bit and no link, else "$topdir/.Trash-$uid" (made 0700),
// which must be a folder of this user and no link. Fails in German, saying
// that the item stays where it is, when neither can be used, when the item
// lies on a read-only drive, and when the desktop's trash leaves the volume
// out (desktopTrashIgnores: a tmpfs, a bind mount), where a trash would hide
// the item from every trash view.
FileResult<TrashLocation> trashLocationFor(const std::string& path);

// Moves a path into a located trash folder laid out as files/ plus info/: the
// NAME.trashinfo record is created exclusively first, then the path is moved
// to files/NAME without replacing anything (on a volume without the
// exclusive rename by a hard link, else over an exclusive claim of the
// name). A failed move leaves nothing behind: its record goes, and so do
// the trash folders it made. A volume that refuses every safe move answers
// in German that the item stays where it is. A taken name is retried as
// "stem (n).ext"; the search is bounded. A name too long for its record is
// shortened in the trash (trashItemName); the record keeps the full original
// path. A move to another file system fails (nothing is copied). Takes the
// path as given (made absolute for the record); a symbolic link moves itself.
FileResult<> movePathIntoTrash(const std::string& path, const TrashLocation& trash,
                               const ExclusiveRenamePrimitive& rename = systemExclusiveRename);

// One move into the path's trash (trashLocationFor).
FileResult<> platformMovePathToTrash(const std::string& path);

// One attempt: trims and cleans the path; a blank path, "." and a path where
// nothing exists count as done. A symbolic link is an entry of its own, even
// when it points nowhere: the link itself goes to the trash.
FileResult<> deletePathToTrash(std::string_view path);

// The name the n-th collision gets: "Song.mp3" -> "Song (1).mp3",
// "Album" -> "Album (1)". n = 0 is the name itself.
std::string trashCandidateName(std::string_view name, int n);

// The longest name an item in the trash gets: its record "NAME.trashinfo"
// must still fit the 255-byte name limit of the file system.
inline constexpr std::size_t kMaxTrashItemNameBytes = 255 - 10;

// The n-th candidate name in the trash: trashCandidateName, with the part
// before the extension cut (on a UTF-8 character boundary) where the whole
// would exceed kMaxTrashItemNameBytes. The extension and " (n)" stay; an
// extension that leaves no room is cut with the rest.
std::string trashItemName(std::string_view name, int n);

}  // namespace kavrin
