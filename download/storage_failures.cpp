/*
 * Turns a failed save or tool run into a StorageProblem, and that problem into the error the user
 * sees. publishingProblem and toolRunStorageProblem take the first step from error numbers and a
 * fresh look at the disk; storageSourceError takes the second through one table of texts.
 * nonFileAtTargetName stands apart: it inspects a target name and fills its error without the
 * table. Nothing is remembered between calls, so the answer reflects the disk at the time of the
 * call, not at the time of the failure.
 */
#include "download/storage_failures.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "download/name_limit.h"
#include "media/source_provider.h"

namespace kavrin {

namespace {

// Below this, the staging folder's file system counts as full after a
// failed run: nothing the tool writes fits there any more.
constexpr unsigned long long kStagingFullBelowBytes = 1ULL << 20;

struct StorageTexts {
  StorageProblem problem;
  SourceErrorCode code;
  std::string_view title;
  std::string_view message;
  bool retryable;
};

// saveFailed has to stay the last row, because textsOf falls back to the end of the table.
constexpr StorageTexts kStorageTexts[] = {
    {StorageProblem::targetMissing, kErrTargetFolderMissing, "Zielordner nicht gefunden",
     "Der Zielordner wurde während des Downloads gelöscht oder verschoben. Die fertige Datei bleibt erhalten und wird "
     "gespeichert, sobald du den Download erneut startest.",
     true},
    {StorageProblem::targetReadOnly, kErrTargetFolderReadOnly, "Zielordner schreibgeschützt",
     "In den Zielordner kann nicht geschrieben werden: Er ist schreibgeschützt oder dir fehlen die Schreibrechte. Die "
     "fertige Datei bleibt erhalten und wird gespeichert, sobald du den Download erneut startest.",
     true},
    {StorageProblem::targetFull, kErrTargetFolderFull, "Zielordner voll",
     "Auf dem Datenträger des Zielordners ist nicht genug Platz frei. Die fertige Datei bleibt erhalten und wird "
     "gespeichert, sobald du Platz geschaffen und den Download erneut gestartet hast.",
     true},
    {StorageProblem::nameTooLong, kErrFileNameTooLong, "Dateiname zu lang", kFileNameTooLongText, false},
    {StorageProblem::stagingFull, kErrStagingFolderFull, "Temporärer Ordner voll",
     "Auf dem Datenträger des temporären Download-Ordners ist nicht genug Platz frei. Bitte schaffe dort Platz und "
     "starte den Download erneut.",
     true},
    {StorageProblem::saveFailed, kErrSaveFailed, "Datei nicht gespeichert",
     "Die fertige Datei konnte nicht im Zielordner gespeichert werden. Die Ursache findest du unter „Technische "
     "Details“.",
     true},
};

const StorageTexts& textsOf(StorageProblem problem) {
  for (const auto& row : kStorageTexts) {
    if (row.problem == problem) return row;
  }
  // Reached for `none`, which has no row, and for any problem added without one.
  return kStorageTexts[std::size(kStorageTexts) - 1];
}

// Python writes an OSError as "[Errno N] <text>".
bool reportsErrno(std::string_view output, int err) {
  // The closing bracket is part of the search, so error 2 is not found inside "[Errno 28]".
  return output.find(fmt::format("[Errno {}]", err)) != std::string_view::npos;
}

// Whether the folder's file system has less than `bytes` left; false when
// it does not tell.
bool roomBelow(std::string_view folder, unsigned long long bytes) {
  if (folder.empty()) return false;
  struct statvfs vfs{};
  // A file system that reports zero blocks in total gives no usable size, so it counts as unknown,
  // not as full.
  if (::statvfs(std::string(folder).c_str(), &vfs) != 0 || vfs.f_blocks == 0) return false;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. With 4096-byte units
  // and a limit of 1 MiB, 255 free blocks (1044480 bytes) are below it and 256 (1048576 bytes) are
  // not.
  return static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize < bytes;
}

}  // namespace

StorageProblem publishingProblem(const Error& error, std::string_view targetFolder, std::uint64_t bytes) {
  struct stat st{};
  const std::string target(targetFolder);
  // stat follows links, so a link to a folder passes as a folder. When it fails for another
  // reason, such as a parent that may not be searched, the error number decides below.
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return StorageProblem::targetMissing;
  } else if (!S_ISDIR(st.st_mode)) {
    return StorageProblem::targetMissing;
  }
  const int err = error.systemErrno();
  // Comes before the room check: a read-only image often has no free blocks and would otherwise
  // pass for a full disk.
  if (err == EROFS) return StorageProblem::targetReadOnly;
  if (err == ENAMETOOLONG) return StorageProblem::nameTooLong;
  // The room is measured only when the caller gives a size. Standing before the permission check,
  // it reports EACCES on a disk with too little room as full.
  if (err == ENOSPC || err == EDQUOT || (bytes > 0 && roomBelow(target, bytes))) return StorageProblem::targetFull;
  if (err == EACCES || err == EPERM) return StorageProblem::targetReadOnly;
  return StorageProblem::saveFailed;
}

