/*
 * Fills a RenamePreview with the outcome of the rename checks: a refusal gets its worded message
 * and details, an allowed rename its names and target path.
 */
#include "library/rename_preview.h"

#include "platform/files/file_error.h"

namespace kavrin {

void refuseRename(RenamePreview& preview, const Error& error, std::string_view consequence) {
  const Error worded = wordedDriveFailure(error, consequence);
  // valid is left alone here, so a refused preview relies on its default of false.
  preview.message = worded.message();
  preview.details = worded.details();
}

void allowRename(RenamePreview& preview, bool changed, bool sanitized, std::string currentName, std::string newName,
                 std::string targetPath, std::string_view unchangedText) {
  preview.valid = true;
  preview.changed = changed;
  preview.sanitized = sanitized;
  preview.currentName = std::move(currentName);
  preview.newName = std::move(newName);
  preview.targetPath = std::move(targetPath);
  if (!changed) preview.message = std::string(unchangedText);
}

}  // namespace kavrin
