#pragma once

// `kavrin --qa-smoke MANIFEST`: the headless self-test. It makes a run
// folder beside the manifest, redirects the application's state into it,
// runs the manifest against a fresh application object, writes the reports
// and ends with the run's exit code (0 PASS, 1 FAIL, 2 BLOCKED, 64 usage,
// configuration or ERROR, 74 I/O failure).

#include <expected>
#include <string>
#include <vector>

#include "base/error.h"
#include "selftest/smoke_time.h"

namespace kavrin {

// True when an argument asks for the headless self-test: "--qa-smoke" (any
// case, surrounding blanks) or an argument starting with "--qa-smoke=".
bool smokeCommandRequested(const std::vector<std::string>& args);

// The manifest path from the arguments (after the program's name): the
// argument after "--qa-smoke", or the text after "--qa-smoke="; any other
// argument, a repeated flag or a missing path is refused.
std::expected<std::string, Error> parseSmokeManifestArgument(const std::vector<std::string>& args);

// Runs the self-test and answers the process exit code. Fatal setup and
// output failures get one line on standard error; success prints nothing.
int runSmokeCommand(const std::vector<std::string>& args);

// The reports of a run whose manifest is unusable: status ERROR with one
// "Konfiguration" check. Answers 64, or 74 when a file cannot be written.
int writeSmokeConfigurationFailure(const std::string& runId, const std::string& runDirectory,
                                   const std::string& runRoot, const std::string& manifestName,
                                   const std::string& manifestSha256, SmokeClock::time_point start, const Error& cause);

}  // namespace kavrin
