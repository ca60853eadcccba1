#include "selftest/smoke_messages.h"

#include <re2/re2.h>

#include <cstdint>
#include <limits>

#include "text/credential_text.h"
#include "text/diagnostic_text.h"
#include "text/unicode_text.h"

namespace kavrin {

std::string smokeCutText(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < limit) {
    pos += decodeRuneAt(text, pos).length;
    ++count;
  }
  if (pos >= text.size()) return std::string(text);
  return std::string(text.substr(0, pos)) + "…";
}

std::string smokeSafeSummary(std::string_view text) {
  std::string trimmed = trimSpace(text);
  if (trimmed.empty()) return "Medieninformationen erkannt.";
  return smokeCutText(trimmed, 160);
}

namespace {

// The self-test's reports stay on the machine and tell the user what to
// fix, so a host, link or path in a message stays as it is; only what
// leaves the machine (the diagnostic report, the support request) is
// masked. A text still becomes one line of valid UTF-8.
std::string oneLine(std::string_view text) {
  constexpr std::int64_t kNoLimit = std::numeric_limits<std::int32_t>::max();
  return sanitizeDiagnosticValue(toValidUTF8(text), kNoLimit);
}

}  // namespace

std::string smokeCleanMessage(std::string_view text) {
  std::string trimmed = trimSpace(text);
  if (trimmed.empty()) return "Keine technische Meldung verfügbar.";
  return smokeCutText(oneLine(trimmed), 1000);
}

namespace {

const RE2& colourEscapePattern() {
  static const RE2& re = *new RE2(R"(\x1b\[[0-9;]*m)");
  return re;
}

}  // namespace

std::string smokeTechnicalDetails(std::string_view raw) {
  std::string text(raw);
  RE2::GlobalReplace(&text, colourEscapePattern(), "");
  std::string joined;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = oneLine(std::string_view(text).substr(start, end - start));
    // The report stays on the machine, but a secret has no place in it:
    // the line that names one goes whole, by the rule the texts that leave
    // the machine are masked by.
    if (namesCredential(line)) line = "<credentials-redacted>";
    if (!trimSpace(line).empty()) {
      if (!joined.empty()) joined += '\n';
      joined += line;
    }
    start = end + 1;
  }
  return limitSourceErrorTechnicalDetails(joined);
}

SmokeCheck smokeCheckForSourceError(std::string_view name, const std::optional<SourceErrorInfo>& error) {
  SmokeCheck check{std::string(name), SmokeStatus::fail, "", ""};
  if (!error) {
    check.message = "UNKNOWN_SOURCE_ERROR: Unbekannter Quellenfehler.";
    return check;
  }
  static constexpr SourceErrorCode blockedCodes[] = {kErrGeoBlocked,     kErrDRMProtected,   kErrAgeRestricted,
                                                     kErrContentPrivate, kErrContentRemoved, kErrYouTubeBotCheck};
  for (auto code : blockedCodes) {
    if (error->Code == code) check.status = SmokeStatus::blocked;
  }
  std::string message = trimSpace(error->Message);
  if (message.empty()) message = "Quelle konnte nicht verarbeitet werden.";
  check.message = smokeCleanMessage(std::string(sourceErrorCodeWord(error->Code)) + ": " + message);
  check.technicalDetails = smokeTechnicalDetails(error->TechnicalDetails);
  return check;
}

}  // namespace kavrin
