#pragma once

#include <string>
#include <vector>

namespace kavrin {

// True when an argument asks for the headless self-test: "--qa-smoke" (any
// case, surrounding blanks) or an argument starting with "--qa-smoke=".
bool smokeCommandRequested(const std::vector<std::string>& args);

// Runs the self-test and answers the process exit code.
int runSmokeCommand(const std::vector<std::string>& args);

}  // namespace kavrin
