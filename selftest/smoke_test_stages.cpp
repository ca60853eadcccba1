// The stages of one manifest test (analysis, selection, download,
// verification) plug in here. Until they exist an enabled test cannot be
// carried out, and the run says so as ERROR instead of passing it.

#include "selftest/smoke_runner.h"

namespace kavrin {

SmokeTestResult SmokeRunner::runTest(const SmokeTestCase& test) {
  const auto start = SmokeClock::now();
  SmokeTestResult result{.id = test.id,
                         .source = test.source,
                         .kind = test.kind,
                         .mode = test.mode,
                         .status = std::string(kSmokeError),
                         .message = "Download-Tests sind in diesem Build nicht verfügbar.",
                         .startedAtUtc = formatSmokeTimeUtc(start)};
  result.checks.push_back({"Teststufen", std::string(kSmokeError), result.message, ""});
  result.durationMillis = smokeMillisBetween(start, SmokeClock::now());
  return result;
}

}  // namespace kavrin
