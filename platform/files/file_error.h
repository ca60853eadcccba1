#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace kavrin {

// A failure of a file operation: the text shown to the user and, kept through
// every wrapping, the system cause (so callers can still tell "already
// exists", "not found" or "cross-device" apart) and whether it is the shared
// "name already taken" value.
struct FileError {
  std::string text;
  std::error_code code;
  bool targetExists = false;
  // "rename" or "link" for an error that names a source and a target.
  std::string op;

  const std::string& message() const { return text; }
};

template <class T = void>
using FileResult = std::expected<T, FileError>;

// "<op> <path>: <system text>", with the errno kept.
FileError systemFileError(std::string_view op, std::string_view path, int err);
// A message of our own without a system cause.
FileError plainFileError(std::string text);
// "Pfad ungültig" (EINVAL): a path that no system call can be given, such as
// one holding a NUL byte.
FileError invalidPathError();
// A new text around a cause; the cause's code and flags stay.
FileError wrapFileError(std::string text, const FileError& cause);
// "<op> <source> <target>: <cause>", keeping the cause's code.
FileError linkFileError(std::string_view op, std::string_view source, std::string_view target,
                        const FileError& cause);
FileError linkFileError(std::string_view op, std::string_view source, std::string_view target,
                        int err);

bool isAlreadyExists(const FileError& e);  // EEXIST or the shared taken-name value
bool isNotFound(const FileError& e);       // ENOENT
bool isCrossDevice(const FileError& e);    // EXDEV

}  // namespace kavrin
