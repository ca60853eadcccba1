#pragma once

// Whether a failed yt-dlp run shows that the source itself could not be
// reached or answered with an error status. A second run of the same link
// (the printed live probe) would only meet the same failure, so the
// analysis does not start one.

#include <string_view>

namespace kavrin {

// True when the run's last "ERROR:" line names an HTTP error status
// (400 to 599), a failed name lookup or a refused connection. Other
// failures, and output without an "ERROR:" line (a time limit, a crash),
// give false.
bool failureShowsSourceUnreachable(std::string_view failureText);

}  // namespace kavrin
