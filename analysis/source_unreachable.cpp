#include "analysis/source_unreachable.h"

#include <re2/re2.h>

#include "media/source_errors.h"

namespace kavrin {

namespace {

// yt-dlp words these failures after the extractor's own text, e.g.
// "unable to download webpage: http error 404: not found (caused by ...)"
// or "... [errno -2] name or service not known (caused by transporterror(...))".
const RE2& unreachablePattern() {
  static const RE2& re = *new RE2(
      R"(\bhttp error [45]\d\d\b)"
      R"(|name or service not known|temporary failure in name resolution|no address associated with hostname)"
      R"(|nodename nor servname provided|failed to resolve ['"]|getaddrinfo failed)"
      R"(|connection refused|\[errno 111\])");
  return re;
}

}  // namespace

bool failureShowsSourceUnreachable(std::string_view failureText) {
  const SourceErrorFailureText failure = sourceErrorFailureText(failureText);
  // Without an "ERROR:" line the primary part is only the plain lines.
  if (!failure.primary.starts_with("error:")) return false;
  return RE2::PartialMatch(failure.primary, unreachablePattern());
}

}  // namespace kavrin
