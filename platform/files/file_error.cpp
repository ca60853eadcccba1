/*
 * Builds the errors of file operations, sorts them by code and words them for the user. The
 * low-level helpers put an operation and its paths in front of an errno or a cause; the predicates
 * then ask for codes and kinds, not for message text, so wrapping in a new text is harmless. Near
 * the user, the drive functions lay a German message over the failure and mark it
 * ErrorKind::worded, which wordedDriveFailure checks so that a message is worded once.
 */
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
  // The recorded operation is what later lets retoldForPaths rebuild this text with other paths.
  return cause.wrap(fmt::format("{} {} {}: {}", op, source, target, cause.message())).withOperation(std::string(op));
}

Error linkFileError(std::string_view op, std::string_view source, std::string_view target, int err) {
  return Error::fromErrno(fmt::format("{} {} {}", op, source, target), err).withOperation(std::string(op));
}

// Works only on failures that carry an operation, as linkFileError sets it. The text is rebuilt
// from the cause's message or the errno, not from the failure's own message, so the old paths drop
// out: "rename a tmp: X" around cause X, retold for a and b, reads "rename a b: X".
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

namespace {
constexpr std::string_view kMakeWritable = "Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.";
}  // namespace

Error readOnlyDriveError(std::string_view consequence) {
  // The inner error has no text and only supplies EROFS for isReadOnlyVolume; the worded mark
  // makes wordedDriveFailure return the result unchanged.
  return Error("", std::make_error_code(std::errc::read_only_file_system))
      .wrap(fmt::format("Das Laufwerk ist schreibgeschützt; {}. {}", consequence, kMakeWritable),
            make_error_code(ErrorKind::worded));
}

// The consequence lands between "; " and ". ", so it must be a clause without a final period.
Error wordedDriveFailure(const Error& failure, std::string_view consequence) {
  // Has to come before the errno is read: a worded failure still carries its errno and would
  // otherwise get a second message with another consequence.
  if (failure.has(ErrorKind::worded) || failure.has(ErrorKind::nameTaken) || failure.has(ErrorKind::canceled)) {
    return failure;
  }
  const int err = failure.systemErrno();
  if (err == 0) return failure;
  std::string text;
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      text = fmt::format("Das Laufwerk ist voll; {}. Gib Speicherplatz frei und versuche es dann erneut.", consequence);
      break;
    case EROFS:
      text = fmt::format("Das Laufwerk ist schreibgeschützt; {}. {}", consequence, kMakeWritable);
      break;
    case EACCES:
    case EPERM:
      text = fmt::format(
          "Dir fehlen die Schreibrechte in diesem Ordner; {}. Prüfe die Rechte des Ordners und "
          "versuche es dann erneut.",
          consequence);
      break;
    case ENOENT:
    case ENOTDIR:
      text = fmt::format(
          "Die Datei oder ihr Ordner wurde inzwischen verschoben, umbenannt oder gelöscht; {}. "
          "Aktualisiere die Bibliothek und versuche es dann erneut.",
          consequence);
      break;
    case EIO:
      text = fmt::format(
          "Das Laufwerk meldet einen Lese- oder Schreibfehler; {}. Prüfe das Laufwerk und versuche "
          "es dann erneut.",
          consequence);
      break;
    case EOPNOTSUPP:
      text = fmt::format(
          "Dieses Laufwerk kann nicht sicher umbenennen; {}. Benenne es im Dateimanager um oder "
          "nutze ein anderes Laufwerk.",
          consequence);
      break;
    case ENAMETOOLONG:
      text = fmt::format("Der Name ist für dieses Laufwerk zu lang; {}. Wähle einen kürzeren Namen.", consequence);
      break;
    // Other codes, such as EBUSY, get a general text; the wrap below keeps the system's own words
    // for the details.
    default:
      text = fmt::format(
          "Das Laufwerk hat die Änderung abgelehnt; {}. Die Details nennen die Antwort des "
          "Laufwerks.",
          consequence);
      break;
  }
  return failure.wrap(std::move(text), make_error_code(ErrorKind::worded));
}

Error wordedRefusal(const Error& cause, std::string text) {
  return cause.wrap(std::move(text), make_error_code(ErrorKind::worded));
}

Error bothFailures(const Error& undoing, const Error& failure) {
  // Only the message of `undoing` survives; its code is not carried over, so the predicates answer
  // for `failure` alone.
  return failure.wrap(fmt::format("{}; {}", undoing.message(), failure.message()));
}

bool onReadOnlyVolume(const std::string& path) {
  struct statvfs st{};
  // The NUL check comes first because c_str() would end at that byte and statvfs would examine a
  // shorter path. A failed statvfs also gives false, so false does not prove the volume writable.
  return !holdsNulByte(path) && ::statvfs(path.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

}  // namespace kavrin
