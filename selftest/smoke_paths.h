#pragma once

// The path rules every file the self-test writes relies on: strict
// containment in a base folder, folder chains without links, and the test
// that a folder really is a run folder of this very process (its name is a
// run ID and it holds this process's ownership marker).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "selftest/smoke_time.h"

namespace kavrin {

inline constexpr std::string_view kSmokeRunRootName = "RunnerBibliothek";
inline constexpr std::string_view kSmokeOwnerMarkerName = ".kavrin-smoke-owned.json";
inline constexpr std::int64_t kSmokeOwnerMarkerMaxBytes = 65536;

// The path lies strictly inside the base (lexically; links not resolved;
// both made absolute against the working folder). A folder is not inside
// itself, and "/a/bc" is not inside "/a/b".
bool smokePathInside(std::string_view path, std::string_view base);

// Every folder from the path up to, not including, the base exists, is a
// real folder and no symbolic link.
std::optional<Error> validateSmokeDirectoryChain(std::string_view path, std::string_view base);

// The run folder is a direct child of a "RunnerBibliothek" run root, is
// named like a run ID, sits on a link-free chain and holds this process's
// ownership marker.
std::optional<Error> validateSmokeOwnedRunDirectory(std::string_view runDirectory, std::string_view runRoot);

// "yyyyMMdd-HHmmss-" and the 16 random bytes as 32 lower-case hex digits.
std::string makeSmokeRunId(SmokeClock::time_point start, const std::array<unsigned char, 16>& random);
bool isSmokeRunId(std::string_view name);

// The ownership marker's text: runId, processId, createdAt, kavrin; two
// spaces of indentation, no line break after the closing brace.
std::string smokeOwnerMarkerText(std::string_view runId, std::int64_t processId, SmokeClock::time_point createdAt,
                                 std::string_view displayVersion);

// The last element and the parent of a cleaned path ("/" is its own
// parent; a bare name's parent is ".").
std::string smokeLastPathElement(std::string_view cleaned);
std::string smokeParentPath(std::string_view cleaned);

// Cleaned and made absolute against the working folder (lexically); empty
// when the working folder cannot be read for a relative path.
std::string smokeAbsoluteCleanPath(std::string_view path);

}  // namespace kavrin
