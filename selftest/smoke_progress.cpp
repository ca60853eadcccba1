/*
 * Turns progress records and download events into numbered JSON lines appended to one file. A
 * writer comes from open, which insists on creating the file. Plain records and download events
 * both end in the same locked step, which cleans the texts, gives the number and writes the line;
 * download events are first compared with the last state kept for their job. One mutex guards the
 * number, the descriptor, the kept states and the first error. Once an error is kept or the file
 * is closed, further records are dropped, and close hands the error out.
 */
#include "selftest/smoke_progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "base/clean_path.h"
#include "base/json.h"
#include "base/json_document.h"
#include "download/progress_events.h"
#include "selftest/smoke_messages.h"
#include "selftest/smoke_paths.h"
#include "core/component_check.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// One line of the progress file: the run's envelope and the record, its
// counts and texts left out when zero or empty.
struct SmokeProgressLine {
  // recordJson leaves this field out, so the default set here is what gets written.
  std::string schema = "kavrin-smoke-progress/v1";
  std::int64_t sequence = 0;
  std::string runId;
  std::int64_t processId = 0;
  std::string timestampUtc;
  std::string kind;
  int testIndex = 0;
  int testTotal = 0;
  std::string testId;
  int downloadIndex = 0;
  int downloadTotal = 0;
  std::string phase;
  std::string status;
  // Zero is left out of the JSON, so a reader must take an absent progress as 0.
  double progress = 0;
  bool indeterminate = false;
  std::string detail;
};

}  // namespace

template <>
struct WireRecord<SmokeProgressLine> {
  static constexpr std::string_view name = "SmokeProgressLine";
  // The fields reach the JSON in this order. The first six are written whatever they hold, the
  // rest only when they are not empty.
  static constexpr auto fields = std::tuple{
      wire::field("schema", &SmokeProgressLine::schema),
      wire::field("sequence", &SmokeProgressLine::sequence),
      wire::field("runId", &SmokeProgressLine::runId),
      wire::field("processId", &SmokeProgressLine::processId),
      wire::field("timestampUtc", &SmokeProgressLine::timestampUtc),
      wire::field("kind", &SmokeProgressLine::kind),
      wire::omitEmpty("testIndex", &SmokeProgressLine::testIndex),
      wire::omitEmpty("testTotal", &SmokeProgressLine::testTotal),
      wire::omitEmpty("testId", &SmokeProgressLine::testId),
      wire::omitEmpty("downloadIndex", &SmokeProgressLine::downloadIndex),
      wire::omitEmpty("downloadTotal", &SmokeProgressLine::downloadTotal),
      wire::omitEmpty("phase", &SmokeProgressLine::phase),
      wire::omitEmpty("status", &SmokeProgressLine::status),
      wire::omitEmpty("progress", &SmokeProgressLine::progress),
      wire::omitEmpty("indeterminate", &SmokeProgressLine::indeterminate),
      wire::omitEmpty("detail", &SmokeProgressLine::detail),
  };
};

namespace {

Json recordJson(const SmokeProgressRecord& r, std::int64_t sequence, const std::string& runId, std::int64_t pid) {
  // Read while the writer's lock is held, so the time is taken in the same order as the sequence
  // number.
  const auto now = std::chrono::system_clock::now();
  // Designated initialisers must follow the order of the struct's fields, so a new field has to go
  // in the same place in both.
  const SmokeProgressLine line{
      .sequence = sequence,
      .runId = runId,
      .processId = pid,
      .timestampUtc =
          formatRFC3339NanoUTC(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count()),
      .kind = r.kind,
      .testIndex = r.testIndex,
      .testTotal = r.testTotal,
      .testId = r.testId,
      .downloadIndex = r.downloadIndex,
      .downloadTotal = r.downloadTotal,
      .phase = r.phase,
      .status = r.status,
      .progress = r.progress,
      .indeterminate = r.indeterminate,
      .detail = r.detail,
  };
  return documentJson(line);
}

}  // namespace

std::string smokeProgressDetail(std::string_view text) {
  std::string spaced;
  spaced.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune rune = decodeRuneAt(text, pos);
    // Covers 0x00 to 0x1f and 0x7f to 0x9f. Bytes that do not decode are copied unchanged. A blank
    // takes the character's place, so "a\tb" becomes "a b" and not "ab".
    if (rune.valid && (rune.cp <= 0x1f || (rune.cp >= 0x7f && rune.cp <= 0x9f))) {
      spaced += ' ';
    } else {
      spaced.append(text.substr(pos, rune.length));
    }
    // The loop relies on the decoder reporting a length of at least one, also for invalid bytes.
    pos += rune.length;
  }
  // Collapsing comes before cutting, so runs of blanks do not use up the 300 code points.
  return smokeCutText(collapseWhiteSpace(spaced), 300);
}

