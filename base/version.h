#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrin {

inline constexpr std::string_view kAppVersion = "V1.9.24";
inline constexpr int kAppTestRevision = 0;
// major * 10000 + minor * 100 + patch of kAppVersion.
inline constexpr int kAppVersionCode = 10924;
// The largest version code a stored record or event may name; a bigger one is
// a damaged value, not a version.
inline constexpr std::int64_t kMaxVersionCode = 999'999'999;

std::string formatAppDisplayVersion(std::string_view version, int revision);
std::string formatAppTestRevisionLabel(int revision);

}  // namespace kavrin