StorageProblem toolRunStorageProblem(std::string_view output, std::string_view stagingFolder) {
  // Checked first, so a reported name error wins even when the staging disk is also nearly full.
  if (reportsErrno(output, ENAMETOOLONG)) return StorageProblem::nameTooLong;
  // A converter run by the tool (ffmpeg) reports no number: a file system
  // that is full after the failed run tells the same.
  if (reportsErrno(output, ENOSPC) || reportsErrno(output, EDQUOT) ||
      roomBelow(stagingFolder, kStagingFullBelowBytes)) {
    return StorageProblem::stagingFull;
  }
  return StorageProblem::none;
}

// A problem not listed here gives false, so a new one that should keep the finished file must be
// added.
bool storageProblemKeepsMedia(StorageProblem problem) {
  return problem == StorageProblem::targetMissing || problem == StorageProblem::targetReadOnly ||
         problem == StorageProblem::targetFull || problem == StorageProblem::saveFailed;
}

SourceErrorInfo storageSourceError(std::string_view link, StorageProblem problem, std::string_view details) {
  const StorageTexts& texts = textsOf(problem);
  SourceErrorInfo info;
  info.Code = texts.code;
  info.Source = DetectSourceProvider(link);
  info.Title = std::string(texts.title);
  info.Message = std::string(texts.message);
  info.TechnicalDetails = limitSourceErrorTechnicalDetails(details);
  info.Retryable = texts.retryable;
  info.AutoRetryable = false;
  return info;
}

std::optional<SourceErrorInfo> nonFileAtTargetName(std::string_view link, const std::string& path) {
  struct stat st{};
  // lstat sees a link itself, even one that is dangling or leads to a regular file. If it fails
  // for whatever reason, the name counts as free.
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  // Stays for pipes, sockets and devices; its trailing comma closes the German relative clause in
  // the sentence below.
  std::string_view what = "ein Eintrag, der keine Datei ist,";
  if (S_ISDIR(st.st_mode)) what = "ein Ordner";
  if (S_ISLNK(st.st_mode)) what = "eine Verknüpfung";
  SourceErrorInfo info;
  info.Code = kErrTargetNameTaken;
  info.Source = DetectSourceProvider(link);
  info.Title = "Name im Zielordner belegt";
  // The name last: the page keeps it as it is when it translates the rest.
  info.Message =
      fmt::format("Es wurde nichts gespeichert. Im Zielordner hat bereits {} diesen Namen: {}", what, fileNameOf(path));
  info.TechnicalDetails = limitSourceErrorTechnicalDetails(path);
  info.Retryable = true;
  info.AutoRetryable = false;
  return info;
}

}  // namespace kavrin
