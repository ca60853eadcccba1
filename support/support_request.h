#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/wire_record.h"
#include "diagnostics/diagnostic_report.h"
#include "support/support_form.h"

namespace kavrin {

// The support endpoint's answer, and the method's answer to the page.
struct SupportResponse {
  bool ok = false;
  std::string message;
  std::string error;
  bool screenshotAttached = false;
  bool diagnosticAttached = false;
};
// Why the server's answer was refused: a key of the wrong type ("" for an
// answer that is no object).
std::string supportAnswerRefusal(std::string_view key);
template <>
struct WireRecord<SupportResponse> {
  static constexpr std::string_view name = "SupportAnswer";
  static constexpr WireErrors errors{"Serverantwort ungültig", WireLanguage::german, &supportAnswerRefusal};
  static constexpr auto fields = std::tuple{
      wire::field("ok", &SupportResponse::ok),
      wire::omitEmpty("message", &SupportResponse::message),
      wire::omitEmpty("error", &SupportResponse::error),
      wire::omitEmpty("screenshotAttached", &SupportResponse::screenshotAttached),
      wire::omitEmpty("diagnosticAttached", &SupportResponse::diagnosticAttached),
  };
};
inline Json toJson(const SupportResponse& response) { return recordToJson(response); }

// One JSON answer; a body that is not one is an error naming why.
std::expected<SupportResponse, Error> decodeSupportResponse(std::string_view body);

// The support host (the build's KAVRIN_SUPPORT_HOST, under ".invalid"
// unless the build names a real server) and "https://HOST/support.php".
std::string_view supportServerHost();
std::string supportEndpointURL();

// "KAVRIN/1.9.24 (linux; amd64)": the version without its "V", the
// build's system and processor.
std::string supportUserAgent();

// The request's headers; "X-API-SECRET" only with a key that is not blank.
std::vector<std::string> supportRequestHeaders(std::string_view apiKey);

// The endpoint's verdict on an answer: the German text for the user when
// the request counts as failed.
std::expected<void, Error> validateSupportResponse(long status, const SupportResponse& response, bool reportRequested);

struct SupportAttachment {
  std::string fileName;
  std::string mimeType;
  std::string base64;
};

// The diagnostic report as the support request's attachment.
std::expected<SupportAttachment, Error> createSupportDiagnosticAttachment(const DiagnosticReportSources& sources);

// Cleans and checks the form, attaches the report when asked, posts it to
// the support endpoint (25 s; where the test seams send it) and checks the
// answer. Every call leaves a support-submit session event in the sources'
// journal.
std::expected<SupportResponse, Error> SubmitSupportRequest(const DiagnosticReportSources& sources,
                                                           const WireDecoded<SupportRequest>& form);

}  // namespace kavrin
