#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace kavrin {

// File operations fail with the program's one error type; wrapping keeps the
// system cause, so callers can still tell "already exists", "not found" or
// "cross-device" apart, and the shared "name already taken" value.
template <class T = void>
using FileResult = std::expected<T, Error>;

// "<op> <path>: <system text>", with the errno kept.
Error systemFileError(std::string_view op, std::string_view path, int err);
// A message of our own without a system cause.
Error plainFileError(std::string text);
// "Pfad ungültig" (EINVAL): a path that no system call can be given, such as
// one holding a NUL byte.
Error invalidPathError();
// A new text around a cause; the cause stays reachable with its code.
Error wrapFileError(std::string text, const Error& cause);
// "<op> <source> <target>: <cause>", keeping the cause's code; it names its
// operation (Error::operation).
Error linkFileError(std::string_view op, std::string_view source, std::string_view target, const Error& cause);
Error linkFileError(std::string_view op, std::string_view source, std::string_view target, int err);

// The same failure of a rename or link told for other paths: a move through
// a temporary name of its own names the move that was asked for. Any other
// failure stays as it is.
Error retoldForPaths(const Error& failure, std::string_view source, std::string_view target);

// The shared "name already taken" value: a target found taken by a check
// rather than by the system.
Error nameTakenError(std::string text);

bool isAlreadyExists(const Error& e);  // EEXIST or the shared taken-name value
bool isNotFound(const Error& e);       // ENOENT
bool isCrossDevice(const Error& e);    // EXDEV
bool isReadOnlyVolume(const Error& e); // EROFS

// "Das Laufwerk ist schreibgeschützt; <what happens instead>." and what to
// do, with the code EROFS, in place of the system's own text.
Error readOnlyDriveError(std::string_view consequence);
// The user's message for a change to the user's files that the drive
// refused: the cause in words, `consequence` (what stays as it was) and what
// to do, in German (the page translates it); the failure itself, with the
// system's own text ("write …: No space left on device", "rename a b: …"),
// stays below it for the details. A failure without a system cause (a text
// of ours) or one worded already stays as it is.
Error wordedDriveFailure(const Error& failure, std::string_view consequence);

// What to do when a check found that another program changed a file or
// folder during a change of ours: before anything moved, and after.
inline constexpr std::string_view kRefreshAndRetry = "Aktualisiere die Bibliothek und versuche es dann erneut.";
inline constexpr std::string_view kCheckFolderThenRefresh =
    "Prüfe den Ordner im Dateimanager und aktualisiere dann die Bibliothek.";

// A check of ours that stopped a change, told for the user: `text` names
// the cause, what became of the file and what to do; `cause` (the paths,
// the system's own text) stays below it for the details.
Error wordedRefusal(const Error& cause, std::string text);
// Two failures of one change told as one cause, `undoing` (the failed move
// back) first, with the code of `failure`.
Error bothFailures(const Error& undoing, const Error& failure);

// Whether the file system holding an existing path is mounted read-only.
bool onReadOnlyVolume(const std::string& path);

}  // namespace kavrin
