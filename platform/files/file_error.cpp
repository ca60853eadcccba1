#include "platform/files/file_error.h"

#include <cerrno>
#include <sys/statvfs.h>

#include <fmt/format.h>

#include "base/clean_path.h"

namespace kavrin {

Error systemFileError(std::string_view op, std::string_view path, int err) {
  return Error::fromErrno(fmt::format("{} {}", op, path), err);
}

Error plainFileError(std::string text) { return Error(std::move(text)); }

Error invalidPathError() { return Error("Pfad ungültig", std::error_code(EINVAL, std::generic_category())); }

Error wrapFileError(std::string text, const Error& cause) { return cause.wrap(std::move(text)); }

Error linkFileError(std::string_view op, std::string_view source, std::string_view target, const Error& cause) {
  return cause.wrap(fmt::format("{} {} {}: {}", op, source, target, cause.message())).withOperation(std::string(op));
}

Error linkFileError(std::string_view op, std::string_view source, std::string_view target, int err) {
  return Error::fromErrno(fmt::format("{} {} {}", op, source, target), err).withOperation(std::string(op));
}

Error retoldForPaths(const Error& failure, std::string_view source, std::string_view target) {
  const std::string& op = failure.operation();
  if (op.empty()) return failure;
  if (const Error* cause = failure.cause()) return linkFileError(op, source, target, *cause);
  return linkFileError(op, source, target, failure.systemErrno());
}

Error nameTakenError(std::string text) { return Error(std::move(text), ErrorKind::nameTaken); }

bool isAlreadyExists(const Error& e) {
  return e.has(ErrorKind::nameTaken) || e.has(std::make_error_code(std::errc::file_exists));
}

bool isNotFound(const Error& e) { return e.has(std::make_error_code(std::errc::no_such_file_or_directory)); }

bool isCrossDevice(const Error& e) { return e.has(std::make_error_code(std::errc::cross_device_link)); }

bool isReadOnlyVolume(const Error& e) { return e.has(std::make_error_code(std::errc::read_only_file_system)); }

Error readOnlyDriveError(std::string_view consequence) {
  return Error(fmt::format("Das Laufwerk ist schreibgeschützt; {}.", consequence),
               std::make_error_code(std::errc::read_only_file_system));
}

bool onReadOnlyVolume(const std::string& path) {
  struct statvfs st{};
  return !holdsNulByte(path) && ::statvfs(path.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

}  // namespace kavrin
