/*
 * Sends a support form to the server and turns whatever comes back into one result for the page.
 * The form is cleaned and checked first, then the diagnostic report is added if wanted, and the
 * whole is posted as JSON; the answer is decoded before its status is judged. A failure at one
 * step ends the request there. The public entry point wraps this path, so that success, refusal
 * and an unreadable form each leave a journal event.
 */
#include "support/support_request.h"

#include <fmt/format.h>

#include <chrono>

#include "base/runtime_info.h"
#include "base/session_events.h"
#include "base/test_seams.h"
#include "base/version.h"
#include "net/https_transport.h"
#include "net/web_url.h"
#include "text/ascii_text.h"
#include "text/base64.h"
#include "text/unicode_text.h"

#ifndef KAVRIN_SUPPORT_HOST
#error "KAVRIN_SUPPORT_HOST must be set by the build"
#endif
#ifndef KAVRIN_SUPPORT_API_KEY
#define KAVRIN_SUPPORT_API_KEY ""
#endif

namespace kavrin {

namespace {

using namespace std::chrono_literals;

constexpr auto kSupportTimeout = 25s;
// The answer is a small JSON object; more is not read.
constexpr std::size_t kSupportAnswerMaxBytes = 64 * 1024;
// Requests made in one exchange after which no redirect is followed.
constexpr int kSupportRedirectStop = 10;
// Counts the report's text before encoding: 524,288 bytes become 699,052 characters of Base64 in
// the body.
constexpr std::size_t kDiagnosticAttachmentMaxBytes = 524'288;

constexpr const char* kServerUnreachable = "Der Server ist momentan nicht erreichbar. Bitte versuche es später erneut.";

// A redirect may move within the support host, never away from it.
std::optional<std::string> checkSupportRedirect(const WebURL& target, int requestsMade) {
  // A returned text is the reason to stop, and no value lets the redirect go on. With 9 requests
  // made the target is still examined; with 10 it is refused unseen.
  if (requestsMade >= kSupportRedirectStop) return fmt::format("stopped after {} redirects", kSupportRedirectStop);
  const std::string port = target.port();
  // An explicit port 443 is the same as none, while 8443, plain http or a user part in the address
  // counts as leaving the host.
  if (asciiLower(target.scheme) != "https" || !equalFoldText(target.hostname(), supportServerHost()) ||
      target.hasUserInfo || !(port.empty() || port == "443")) {
    return "redirect leaves the support host";
  }
  return std::nullopt;
}

}  // namespace

std::string supportAnswerRefusal(std::string_view key) {
  if (key.empty()) return "the answer is not a JSON object";
  // The two text fields are named here and every other key is taken for a boolean, so a new field
  // of another type needs its own case.
  if (key == "message" || key == "error") return fmt::format("\"{}\" is not a text", key);
  return fmt::format("\"{}\" is not true or false", key);
}

std::expected<SupportResponse, Error> decodeSupportResponse(std::string_view body) {
  // Repairing the encoding first keeps one bad byte in a message from costing the whole answer.
  const Json doc = parseJsonText(toValidUTF8(body));
  if (doc.is_discarded()) return std::unexpected(Error("the answer is not JSON"));
  // A bare null becomes an answer whose ok is false, so it still fails later: with status 200 the
  // user sees "HTTP 200".
  if (doc.is_null()) return SupportResponse{};
  return recordFromJson<SupportResponse>(doc);
}

std::string_view supportServerHost() { return KAVRIN_SUPPORT_HOST; }

std::string supportEndpointURL() { return fmt::format("https://{}/support.php", supportServerHost()); }

std::string supportUserAgent() {
  std::string_view version = kAppVersion;
  // One capital and then one small letter are removed, so "V1.9.24" gives "1.9.24".
  if (version.starts_with('V')) version.remove_prefix(1);
  if (version.starts_with('v')) version.remove_prefix(1);
  if (version.empty()) version = "unknown";
  return fmt::format("KAVRIN/{} ({}; {})", version, kHostOs, kHostArch);
}

std::vector<std::string> supportRequestHeaders(std::string_view apiKey) {
  std::vector<std::string> headers = {"Content-Type: application/json", "Accept: application/json",
                                      "User-Agent: " + supportUserAgent()};
  if (std::string_view key = trimView(apiKey); !key.empty()) headers.push_back(fmt::format("X-API-SECRET: {}", key));
  return headers;
}

std::expected<void, Error> validateSupportResponse(long status, const SupportResponse& response, bool reportRequested) {
  // Both must agree: status 200 with ok false fails, and so does status 500 with ok true.
  if (status >= 200 && status <= 299 && response.ok) {
    // The request has reached the server by now, yet the missing report makes it a failure, and
    // the text tells the user which half went through.
    if (reportRequested && !response.diagnosticAttached) {
      return std::unexpected(Error(std::string(
          "Die Supportanfrage wurde versendet, aber der Diagnosebericht wurde vom Server nicht als Anhang "
          "bestätigt. Bitte versuche es später erneut oder hänge einen gespeicherten Diagnosebericht manuell an.")));
    }
    return {};
  }
  std::string error = trimSpace(response.error);
  // A failing server without a word of its own cannot take the request now:
  // the page says so (by the error's kind, not its words).
  if (error.empty() && status >= 500) {
    // A 503 without a text becomes "HTTP 503" of the unreachable kind. A 503 with a text shows
    // that text, and a bare 404 becomes "HTTP 404", both without that kind.
    return std::unexpected(Error(fmt::format("HTTP {}", status), make_error_code(ErrorKind::unreachable)));
  }
  if (error.empty()) error = fmt::format("HTTP {}", status);
  return std::unexpected(Error(std::move(error)));
}

std::expected<SupportAttachment, Error> createSupportDiagnosticAttachment(const DiagnosticReportSources& sources) {
  // One moment serves both the report and its file name, so the two cannot disagree.
  const auto now = std::chrono::system_clock::now();
  const std::string report = collectReleaseDiagnosticReport(sources, now);
  if (report.empty()) return std::unexpected(Error("Der Diagnosebericht ist leer."));
  if (report.size() > kDiagnosticAttachmentMaxBytes) return std::unexpected(Error("Der Diagnosebericht ist zu groß."));
  return SupportAttachment{diagnosticReportFileName(now), "text/plain", encodeBase64(report)};
}

namespace {

std::expected<SupportResponse, Error> submit(const DiagnosticReportSources& sources, SupportRequest& request) {
  // This must come before the attachment, because the check clears the diagnostic fields and would
  // wipe a report already placed there.
  if (auto checked = cleanAndCheckSupportForm(request); !checked) return std::unexpected(checked.error());
  if (request.includeDiagnostic) {
    auto attachment = createSupportDiagnosticAttachment(sources);
    // A report that cannot be built stops the request before anything is sent.
    if (!attachment) return std::unexpected(attachment.error());
    request.diagnosticFileName = std::move(attachment->fileName);
    request.diagnosticMimeType = std::move(attachment->mimeType);
    request.diagnosticBase64 = std::move(attachment->base64);
  }

  HttpsGetRequest post;
  post.url = supportEndpointURL();
  // A body is set on the request type that is otherwise named for GET; the form travels in it as
  // JSON.
  post.postBody = dumpJson(toJson(request));
  post.headers = supportRequestHeaders(KAVRIN_SUPPORT_API_KEY);
  post.timeout = kSupportTimeout;
  post.maxBodyBytes = kSupportAnswerMaxBytes;
  post.cutLongBody = true;
  // Refusals carry their reason in the body, which the verdict below needs for a status such as
  // 400.
  post.readAnyStatusBody = true;
  post.checkRedirect = checkSupportRedirect;
  post.seams = HttpsConnectSeams{sources.seams.httpsConnectTo, sources.seams.httpsCaFile};
  auto answer = httpsGet(post);
  // The transport's own error is dropped for a fixed text; the kind still tells the page what
  // happened.
  if (!answer) return std::unexpected(Error(std::string(kServerUnreachable), make_error_code(ErrorKind::unreachable)));

  // Decoding precedes the status check, so an HTML page sent with a 502 is reported as an invalid
  // answer and not as "HTTP 502".
  auto response = decodeSupportResponse(answer->body);
  if (!response) {
    return std::unexpected(response.error().wrap("Serverantwort ungültig: " + response.error().message(),
                                                 make_error_code(ErrorKind::unreachable)));
  }
  if (auto verdict = validateSupportResponse(answer->status, *response, request.includeDiagnostic); !verdict) {
    return std::unexpected(verdict.error());
  }
  // The page gets a text to show even when the server confirms without one.
  if (trimView(response->message).empty()) response->message = "Supportanfrage wurde gesendet.";
  return response;
}

}  // namespace

std::expected<SupportResponse, Error> SubmitSupportRequest(const DiagnosticReportSources& sources,
                                                           const WireDecoded<SupportRequest>& form) {
  if (form.error) {
    // A form the call cannot read is an outcome too.
    recordSupportSubmitResult(sources.journal, false, form.record.includeDiagnostic, false);
    return std::unexpected(*form.error);
  }
  // The form is read-only here, while the submission cleans and fills its request in place, so it
  // works on a copy.
  SupportRequest request = form.record;
  auto result = submit(sources, request);
  // The answer is read only when there is one; after an error both outcomes are recorded as false.
  recordSupportSubmitResult(sources.journal, result.has_value() && result->ok, request.includeDiagnostic,
                            result.has_value() && result->diagnosticAttached);
  return result;
}

}  // namespace kavrin
