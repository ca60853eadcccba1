#pragma once

#include <string_view>

namespace kavrin {

// The platform the program was built for, in the words the page expects.
inline constexpr std::string_view kHostOs = "linux";
#if defined(__aarch64__)
inline constexpr std::string_view kHostArch = "arm64";
#else
inline constexpr std::string_view kHostArch = "amd64";
#endif

}  // namespace kavrin
