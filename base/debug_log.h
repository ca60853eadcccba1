#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kavrin {

// The one diagnostic log, "debug-analysis.log" in the program's state folder
// of the configuration folder (the self-test's state folder while a self-test
// runs). It is bounded (512 KiB, one backup ".1"), emptied after 7 days,
// holds lines of at most 16 KiB, and never a full link: URLs are cut down to
// scheme and host. KAVRIN_DISABLE_DEBUG_LOG=1 switches it off entirely.

inline constexpr std::uintmax_t kDebugLogMaxBytes = 524288;
inline constexpr std::chrono::seconds kDebugLogMaxAge{604800};
inline constexpr std::size_t kDebugLogMaxLineBytes = 16384;
inline constexpr std::string_view kDebugLogFileName = "debug-analysis.log";

// Appends one entry per line, all with the same time. Every failure is
// swallowed: logging never changes what the caller does. A line break inside
// a line is written escaped ("\n", "\r"), so a logged text cannot forge
// entries.
void appendDebugAnalysisLog(std::string_view line);
void appendDebugAnalysisLog(std::initializer_list<std::string_view> lines);
void appendDebugAnalysisLog(std::span<const std::string> lines);

// True when KAVRIN_DISABLE_DEBUG_LOG is exactly "1".
bool debugLogDisabled();

// The log file's path; fails only when the configuration folder is unknown.
std::expected<std::filesystem::path, Error> debugAnalysisLogPath();

// The bounded writer behind appendDebugAnalysisLog: prepares the log and its
// backup, then appends the entries with rotation. Never follows a symbolic
// link at the log's or the backup's path.
std::expected<void, Error> appendBoundedDebugLog(const std::filesystem::path& path,
                                                 std::chrono::system_clock::time_point now,
                                                 std::span<const std::string_view> lines);

// "scheme://host[:port]" of a URL, or "[redacted-url]" when it does not parse
// or has no host.
std::string redactURLForLog(std::string_view url);

// Every URL in a text replaced with its redacted form.
std::string redactURLsInText(std::string_view text);

}  // namespace kavrin
