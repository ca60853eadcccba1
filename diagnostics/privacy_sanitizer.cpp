#include "diagnostics/privacy_sanitizer.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "base/user_dirs.h"
#include "shell/component_check.h"
#include "text/diagnostic_text.h"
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
// A slash starts a path unless it continues a word, a relative path or a
// report token ("%KAVRIN_INSTALL%/tools"): tools put a path after any quote
// or bracket ("‘/home/…’", "[/home/…]", "“…”", "<…>"), after a colon and
// after a tab, and none of those may carry it out.
const RE2& absolutePathPattern() {
  static const RE2& re = *new RE2(R"((^|[^A-Za-z0-9_%./\-])/(?:[^\r\n\t]*))");
  return re;
}

// The user's own folders, where a path may stand right after a letter: the
// home folder, the temporary folder, configuration, cache and data. Only
// absolute folders below the file-system root count.
std::vector<std::string> privateFolders() {
  std::vector<std::string> folders;
  auto add = [&](const std::optional<std::filesystem::path>& dir) {
    if (!dir) return;
    std::string text = dir->lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text.size() > 1 && text.front() == '/') folders.push_back(std::move(text));
  };
  add(userHomeDir());
  add(tempDir());
  add(userConfigDir());
  add(userCacheDir());
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr) add(std::filesystem::path(data));
  add(std::filesystem::path("/tmp"));
  return folders;
}

bool isPathNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// A private folder found anywhere ends the text: like every path here, it
// runs to the end.
void redactPrivateFolders(std::string& text) {
  for (const std::string& folder : privateFolders()) {
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 1)) {
      const std::size_t end = at + folder.size();
      if (end < text.size() && isPathNameChar(text[end])) continue;  // "/tmpfoo" is another folder
      text.replace(at, std::string::npos, "<path-redacted>");
      break;
    }
  }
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
  redactPrivateFolders(out);
  return truncateDiagnosticUTF8(collapseWhiteSpace(out), 2048, "...");
}

std::string sanitizeDiagnosticVersionOutput(std::string_view text) {
  return truncateDiagnosticUTF8(sanitizeDiagnosticError(text), 256, "...");
}

std::string sanitizeDiagnosticToolVersion(std::string_view tool, std::string_view version) {
  return sanitizeDiagnosticVersionOutput(componentTechnicalVersion(tool, version));
}

}  // namespace kavrin
