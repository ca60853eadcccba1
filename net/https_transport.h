#pragma once

// One HTTPS GET (or POST) over libcurl with the guards the program's web
// requests need: HTTPS only (plain HTTP only where a request allows it), every
// redirect hop checked by the caller before it is
// followed (curl never follows on its own), one time limit over the whole
// chain and the body, a hard cap on the body, and cancellation through a
// token that stops the transfer at once (the wait is woken, not polled).

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/cancel_token.h"
#include "base/error.h"
#include "net/web_url.h"

namespace kavrin {

// Test-only redirection of the connection (see AppTestSeams).
struct HttpsConnectSeams {
  std::vector<std::string> connectTo;  // curl's "HOST:PORT:ADDR:PORT" entries
  std::string caFile;                  // empty: the system's CA store
};

struct HttpsGetRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value" lines, sent on every hop
  std::chrono::milliseconds timeout{20000};
  std::size_t maxBodyBytes = 4 * 1024 * 1024;
  // A longer body is cut at maxBodyBytes instead of failing the request.
  bool cutLongBody = false;
  // Also "http" addresses, on every hop (a download's thumbnail may be
  // served that way); the broadcaster, update and support requests never.
  bool allowPlainHttp = false;
  // Sent as a POST with this body (its type among the headers). A 307 or
  // 308 redirect sends it again; 301, 302 and 303 continue with a GET
  // without it, as browsers do.
  std::optional<std::string> postBody;
  // Also read the body of an answer outside 2xx (same cap), for services
  // that explain a refusal in it.
  bool readAnyStatusBody = false;
  // Asked before a redirect is followed, with the target and the number of
  // requests the chain has made so far (1 at the first redirect). An
  // answer refuses the redirect with that text.
  std::function<std::optional<std::string>(const WebURL& target, int requestsMade)> checkRedirect;
  CancelToken cancel;
  HttpsConnectSeams seams;
};

struct HttpsResponse {
  long status = 0;
  std::string url;   // the address that gave this answer (after redirects)
  std::string body;  // read only for a 2xx status, unless readAnyStatusBody
  std::string contentType;  // the answer's Content-Type header, as sent
};

// Why a request failed: the code of its Error.
enum class HttpsErrorKind {
  Transport = 1,  // connection, TLS, protocol, a bad Location
  Redirect,      // checkRedirect refused a hop
  BodyTooLarge,  // more than maxBodyBytes arrived
  TimedOut,      // the request's limit or the token's deadline passed
  Canceled,      // the token was cancelled
};

const std::error_category& httpsErrorCategory();
std::error_code make_error_code(HttpsErrorKind kind);
// The kind of a request's failure (Transport for an error that is no request's).
HttpsErrorKind httpsErrorKind(const Error& error);

// Sends the request. A non-2xx answer is a response (its body is not read
// unless asked for); a 3xx answer without a Location header is returned as
// it is. A host under ".invalid" never resolves (RFC 6761): it fails at once
// without a name lookup, unless a connect-to seam names it.
std::expected<HttpsResponse, Error> httpsGet(const HttpsGetRequest& request);

}  // namespace kavrin

template <>
struct std::is_error_code_enum<kavrin::HttpsErrorKind> : std::true_type {};
