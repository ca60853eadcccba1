#pragma once

#include <string>
#include <string_view>

namespace kavrin {

inline constexpr std::string_view kAppVersion = "V1.9.24";
inline constexpr int kAppTestRevision = 0;

std::string formatAppDisplayVersion(std::string_view version, int revision);
std::string formatAppTestRevisionLabel(int revision);

}  // namespace kavrin
