#include "diagnostics/report_environment.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/runtime_info.h"
#include "diagnostics/privacy_sanitizer.h"
#include "text/diagnostic_text.h"
#include "text/unicode_text.h"

// The window shell's library versions, passed in by the build.
#ifndef KAVRIN_WINDOW_SHELL_VERSION
#define KAVRIN_WINDOW_SHELL_VERSION ""
#endif

namespace kavrin {
namespace {

constexpr const char* kNotApplicable = "not-applicable";

std::string languageRuntime() {
#if defined(__GNUC__) && !defined(__clang__)
  return fmt::format("g++ {} (C++ {})", __VERSION__, __cplusplus);
#else
  return fmt::format("C++ {}", __cplusplus);
#endif
}

// A value from outside the program passes the privacy sanitiser.
std::string orUnknown(std::string_view value) {
  std::string t = sanitizeDiagnosticReportValue(value, 256);
  return t.empty() ? std::string("unknown") : t;
}

// The build's own values (the web engine's and GTK's versions, the
// compiler's) name the program's libraries, never the user's: the filter
// would take "webkit2gtk-4.1/2.46.5" for a path and hide what support needs.
std::string buildValueOrUnknown(std::string_view value) {
  std::string t = sanitizeDiagnosticValue(value, 256);
  return t.empty() ? std::string("unknown") : t;
}

}  // namespace

std::string diagnosticUserLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    const std::string_view trimmed = trimView(value);
    if (trimmed.empty()) continue;
    // The variable can hold anything, a path or a name too.
    return sanitizeDiagnosticReportValue(trimmed.substr(0, trimmed.find('.')), 40);
  }
  return {};
}

DiagnosticEnvironmentInfo collectPlatformDiagnosticInfo() {
  DiagnosticEnvironmentInfo info;
  info.os = std::string(kHostOs);
  info.osArchitecture = std::string(kHostArch);
  info.processArchitecture = std::string(kHostArch);
  info.processElevated = kNotApplicable;
  info.userLocale = diagnosticUserLocale();
  info.webView2Runtime = kNotApplicable;
  return info;
}

DiagnosticEnvironmentInfo collectDiagnosticEnvironmentInfo() {
  DiagnosticEnvironmentInfo info = collectPlatformDiagnosticInfo();
  const std::string shell = sanitizeDiagnosticValue(KAVRIN_WINDOW_SHELL_VERSION, 80);
  info.windowShellVersion = shell.empty() ? "unknown" : shell;
  info.languageRuntimeVersion = sanitizeDiagnosticValue(languageRuntime(), 80);
  return info;
}

void writeDiagnosticEnvironment(std::string& out, const DiagnosticEnvironmentInfo& info) {
  out += "\n[ENVIRONMENT]\n";
  out += "OS: " + orUnknown(info.os) + "\n";
  out += "OS architecture: " + orUnknown(info.osArchitecture) + "\n";
  out += "Process architecture: " + orUnknown(info.processArchitecture) + "\n";
  out += "Process elevated: " + orUnknown(info.processElevated) + "\n";
  out += "User locale: " + orUnknown(info.userLocale) + "\n";
  out += "WebView2 runtime: " + orUnknown(info.webView2Runtime) + "\n";
  out += "Vexel runtime: " + buildValueOrUnknown(info.windowShellVersion) + "\n";
  out += "C++ runtime: " + buildValueOrUnknown(info.languageRuntimeVersion) + "\n";
}

}  // namespace kavrin
