#include "diagnostics/privacy_sanitizer.h"

#include <re2/re2.h>

#include "diagnostics/diagnostic_text.h"
#include "shell/component_check.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// Compiled once; RE2's \b is an ASCII word boundary and \s ASCII white space.
const RE2& urlPattern() {
  static const RE2& re = *new RE2(R"((?i)\b(?:https?|ftp)://[^\s]+)");
  return re;
}
const RE2& emailPattern() {
  static const RE2& re = *new RE2(R"((?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)");
  return re;
}
const RE2& drivePathPattern() {
  static const RE2& re = *new RE2(R"((?i)(?:[a-z]:[\\/]|\\\\)[^\r\n\t]*)");
  return re;
}
const RE2& absolutePathPattern() {
  static const RE2& re = *new RE2(R"((^|[\s="'(])/(?:[^\r\n\t]*))");
  return re;
}

// Line feeds, carriage returns and tabs become blanks; every other C0 or C1
// control character is dropped.
std::string flattenControls(std::string_view text) {
  const std::string valid = toValidUTF8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    const DecodedRune r = decodeRuneAt(valid, pos);
    const char32_t cp = r.cp;
    if (cp == '\n' || cp == '\r' || cp == '\t') {
      out.push_back(' ');
    } else if (!(cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))) {
      out.append(valid, pos, r.length);
    }
    pos += r.length;
  }
  return out;
}

}  // namespace

std::string sanitizeDiagnosticError(std::string_view text) {
  std::string out = flattenControls(text);
  RE2::GlobalReplace(&out, urlPattern(), "<url-redacted>");
  RE2::GlobalReplace(&out, emailPattern(), "<email-redacted>");
  RE2::GlobalReplace(&out, drivePathPattern(), "<path-redacted>");
  RE2::GlobalReplace(&out, absolutePathPattern(), "\\1<path-redacted>");
  return truncateDiagnosticUTF8(collapseWhiteSpace(out), 2048, "...");
}

std::string sanitizeDiagnosticVersionOutput(std::string_view text) {
  return truncateDiagnosticUTF8(sanitizeDiagnosticError(text), 256, "...");
}

std::string sanitizeDiagnosticToolVersion(std::string_view tool, std::string_view version) {
  return sanitizeDiagnosticVersionOutput(componentTechnicalVersion(tool, version));
}

}  // namespace kavrin
