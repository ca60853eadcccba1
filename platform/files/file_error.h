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
Error linkFileError(std::string_view op, std::string_view source, std::string_view target,
                        const Error& cause);
Error linkFileError(std::string_view op, std::string_view source, std::string_view target,
                        int err);

// The shared "name already taken" value: a target found taken by a check
// rather than by the system.
Error nameTakenError(std::string text);

bool isAlreadyExists(const Error& e);  // EEXIST or the shared taken-name value
bool isNotFound(const Error& e);       // ENOENT
bool isCrossDevice(const Error& e);    // EXDEV

}  // namespace kavrin
