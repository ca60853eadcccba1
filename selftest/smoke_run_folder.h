#pragma once

// The run's folders: the run root "RunnerBibliothek" beside the manifest,
// a new run folder per run with its ownership marker, and the run pointer
// "latest-run-<pid>.txt" in a per-user folder.

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "selftest/smoke_time.h"

namespace kavrin {

struct SmokeRunFolder {
  std::string runId;
  std::string runDirectory;
  std::string runRoot;
};

// Makes the run root ("RunnerBibliothek" in the manifest's folder, which
// must be a real folder, not the file-system root), the run ID, the
// pointer's folder, the run folder, its marker and the run pointer. A
// failure leaves nothing it made behind: no run folder, and no run root or
// pointer folder that it made itself.
std::expected<SmokeRunFolder, Error> createSmokeRunDirectory(SmokeClock::time_point start,
                                                             std::string_view manifestPath);

}  // namespace kavrin
