#pragma once

// The MP4 compatibility plug-in package ("quicktime.zip") checked before a
// job hands it to yt-dlp: yt-dlp itself answers a package that lacks the
// post-processors with a traceback, long after the download started, so a
// package that is no zip, lacks the module or the two post-processor
// classes is refused up front.

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kavrin {

inline constexpr std::string_view kCompatibilityPluginModule = "yt_dlp_plugins/postprocessor/kavrin_quicktime.py";

// Reads the package from an open descriptor (at most a few MiB) and checks
// that the module is in it and defines KavrinQuickTimePP and
// KavrinQuickTimeSelectPP. The error text says what is wrong.
std::expected<void, Error> checkCompatibilityPluginPackage(int fd);

// The content of one stored or deflated member of a zip archive held in
// memory; an error for anything else (no archive, no member, ZIP64, other
// compression methods, sizes that do not add up).
std::expected<std::string, Error> zipMemberContent(std::string_view archive, std::string_view member);

}  // namespace kavrin
