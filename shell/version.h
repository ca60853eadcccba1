/*
 * Holds the program's version constants and declares the functions that turn a version and a test
 * revision into text.
 */
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

inline constexpr std::string_view kAppVersion = "V1.9.24";
inline constexpr int kAppTestRevision = 0;
// major * 10000 + minor * 100 + patch of kAppVersion.
inline constexpr int kAppVersionCode = 10924;

std::string formatAppDisplayVersion(std::string_view version, int revision);
std::string formatAppTestRevisionLabel(int revision);

}  // namespace kavrin
