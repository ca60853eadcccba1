#include "platform/files/file_error.h"

#include <cerrno>

#include <fmt/format.h>

namespace kavrin {

Error systemFileError(std::string_view op, std::string_view path, int err) {
  return Error::fromErrno(fmt::format("{} {}", op, path), err);
}

Error plainFileError(std::string text) { return Error(std::move(text)); }

Error invalidPathError() {
  return Error("Pfad ungültig", std::error_code(EINVAL, std::generic_category()));
}

Error wrapFileError(std::string text, const Error& cause) { return cause.wrap(std::move(text)); }

Error linkFileError(std::string_view op, std::string_view source, std::string_view target,
                   const Error& cause) {
  return cause.wrap(fmt::format("{} {} {}: {}", op, source, target, cause.message()))
      .withOperation(std::string(op));
}

Error linkFileError(std::string_view op, std::string_view source, std::string_view target, int err) {
  return Error::fromErrno(fmt::format("{} {} {}", op, source, target), err).withOperation(std::string(op));
}

Error nameTakenError(std::string text) { return Error(std::move(text), ErrorKind::nameTaken); }

bool isAlreadyExists(const Error& e) {
  return e.has(ErrorKind::nameTaken) || e.has(std::make_error_code(std::errc::file_exists));
}

bool isNotFound(const Error& e) { return e.has(std::make_error_code(std::errc::no_such_file_or_directory)); }

bool isCrossDevice(const Error& e) { return e.has(std::make_error_code(std::errc::cross_device_link)); }

}  // namespace kavrin
