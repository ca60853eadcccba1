#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// The privacy sanitiser for every tool or error text that leaves the
// program (the diagnostic report, the self-test's reports): line breaks and
// tabs become blanks and other control characters go; web links, e-mail
// addresses, drive-letter and network paths and absolute paths are replaced
// by "<url-redacted>", "<email-redacted>" and "<path-redacted>" (a path runs
// to the end of the text); white space collapses; at most 2048 bytes, cut
// with "...". Invalid UTF-8 becomes U+FFFD.
std::string sanitizeDiagnosticError(std::string_view text);

// A version text as the report prints it: sanitised as above and cut to
// 256 bytes with "...".
std::string sanitizeDiagnosticVersionOutput(std::string_view text);

// The technical version of a tool (an ffmpeg or ffprobe builder suffix
// removed), sanitised as version output.
std::string sanitizeDiagnosticToolVersion(std::string_view tool, std::string_view version);

}  // namespace kavrin