std::expected<std::unique_ptr<SmokeProgressWriter>, Error> SmokeProgressWriter::open(std::string_view runDirectory) {
  const std::string dir = cleanPath(runDirectory);
  const std::string path = dir + "/" + std::string(kSmokeProgressFileName);
  // Also refuses a relative folder when the working folder cannot be read, since containment is
  // then false.
  if (!smokePathInside(path, dir)) return std::unexpected(Error("Smoke-Test-Fortschrittspfad ist ungültig"));
  // O_EXCL makes an existing file or link an error, so a second open for the same folder fails.
  // O_CLOEXEC keeps the descriptor out of programs started during the run.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Error cause = Error::fromErrno("open " + path, errno);
    return std::unexpected(cause.wrap("Smoke-Test-Fortschrittsdatei konnte nicht erstellt werden: " + cause.message()));
  }
  // The folder's last element becomes the runId as it stands; its form is not checked here.
  return std::make_unique<SmokeProgressWriter>(fd, smokeLastPathElement(dir));
}

SmokeProgressWriter::SmokeProgressWriter(int fd, std::string runIdValue)
    : file(std::make_unique<UniqueFd>(fd)), runId(std::move(runIdValue)), processId(::getpid()) {}

// The caller must hold the mutex. The record is changed in place, which is why publish takes its
// own copy.
void SmokeProgressWriter::publishLocked(SmokeProgressRecord& record) {
  if (!file || firstError) return;
  // Raised before the write, so the first line carries 1. A failed write uses up its number, but
  // no line follows it.
  ++sequence;
  record.testId = trimSpace(record.testId);
  record.phase = trimSpace(record.phase);
  record.status = trimSpace(record.status);
  record.detail = smokeProgressDetail(record.detail);
  const std::string line = dumpJson(recordJson(record, sequence, runId, processId)) + "\n";
  // One write call per record, so a reader never sees half a line from a
  // record that a second writer interleaved.
  const ssize_t n = ::write(file->get(), line.data(), line.size());
  if (n < 0) {
    firstError = Error::fromErrno("write progress.jsonl", errno);
  } else if (static_cast<std::size_t>(n) != line.size()) {
    // A short write sets no errno, so ENOSPC is filled in. Part of a line may remain at the end of
    // the file, and ending the stream keeps another record from being joined to it.
    firstError = Error::fromErrno("write progress.jsonl", ENOSPC);
  }
}

void SmokeProgressWriter::publish(SmokeProgressRecord record) {
  std::lock_guard lock(mu);
  publishLocked(record);
}

void SmokeProgressWriter::publishDownload(const SmokeProgressContext& context, const DownloadProgressEvent& event) {
  std::string detail = trimSpace(event.detail);
  const std::string history = trimSpace(event.historyEntry);
  if (detail.empty()) detail = history;
  const std::string actualQuality = trimSpace(event.actualVideoQuality);
  // The actual quality wins over the event's own detail, and the history entry serves only when
  // that detail is empty.
  if (!actualQuality.empty()) detail = "Tatsächliche Videoqualität: " + actualQuality;
  double progress = event.progress;
  if (!(progress >= 0)) progress = 0;  // also NaN
  progress = std::min(progress, 100.0);
  const DownloadStatus status = event.status.value_or(DownloadStatus::loading);
  // The speed and remaining-time texts of a plainly running download change
  // many times a second; they would only flood the stream.
  if (status == DownloadStatus::loading && !event.indeterminate && actualQuality.empty() && history.empty()) {
    detail.clear();
  }
  // Whole percents are compared, but the record keeps the exact value: 10.2 is written, 10.7 gives
  // the same snapshot and is dropped, 11.0 is written.
  SmokeDownloadProgressSnapshot snapshot{std::string(wireWord(status)), static_cast<int>(std::trunc(progress)),
                                         event.indeterminate, detail};

  // Held from the comparison to the write, so the kept state and the lines in the file change in
  // the same order.
  std::lock_guard lock(mu);
  auto [it, inserted] = downloadSnapshots.try_emplace(event.jobId, snapshot);
  if (!inserted) {
    // Only the last state counts, so a job that returns to an earlier one is written again.
    if (it->second == snapshot) return;
    it->second = snapshot;
  }
  SmokeProgressRecord record{.kind = "download",
                             .testIndex = context.testIndex,
                             .testTotal = context.testTotal,
                             .testId = context.testId,
                             .downloadIndex = context.downloadIndex,
                             .downloadTotal = context.downloadTotal,
                             .phase = "Download",
                             .status = std::string(wireWord(status)),
                             .progress = progress,
                             .indeterminate = event.indeterminate,
                             .detail = detail};
  publishLocked(record);
}

std::optional<Error> SmokeProgressWriter::close() {
  std::lock_guard lock(mu);
  if (file) {
    const int err = file->close();
    // An empty pointer is what makes later records drop out and a second close skip this block,
    // while still returning the same first error.
    file.reset();
    // An error from writing came first and is kept in preference to one from closing.
    if (err != 0 && !firstError) firstError = Error::fromErrno("close progress.jsonl", err);
  }
  return firstError;
}

}  // namespace kavrin
