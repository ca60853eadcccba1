#pragma once

#include <string>

namespace kavrin {

// The report's "[ENVIRONMENT]" facts, one text per line.
struct DiagnosticEnvironmentInfo {
  std::string os;
  std::string osArchitecture;
  std::string processArchitecture;
  std::string processElevated;
  std::string userLocale;
  std::string webView2Runtime;
  // The build's own values, printed as they are (bounded, one line): the
  // web engine's and GTK's versions, and the compiler's.
  std::string windowShellVersion;
  std::string languageRuntimeVersion;
  // The build records no source revision, so the report's revision lines
  // never appear.
};

// The platform part (the first six facts): this build's platform words,
// "not-applicable" for facts that do not exist here, and the user's locale.
DiagnosticEnvironmentInfo collectPlatformDiagnosticInfo();
DiagnosticEnvironmentInfo collectDiagnosticEnvironmentInfo();

// The first of LC_ALL, LC_MESSAGES and LANG that is not blank decides, cut
// before its first "." and sanitised to 40 bytes ("" when none is set).
std::string diagnosticUserLocale();

void writeDiagnosticEnvironment(std::string& out, const DiagnosticEnvironmentInfo& info);

}  // namespace kavrin
