#include "selftest/smoke_command.h"

#include <cstdio>

#include "text/unicode_text.h"
#include "text/ascii_text.h"

namespace kavrin {

bool smokeCommandRequested(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    std::string lower = asciiLower(trimSpace(arg));
    if (lower == "--qa-smoke") return true;
    if (asciiLower(arg).starts_with("--qa-smoke=")) return true;
  }
  return false;
}

int runSmokeCommand(const std::vector<std::string>& /*args*/) {
  std::fputs("KAVRIN-Selbsttest: Der Selbsttest ist in diesem Build nicht verfügbar.\n", stderr);
  return 64;
}

}  // namespace kavrin
