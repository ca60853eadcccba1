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

// Moves a path into a trash folder laid out as files/ plus info/: the
// NAME.trashinfo record is created exclusively first, then the path is moved
// to files/NAME without replacing anything. A taken name is retried as
// "stem (n).ext"; the search is bounded. A move to another file system fails
// (nothing is copied). Takes the path as given (made absolute for the record).
FileResult<> movePathIntoTrashDir(const std::string& path, const std::filesystem::path& trashDir,
                                  const ExclusiveRenamePrimitive& rename = systemExclusiveRename);

// One move into the home trash.
FileResult<> platformMovePathToTrash(const std::string& path);

// One attempt: trims and cleans the path; a blank path, "." and a path that
// does not exist count as done.
FileResult<> deletePathToTrash(std::string_view path);

// Up to eight attempts, 250 ms apart; a path that has gone counts as done.
// Returns the last failure.
FileResult<> deletePathToTrashWithRetry(std::string_view path);

// The name the n-th collision gets: "Song.mp3" -> "Song (1).mp3",
// "Album" -> "Album (1)". n = 0 is the name itself.
std::string trashCandidateName(std::string_view name, int n);

}  // namespace kavrin
