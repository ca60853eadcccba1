#pragma once

// Failures of the disk, told apart from failures of the source: a target
// folder that is gone, read-only or full, a name its file system refuses,
// a full disk under the staging folder. Each has its own code and message
// that names the folder's problem, and none is retried by the queue on its
// own: the same attempt would fail the same way, after downloading the whole
// file again. They are decided by the error numbers of the failed calls (or
// the ones the tool reports), never by the words of a message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "media/source_errors.h"

namespace kavrin {

inline constexpr SourceErrorCode kErrTargetFolderMissing = SourceErrorCode::targetFolderMissing;
inline constexpr SourceErrorCode kErrTargetFolderReadOnly = SourceErrorCode::targetFolderReadOnly;
inline constexpr SourceErrorCode kErrTargetFolderFull = SourceErrorCode::targetFolderFull;
inline constexpr SourceErrorCode kErrFileNameTooLong = SourceErrorCode::fileNameTooLong;
inline constexpr SourceErrorCode kErrStagingFolderFull = SourceErrorCode::stagingFolderFull;
inline constexpr SourceErrorCode kErrSaveFailed = SourceErrorCode::saveFailed;
// The target name is held by something that is no file (a folder, a link,
// a pipe): nothing is published, and the message says what is there.
inline constexpr SourceErrorCode kErrTargetNameTaken = SourceErrorCode::targetNameTaken;

enum class StorageProblem {
  none,
  targetMissing,   // the target folder was deleted or moved away
  targetReadOnly,  // the target folder cannot be written (read-only, no permission)
  targetFull,      // no room left on the target folder's file system
  nameTooLong,     // a file system refused the file's name for its length
  stagingFull,     // no room left under the staging folder while the tool ran
  saveFailed,      // publishing failed otherwise
};

// Why publishing a file of `bytes` into `targetFolder` failed with `error`:
// a target folder that is no folder any more is missing, one whose file
// system has less room left than the file needs is full (some file systems
// answer a full disk with another error number), and otherwise the error
// number nearest in the error's chain decides. Never `none`.
StorageProblem publishingProblem(const Error& error, std::string_view targetFolder, std::uint64_t bytes = 0);

// The disk failure behind a failed tool run, from the error numbers that the
// tool's output reports ("[Errno 28]") and from the staging folder's file
// system being full now; `none` when there is no sign of one.
StorageProblem toolRunStorageProblem(std::string_view output, std::string_view stagingFolder);

// Whether the finished download stays in the staging folder for the next
// attempt: every problem that the user can mend without changing the job.
bool storageProblemKeepsMedia(StorageProblem problem);

// The source error of a disk failure: its code, German title and message,
// the details, retryable by hand (a name that is too long excepted), never
// on its own.
SourceErrorInfo storageSourceError(std::string_view link, StorageProblem problem, std::string_view details);

// What holds a target name, looked at without following a link: nothing
// or a regular file gives nullopt (a file there is the user's and the job
// is skipped); anything else the source error TARGET_NAME_TAKEN that names
// it, retryable by hand once the user has moved it, never on its own.
std::optional<SourceErrorInfo> nonFileAtTargetName(std::string_view link, const std::string& path);

}  // namespace kavrin
