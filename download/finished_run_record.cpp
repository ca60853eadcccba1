#include "download/finished_run_record.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "download/download_job.h"
#include "download/staging.h"
#include "library/file_identity.h"

namespace kavrin {

namespace {

constexpr std::size_t kFinishedRunOutputLimit = 4 << 20;
constexpr std::int64_t kFinishedRunRecordLimit = 8 << 20;

}  // namespace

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
  Json record = {
      {"output", std::string(output)},
      {"startTime", std::chrono::duration_cast<std::chrono::nanoseconds>(job.startTime.time_since_epoch()).count()},
      {"multiPart", job.multiPart},
      {"compatibilityArgs", job.compatibilityArgCount},
      {"verifiedRecord", verified},
      {"thumbnailURL", job.thumbnailURL},
  };
  // Through the staging folder's own handle: the record belongs beside the
  // files in the folder the job holds, wherever its path may point now.
  return replaceFileAt(folder->handle->get(), cleanPath(job.stagingDir), std::string(kFinishedRunRecordName),
                       dumpJson(record))
      .has_value();
}

bool readFinishedRunRecord(DownloadJob& job) {
  if (!job.staging) return false;
  auto folder = job.staging->openedFolder();
  if (!folder) return false;
  const std::string name(kFinishedRunRecordName);
  auto read = readSmallFileAt(folder->handle->get(), name, name, kFinishedRunRecordLimit);
  if (!read || read->empty()) return false;
  const std::string& bytes = *read;
  const Json record = parseJsonText(bytes);
  if (!record.is_object()) return false;
  const auto output = record.find("output");
  const auto start = record.find("startTime");
  const auto multiPart = record.find("multiPart");
  const auto compatibility = record.find("compatibilityArgs");
  const auto verified = record.find("verifiedRecord");
  const auto thumbnail = record.find("thumbnailURL");
  if (output == record.end() || !output->is_string() || start == record.end() || !start->is_number_integer() ||
      multiPart == record.end() || !multiPart->is_boolean() || compatibility == record.end() ||
      !compatibility->is_number_unsigned() || verified == record.end() || !verified->is_string() ||
      thumbnail == record.end() || !thumbnail->is_string()) {
    return false;
  }
  const std::string verifiedName = verified->get<std::string>();
  if (verifiedName.find('/') != std::string::npos || verifiedName == "." || verifiedName == "..") return false;
  job.output = output->get<std::string>();
  job.startTime = JobTimeLimit(std::chrono::duration_cast<JobTimeLimit::duration>(
      std::chrono::nanoseconds(start->get<std::int64_t>())));
  job.multiPart = multiPart->get<bool>();
  job.compatibilityArgCount = compatibility->get<std::size_t>();
  job.verifiedRecord = verifiedName.empty() ? std::string() : cleanPath(job.staging->path) + "/" + verifiedName;
  job.thumbnailURL = thumbnail->get<std::string>();
  return true;
}

}  // namespace kavrin
