#pragma once

// The progress stream "progress.jsonl": one JSON record per line, numbered
// and time-stamped, appended while the run goes on. Download progress is
// thinned out to real changes. Writing never stops the run: the first
// failure silently ends the stream.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/unique_fd.h"

namespace kavrin {

struct DownloadProgressEvent;

inline constexpr std::string_view kSmokeProgressFileName = "progress.jsonl";

// What a publisher sets; the writer adds schema, sequence, runId, processId
// and timestampUtc. Zero, false and empty fields are left out.
struct SmokeProgressRecord {
  std::string kind;  // "suite", "test", "stage", "download" or "result"
  int testIndex = 0;
  int testTotal = 0;
  std::string testId;
  int downloadIndex = 0;
  int downloadTotal = 0;
  std::string phase;
  std::string status;
  double progress = 0;
  bool indeterminate = false;
  std::string detail;
};

// Where a download belongs: registered by the test stage per job ID before
// the job starts.
struct SmokeProgressContext {
  int testIndex = 0;
  int testTotal = 0;
  std::string testId;
  int downloadIndex = 0;
  int downloadTotal = 0;
};

// The last download state written for a job.
struct SmokeDownloadProgressSnapshot {
  std::string status;
  int progress = 0;  // whole percent, truncated
  bool indeterminate = false;
  std::string detail;
  bool operator==(const SmokeDownloadProgressSnapshot&) const = default;
};

class SmokeProgressWriter {
 public:
  // Creates "progress.jsonl" in the run folder as a new file (0600).
  static std::expected<std::unique_ptr<SmokeProgressWriter>, Error> open(std::string_view runDirectory);
  // A writer that owns an open descriptor (tests hand it one whose writes
  // fail).
  SmokeProgressWriter(int fd, std::string runId);

  void publish(SmokeProgressRecord record);
  // One download event of a registered job: written as a "download"
  // record when it changes the job's snapshot.
  void publishDownload(const SmokeProgressContext& context, const DownloadProgressEvent& event);
  // Closes the file; answers the first error of the stream. Later records
  // are dropped.
  std::optional<Error> close();

 private:
  void publishLocked(SmokeProgressRecord& record);

  std::mutex mu;
  std::unique_ptr<UniqueFd> file;  // none once closed
  std::string runId;
  std::int64_t processId = 0;
  std::int64_t sequence = 0;
  std::optional<Error> firstError;
  std::map<std::int64_t, SmokeDownloadProgressSnapshot> downloadSnapshots;
};

// Control characters made blanks, white space collapsed to single blanks,
// more than 300 code points cut to 300 and "…".
std::string smokeProgressDetail(std::string_view text);

}  // namespace kavrin
