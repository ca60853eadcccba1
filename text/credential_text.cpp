#include "text/credential_text.h"

#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <utility>

namespace kavrin {
namespace {

// A name that says it carries a secret, its closing quote, and the ":" or
// "=" after it. The name is the whole run of name characters before it.
const RE2& credentialNamePattern() {
  static const RE2& re = *new RE2(
      R"((?i)([A-Za-z0-9_.\-]*(?:authorization|cookie|password|passwd|pass|secret|token|key))["']?[ \t]*[:=])");
  return re;
}

const RE2& bearerPattern() {
  static const RE2& re = *new RE2(R"((?i)\bbearer[ \t]+)");
  return re;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Headers whose value is the secret, blanks and all ("Bearer x",
// "SID=1; token=2").
bool valueRunsToTheEnd(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.ends_with("authorization") || lower.ends_with("cookie");
}

// Each name before ":" or "=" that says it carries a secret: where the
// name stands and where its value begins.
template <typename Take>
void forEachCredentialName(std::string_view line, Take&& take) {
  const re2::StringPiece text(line.data(), line.size());
  re2::StringPiece match[2];
  std::size_t pos = 0;
  while (pos < line.size() && credentialNamePattern().Match(text, pos, line.size(), RE2::UNANCHORED, match, 2)) {
    const std::size_t begin = static_cast<std::size_t>(match[1].data() - line.data());
    const std::size_t valueAt = static_cast<std::size_t>(match[0].data() - line.data()) + match[0].size();
    pos = valueAt;
    // Only a name of its own ("tokens:" or "keyint=" are no such name; a
    // name glued to more name characters was taken whole by the pattern).
    if (begin > 0 && isNameChar(line[begin - 1])) continue;
    take(begin, line.substr(begin, match[1].size()), valueAt);
  }
}

}  // namespace

std::vector<CredentialSpan> findCredentialValues(std::string_view line) {
  std::vector<CredentialSpan> out;
  std::size_t taken = 0;  // nothing before it is free
  auto add = [&](std::size_t begin, std::size_t end) {
    if (begin < taken || end <= begin) return;
    out.push_back({begin, end});
    taken = end;
  };
  // Both kinds in the order they stand, so the spans come sorted.
  std::vector<std::pair<std::size_t, CredentialSpan>> found;  // (where the name starts, the value)
  forEachCredentialName(line, [&](std::size_t begin, std::string_view name, std::size_t valueAt) {
    std::size_t at = valueAt;
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at == line.size()) return;
    std::size_t end = line.size();
    if (line[at] == '"' || line[at] == '\'') {
      const std::size_t close = line.find(line[at], at + 1);
      if (close != std::string_view::npos) {
        found.push_back({begin, {at + 1, close}});
        return;
      }
    }
    if (!valueRunsToTheEnd(name)) {
      end = at;
      while (end < line.size() && !isBlank(line[end])) ++end;
    }
    while (end > at && isBlank(line[end - 1])) --end;
    found.push_back({begin, {at, end}});
  });
  const re2::StringPiece text(line.data(), line.size());
  re2::StringPiece match;
  for (std::size_t pos = 0;
       pos < line.size() && bearerPattern().Match(text, pos, line.size(), RE2::UNANCHORED, &match, 1);) {
    const std::size_t at = static_cast<std::size_t>(match.data() - line.data()) + match.size();
    std::size_t end = at;
    while (end < line.size() && !isBlank(line[end])) ++end;
    if (end > at) found.push_back({at, {at, end}});
    pos = std::max(end, at);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [where, span] : found) add(span.begin, span.end);
  return out;
}

bool namesCredential(std::string_view line) {
  bool named = false;
  forEachCredentialName(line, [&](std::size_t, std::string_view, std::size_t) { named = true; });
  if (named) return true;
  const re2::StringPiece text(line.data(), line.size());
  re2::StringPiece match;
  if (!bearerPattern().Match(text, 0, line.size(), RE2::UNANCHORED, &match, 1)) return false;
  const std::size_t at = static_cast<std::size_t>(match.data() - line.data()) + match.size();
  return at < line.size() && !isBlank(line[at]);
}

}  // namespace kavrin
