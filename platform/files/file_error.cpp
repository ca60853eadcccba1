#include "platform/files/file_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace kavrin {
namespace {

std::string systemText(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

FileError systemFileError(std::string_view op, std::string_view path, int err) {
  FileError e;
  e.text = fmt::format("{} {}: {}", op, path, systemText(err));
  e.code = std::error_code(err, std::generic_category());
  return e;
}

FileError plainFileError(std::string text) {
  FileError e;
  e.text = std::move(text);
  return e;
}

FileError invalidPathError() {
  FileError e = plainFileError("Pfad ungültig");
  e.code = std::error_code(EINVAL, std::generic_category());
  return e;
}

FileError wrapFileError(std::string text, const FileError& cause) {
  FileError e = cause;
  e.text = std::move(text);
  e.op.clear();
  return e;
}

FileError linkFileError(std::string_view op, std::string_view source, std::string_view target,
                        const FileError& cause) {
  FileError e = cause;
  e.text = fmt::format("{} {} {}: {}", op, source, target, cause.text);
  e.op = std::string(op);
  return e;
}

FileError linkFileError(std::string_view op, std::string_view source, std::string_view target,
                        int err) {
  FileError e;
  e.text = fmt::format("{} {} {}: {}", op, source, target, systemText(err));
  e.code = std::error_code(err, std::generic_category());
  e.op = std::string(op);
  return e;
}

bool isAlreadyExists(const FileError& e) {
  return e.targetExists || e.code == std::errc::file_exists;
}

bool isNotFound(const FileError& e) { return e.code == std::errc::no_such_file_or_directory; }

bool isCrossDevice(const FileError& e) { return e.code == std::errc::cross_device_link; }

}  // namespace kavrin
