#pragma once

// What the rename dialog is told before a rename: the part a media file's
// preview and a playlist or collection folder's share. Each keeps its own
// wire record (the file's adds its base names), with these fields in the
// same order.

#include <string>
#include <string_view>

#include "base/error.h"

namespace kavrin {

// What stays as it was when the drive refuses a rename.
inline constexpr std::string_view kFileKeepsItsName = "die Datei behält ihren Namen";
inline constexpr std::string_view kFolderKeepsItsName = "der Ordner behält seinen Namen";

struct RenamePreview {
  bool valid = false;
  bool changed = false;
  bool sanitized = false;  // the new name is not the one typed
  std::string currentName;
  std::string newName;
  std::string targetPath;
  std::string message;
  // The system's own text behind a refusal worded for the user.
  std::string details;
};

// A rename its checks refused: a refusal of the drive is worded like the
// rename's own (`consequence`: what stays as it was); the system's text (an
// operation and its path) goes to the details.
void refuseRename(RenamePreview& preview, const Error& error, std::string_view consequence);

// A rename its checks allowed, to `newName` at `targetPath`; `unchangedText`
// is the message where the name stays as it is.
void allowRename(RenamePreview& preview, bool changed, bool sanitized, std::string currentName, std::string newName,
                 std::string targetPath, std::string_view unchangedText);

}  // namespace kavrin
