#include "download/finished_run_record.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/json_document.h"
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "download/download_job.h"
#include "download/staging.h"
#include "library/file_identity.h"

namespace kavrin {

namespace {

constexpr std::size_t kFinishedRunOutputLimit = 4 << 20;
constexpr std::int64_t kFinishedRunRecordLimit = 8 << 20;

// The record's file: every key is written, and a file that lacks one is
// not used.
struct StoredFinishedRun {
  std::optional<std::string> output;
  std::optional<std::int64_t> startTime;  // nanoseconds of the job's clock
  std::optional<bool> multiPart;
  std::optional<std::int64_t> compatibilityArgs;
  std::optional<std::string> verifiedRecord;  // a file name in the folder, or empty
  std::optional<std::string> thumbnailURL;
};

}  // namespace

template <>
struct WireRecord<StoredFinishedRun> {
  static constexpr std::string_view name = "StoredFinishedRun";
  static constexpr auto fields = std::tuple{
      wire::field("output", &StoredFinishedRun::output),
      wire::field("startTime", &StoredFinishedRun::startTime),
      wire::field("multiPart", &StoredFinishedRun::multiPart),
      wire::field("compatibilityArgs", &StoredFinishedRun::compatibilityArgs),
      wire::field("verifiedRecord", &StoredFinishedRun::verifiedRecord),
      wire::field("thumbnailURL", &StoredFinishedRun::thumbnailURL),
  };
};

bool writeFinishedRunRecord(const DownloadJob& job) {
  if (!job.staging || job.stagingDir.empty()) return false;
  auto folder = job.staging->openedFolder();
  if (!folder) return false;
  // The end of a long output: the lines naming the finished files come last.
  std::string_view output = job.output;
  if (output.size() > kFinishedRunOutputLimit) output.remove_prefix(output.size() - kFinishedRunOutputLimit);
  std::string verified;
  if (!job.verifiedRecord.empty() && parentPath(job.verifiedRecord) == cleanPath(job.stagingDir)) {
    verified = std::string(fileNameOf(job.verifiedRecord));
  }
  const StoredFinishedRun record{
      .output = std::string(output),
      .startTime = std::chrono::duration_cast<std::chrono::nanoseconds>(job.startTime.time_since_epoch()).count(),
      .multiPart = job.multiPart,
      .compatibilityArgs = static_cast<std::int64_t>(job.compatibilityArgCount),
      .verifiedRecord = verified,
      .thumbnailURL = job.thumbnailURL,
  };
  // Through the staging folder's own handle: the record belongs beside the
  // files in the folder the job holds, wherever its path may point now.
  // Not synced: it bridges a crash of the program between the tool's end
  // and the publishing, which the page cache survives; after a power cut a
  // missing or cut record (it is read whole or not at all) only means the
  // tool runs again. A sync here would wait for the whole download to reach
  // the disk before the job could finish.
  return replaceFileAt(folder->handle->get(), cleanPath(job.stagingDir), std::string(kFinishedRunRecordName),
                       dumpJson(documentJson(record)), {.durable = false})
      .has_value();
}

bool readFinishedRunRecord(DownloadJob& job) {
  if (!job.staging) return false;
  auto folder = job.staging->openedFolder();
  if (!folder) return false;
  const std::string name(kFinishedRunRecordName);
  auto read = readSmallFileAt(folder->handle->get(), name, name, kFinishedRunRecordLimit);
  if (!read || read->empty()) return false;
  StoredFinishedRun record;
  if (readJsonText(*read, record) != JsonDocument::object) return false;
  if (!record.output || !record.startTime || !record.multiPart || !record.compatibilityArgs ||
      *record.compatibilityArgs < 0 || !record.verifiedRecord || !record.thumbnailURL) {
    return false;
  }
  const std::string& verifiedName = *record.verifiedRecord;
  if (verifiedName.find('/') != std::string::npos || verifiedName == "." || verifiedName == "..") return false;
  job.output = std::move(*record.output);
  job.startTime =
      JobTimeLimit(std::chrono::duration_cast<JobTimeLimit::duration>(std::chrono::nanoseconds(*record.startTime)));
  job.multiPart = *record.multiPart;
  job.compatibilityArgCount = static_cast<std::size_t>(*record.compatibilityArgs);
  job.verifiedRecord = verifiedName.empty() ? std::string() : cleanPath(job.staging->path) + "/" + verifiedName;
  job.thumbnailURL = std::move(*record.thumbnailURL);
  return true;
}

}  // namespace kavrin
