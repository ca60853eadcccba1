#pragma once

// The support form's cleaning and checks, before anything is sent.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "shell/error.h"
#include "shell/json.h"

namespace kavrin {

// The form as the page sends it and, once cleaned, the body of the request.
struct SupportRequest {
  std::string name;
  std::string email;
  std::string subject;
  std::string message;
  std::string appVersion;
  std::string appLanguage;
  std::string screenshotFileName;
  std::string screenshotMimeType;
  std::string screenshotBase64;
  bool includeDiagnostic = false;
  // Set by the program, never taken from the page.
  std::string diagnosticFileName;
  std::string diagnosticMimeType;
  std::string diagnosticBase64;
};

// The page's object (the diagnostic fields are ignored); a field of the
// wrong type is an argument error.
std::expected<SupportRequest, Error> parseSupportRequest(const Json& object);

// The body: keys in their fixed order, empty optional fields left out.
Json toJson(const SupportRequest& request);

inline constexpr std::size_t kSupportScreenshotMaxBytes = 4'194'304;

// Trimmed, line breaks as line feeds, cut to at most `maxBytes` bytes (the
// cut may split a character) when `maxBytes` is positive.
std::string cleanSupportText(std::string_view text, std::size_t maxBytes);

struct SupportScreenshot {
  std::string fileName;
  std::string mimeType;
  std::string base64;  // standard Base64, without line breaks
};

// The screenshot cleaned and checked: its type exactly one of the three
// accepted ones, its Base64 readable, 1 byte to 4 MiB, and its bytes those
// of the declared type (PNG, JPEG or WebP signature). All three fields
// empty: no screenshot. A refusal is the German text for the user.
std::expected<SupportScreenshot, Error> validateSupportScreenshot(std::string_view fileName,
                                                                  std::string_view mimeType,
                                                                  std::string_view base64);

// A file name safe to send: letters, digits, ".", "_", blank and "-", an
// image extension, at most 120 bytes.
std::string cleanSupportScreenshotName(std::string_view fileName, std::string_view mimeType);

// The e-mail address's shape: something, "@", something, ".", something,
// without blanks or a second "@".
bool looksLikeSupportEmail(std::string_view email);

// Cleans the form in place and checks it: the screenshot first, then name,
// e-mail, subject and message. A refusal is the German text for the user.
std::expected<void, Error> cleanAndCheckSupportForm(SupportRequest& request);

}  // namespace kavrin
