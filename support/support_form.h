#pragma once

// The support form's cleaning and checks, before anything is sent.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/wire_record.h"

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

// The form as the page sends it (the diagnostic fields are never read from
// it); a field of the wrong type is an argument error.
template <>
struct WireRecord<SupportRequest> {
  static constexpr std::string_view name = "SupportRequestForm";
  static constexpr std::string_view about = "The support form as the page sends it.";
  static constexpr WireErrors errors{"argument 1", WireLanguage::english};
  static constexpr auto fields = std::tuple{
      wire::field("name", &SupportRequest::name),
      wire::field("email", &SupportRequest::email),
      wire::field("subject", &SupportRequest::subject),
      wire::field("message", &SupportRequest::message),
      wire::field("appVersion", &SupportRequest::appVersion),
      wire::field("appLanguage", &SupportRequest::appLanguage),
      wire::field("screenshotFileName", &SupportRequest::screenshotFileName),
      wire::field("screenshotMimeType", &SupportRequest::screenshotMimeType),
      wire::field("screenshotBase64", &SupportRequest::screenshotBase64),
      wire::field("includeDiagnostic", &SupportRequest::includeDiagnostic),
  };
};

// The body sent to the support server: keys in their fixed order, empty
// optional fields left out.
struct SupportRequestBody : SupportRequest {};
template <>
struct WireRecord<SupportRequestBody> {
  static constexpr std::string_view name = "SupportRequestBody";
  static constexpr WireErrors errors{"Ungültige Supportanfrage"};
  static constexpr auto fields = std::tuple{
      wire::field("name", &SupportRequestBody::name),
      wire::field("email", &SupportRequestBody::email),
      wire::field("subject", &SupportRequestBody::subject),
      wire::field("message", &SupportRequestBody::message),
      wire::field("appVersion", &SupportRequestBody::appVersion),
      wire::omitEmpty("appLanguage", &SupportRequestBody::appLanguage),
      wire::omitEmpty("screenshotFileName", &SupportRequestBody::screenshotFileName),
      wire::omitEmpty("screenshotMimeType", &SupportRequestBody::screenshotMimeType),
      wire::omitEmpty("screenshotBase64", &SupportRequestBody::screenshotBase64),
      wire::omitEmpty("includeDiagnostic", &SupportRequestBody::includeDiagnostic),
      wire::omitEmpty("diagnosticFileName", &SupportRequestBody::diagnosticFileName),
      wire::omitEmpty("diagnosticMimeType", &SupportRequestBody::diagnosticMimeType),
      wire::omitEmpty("diagnosticBase64", &SupportRequestBody::diagnosticBase64),
  };
};
inline Json toJson(const SupportRequest& request) { return recordToJson(SupportRequestBody{request}); }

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
std::expected<SupportScreenshot, Error> validateSupportScreenshot(std::string_view fileName, std::string_view mimeType,
                                                                  std::string_view base64);

// The name the screenshot is sent under: "kavrin-screenshot" with the
// image extension of its name (".png", ".jpg", ".jpeg", ".webp", in lower
// case), else of its type; nothing of the name it had.
std::string cleanSupportScreenshotName(std::string_view fileName, std::string_view mimeType);

// The e-mail address's shape: something, "@", something, ".", something,
// without blanks or a second "@".
bool looksLikeSupportEmail(std::string_view email);

// The languages the page speaks (its language list), by their codes.
inline constexpr std::string_view kSupportPageLanguages[] = {"de", "en"};

// The page's language as the request sends it: one of the page's codes
// (trimmed, in lower case), else empty, so the request leaves it out.
std::string supportPageLanguage(std::string_view language);

// Cleans the form in place and checks it: the screenshot first, then name,
// e-mail, subject and message. A refusal is the German text for the user.
std::expected<void, Error> cleanAndCheckSupportForm(SupportRequest& request);

}  // namespace kavrin
