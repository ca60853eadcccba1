#pragma once

// A tool run that finished its files leaves this record in the staging
// folder until they are published, with what publishing them needs of the
// run (its output, start time and MP4 path): a later run of the job that
// finds it publishes the files without running the tool again.

#include <string_view>

namespace kavrin {

struct DownloadJob;

inline constexpr std::string_view kFinishedRunRecordName = ".kavrin-finished-run.json";
bool writeFinishedRunRecord(const DownloadJob& job);
// Fills the job's run values from the record in its staging folder; false
// when there is none (or it cannot be read).
bool readFinishedRunRecord(DownloadJob& job);

}  // namespace kavrin
