/*
 * Runs one request, redirects included, on a single curl easy handle driven through a multi
 * handle, so a cancel from another thread can wake the wait. httpsGet sets up the handles once,
 * then loops once per hop: it resets HopState, drives the transfer, sorts the outcome and either
 * follows the Location or returns the answer. onBody and onHeader fill HopState during the
 * transfer and leave flags there that tell why they stopped it. Failures carry an HttpsErrorKind
 * as their error code, which httpsErrorKind finds again through the chain of causes. curlCalls()
 * has to succeed before anything here touches curlLib().
 */
#include "net/https_transport.h"

#include "net/curl_calls.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace kavrin {

namespace {

// Turns the enum's numbers back into words; a value outside the enum falls through the switch to
// "unknown".
class HttpsErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "https"; }
  std::string message(int value) const override {
    switch (static_cast<HttpsErrorKind>(value)) {
      case HttpsErrorKind::Transport:
        return "transport";
      case HttpsErrorKind::Redirect:
        return "redirect refused";
      case HttpsErrorKind::BodyTooLarge:
        return "body too large";
      case HttpsErrorKind::TimedOut:
        return "timed out";
      case HttpsErrorKind::Canceled:
        return "cancelled";
    }
    return "unknown";
  }
};

}  // namespace

const std::error_category& httpsErrorCategory() {
  // Error categories are compared by address, so each code must refer to this one object. A
  // function-local static is also built in a thread-safe way on first use.
  static const HttpsErrorCategory category;
  return category;
}

std::error_code make_error_code(HttpsErrorKind kind) { return {static_cast<int>(kind), httpsErrorCategory()}; }

HttpsErrorKind httpsErrorKind(const Error& error) {
  // Searches from the outermost error inwards and takes the first code of this category, so a
  // TimedOut wrapped in an error of another category is still found.
  for (const Error* at = &error; at != nullptr; at = at->cause()) {
    if (at->code().category() == httpsErrorCategory()) return static_cast<HttpsErrorKind>(at->code().value());
  }
  return HttpsErrorKind::Transport;
}

namespace {

using Clock = std::chrono::steady_clock;

// Only reached once curlCalls() answered the library.
const CurlCalls& curlLib() { return *curlCalls(); }

struct EasyDeleter {
  void operator()(CURL* h) const { curlLib().easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curlLib().slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Answers null both for an empty list and for a failed append, so the caller has to look at
// `lines` to tell the two apart.
Slist makeSlist(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    curl_slist* next = curlLib().slist_append(list, line.c_str());
    if (next == nullptr) {
      // A failed append leaves the earlier list untouched and still owned here, so it must be
      // freed before giving up.
      curlLib().slist_free_all(list);
      return nullptr;
    }
    list = next;
  }
  return Slist(list);
}

// The multi handle and the lock that lets a canceller on another thread
// wake it without racing its clean-up.
struct MultiWaker {
  std::mutex mu;
  CURLM* multi = nullptr;

  void wake() {
    // The lock is held through the wake-up call itself; released earlier, the handle could be
    // cleaned up between the null test and its use.
    std::lock_guard lock(mu);
    if (multi != nullptr) curlLib().multi_wakeup(multi);
  }
};

// Owns the multi handle, while the waker around it is shared. A cancel callback may keep the waker
// longer than this scope lives and then finds a null handle.
class MultiScope {
 public:
  MultiScope() : waker_(std::make_shared<MultiWaker>()) { waker_->multi = curlLib().multi_init(); }
  ~MultiScope() {
    CURLM* multi = nullptr;
    {
      // Taking the pointer out under the lock waits for a wake in progress and turns later ones
      // into no-ops; after that the clean-up can run without the lock.
      std::lock_guard lock(waker_->mu);
      multi = waker_->multi;
      waker_->multi = nullptr;
    }
    if (multi != nullptr) curlLib().multi_cleanup(multi);
  }
  MultiScope(const MultiScope&) = delete;
  MultiScope& operator=(const MultiScope&) = delete;

  // Reads without the lock: the pointer changes only in the constructor and destructor, which run
  // on the owner's side. May be null when multi_init failed.
  CURLM* get() const { return waker_->multi; }
  std::shared_ptr<MultiWaker> waker() const { return waker_; }

 private:
  std::shared_ptr<MultiWaker> waker_;
};

// What one hop's callbacks collect.
struct HopState {
  // The handle, the cap and the two switches are set once for the request; the body, flags and
  // location below are reset before each hop.
  CURL* easy = nullptr;
  std::size_t cap = 0;
  bool cutAtCap = false;
  bool anyStatus = false;
  std::string body;
  // This flag and the next two record why onBody returned 0. Curl reports each case as the same
  // CURLE_WRITE_ERROR, so httpsGet needs them to tell a failure from a deliberate stop.
  bool tooLarge = false;
  bool cut = false;
  bool stoppedOnStatus = false;
  std::optional<std::string> location;
};

// Curl's write callback: returning fewer bytes than were handed over aborts the transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<HopState*>(user);
  long status = 0;
  curlLib().easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &status);
  if (!hop->anyStatus && (status < 200 || status > 299)) {
    // The caller reports the status; the body is not wanted.
    hop->stoppedOnStatus = true;
    return 0;
  }
  std::size_t len = size * count;
  // With a cap of 10, 8 bytes held and 5 arriving, 13 > 10: cutting appends the 2 that still fit,
  // otherwise the hop is marked too large. A body of exactly the cap passes. The body never grows
  // beyond the cap, so the subtraction cannot wrap.
  if (hop->body.size() + len > hop->cap) {
    if (hop->cutAtCap) {
      hop->body.append(data, hop->cap - hop->body.size());
      hop->cut = true;
    } else {
      hop->tooLarge = true;
    }
    return 0;
  }
  hop->body.append(data, len);
  return len;
}

// Curl calls this once per header line, and the data is not null-terminated, hence the view with
// an explicit length. It returns the full length on each path, so a header it cannot use does not
// end the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<HopState*>(user);
  std::size_t len = size * count;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new response (an interim one, or the next hop) starts.
    hop->location.reset();
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  std::string_view name = line.substr(0, colon);
  // The length test comes first because std::equal reads as many characters of "location" as the
  // name has. When the header repeats within a response, the last one wins.
  if (name.size() == 8 && std::equal(name.begin(), name.end(), "location",
                                     [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; })) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // The line arrives with its CRLF, which would make parseWebURL refuse the address as holding
    // control characters.
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t')) {
      value.remove_suffix(1);
    }
    hop->location = std::string(value);
  }
  return len;
}

// Other 3xx codes, such as 300 and 304, are handed to the caller as ordinary answers.
bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Builds the error for a token that is done: a passed deadline counts as a timeout, another reason
// as a cancellation.
Error endedTokenError(const CancelToken& token, std::string_view verb, std::string_view url) {
  std::string message = fmt::format("{} \"{}\": {}", verb, url, token.errorText());
  if (token.reason() == CancelReason::DeadlineExceeded) return Error(std::move(message), HttpsErrorKind::TimedOut);
  return Error(std::move(message), HttpsErrorKind::Canceled);
}

// Names under ".invalid" are reserved never to resolve; asking a name
// server for one would only leak the request. A connect-to entry for the
// host (tests) still reaches it.
bool unresolvableHost(const WebURL& url, const std::vector<std::string>& connectTo) {
  std::string host = url.hostname();
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (!host.empty() && host.back() == '.') host.pop_back();
  // The dot in the suffix matters: "Foo.INVALID." becomes "foo.invalid" and matches, while
  // "notinvalid" does not.
  if (host != "invalid" && !host.ends_with(".invalid")) return false;
  for (const auto& entry : connectTo) {
    std::string_view name(entry);
    // The entry's host is the text before its first ':'. An empty one applies to any host in
    // curl's syntax, so it lifts the refusal as well.
    name = name.substr(0, name.find(':'));
    // Equal sizes are required before the comparison, which would otherwise run past the end of a
    // shorter host.
    if (name.empty() || name.size() == host.size()) {
      bool same = std::equal(name.begin(), name.end(), host.begin(),
                             [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
      if (name.empty() || same) return false;
    }
  }
  return true;
}

}  // namespace

// Blocks until the answer, a failure, the time limit or a cancel. Each early return relies on the
// local owners to release the curl handles and lists.
std::expected<HttpsResponse, Error> httpsGet(const HttpsGetRequest& request) {
  std::string unloaded;
  // Must come before any curlLib() call, since that dereferences the pointer tested here.
  if (curlCalls(&unloaded) == nullptr) {
    return std::unexpected(
        Error(fmt::format("cannot set up the HTTPS client: {}", unloaded), HttpsErrorKind::Transport));
  }
  // Fixed once for the whole chain: with a limit of 20 s, a first hop that takes 15 s leaves 5 s
  // for the rest.
  const Clock::time_point deadline = Clock::now() + request.timeout;
  const CancelToken& token = request.cancel;
  // The first hop posts; a redirect may turn the exchange into a GET.
  bool posting = request.postBody.has_value();
  std::string_view verb = posting ? "Post" : "Get";
  if (token.done()) return std::unexpected(endedTokenError(token, verb, request.url));

  auto current = parseWebURL(request.url);
  if (!current) {
    return std::unexpected(Error(fmt::format("parse \"{}\": invalid URL", request.url), HttpsErrorKind::Transport));
  }

  // Locals are destroyed in reverse order, so the multi handle goes before the easy handle, and
  // the cancel registration below goes before both.
  EasyHandle easy(curlLib().easy_init());
  MultiScope multi;
  std::vector<std::string> headerLines = request.headers;
  // No "100-continue" round trip before a large body: the answer comes
  // after the whole request in any case.
  if (request.postBody) headerLines.emplace_back("Expect:");
  Slist headers = makeSlist(headerLines);
  Slist connectTo = makeSlist(request.seams.connectTo);
  // A null list is an error only when there were lines to put into it.
  if (!easy || multi.get() == nullptr || (!headerLines.empty() && !headers) ||
      (!request.seams.connectTo.empty() && !connectTo)) {
    return std::unexpected(Error("cannot set up the HTTPS client", HttpsErrorKind::Transport));
  }
  std::shared_ptr<MultiWaker> waker = multi.waker();
  // The lambda holds its own share of the waker, so a callback that runs late still has a valid
  // lock to take.
  CancelRegistration wakeOnCancel = token.onCancel([waker] { waker->wake(); });

  HopState hop;
  hop.easy = easy.get();
  hop.cap = request.maxBodyBytes;
  hop.cutAtCap = request.cutLongBody;
  hop.anyStatus = request.readAnyStatusBody;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  CURL* h = easy.get();
  // Keeps curl from using signals for its timeouts, which is unsuitable in a program with several
  // threads.
  curlLib().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const char* protocols = request.allowPlainHttp ? "http,https" : "https";
  curlLib().easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curlLib().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  // Redirects are left to the loop below, so that checkRedirect sees each target before a
  // connection to it is made.
  curlLib().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curlLib().easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curlLib().easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curlLib().easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  curlLib().easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curlLib().easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curlLib().easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  if (connectTo) {
    curlLib().easy_setopt(h, CURLOPT_CONNECT_TO, connectTo.get());
    // A proxy from the environment must not take the redirected connection.
    curlLib().easy_setopt(h, CURLOPT_NOPROXY, "*");
  }
  if (!request.seams.caFile.empty()) curlLib().easy_setopt(h, CURLOPT_CAINFO, request.seams.caFile.c_str());

  int requestsMade = 0;
  for (;;) {
    ++requestsMade;
    const std::string url = current->toString();
    verb = posting ? "Post" : "Get";
    if (unresolvableHost(*current, request.seams.connectTo)) {
      return std::unexpected(Error(fmt::format("{} \"{}\": lookup {}: no such host", verb, url, current->hostname()),
                                   HttpsErrorKind::Transport));
    }
    if (posting) {
      // Curl keeps this pointer without copying the data, so the request's body must stay in place
      // until the transfer ends. The explicit size lets the body contain zero bytes.
      curlLib().easy_setopt(h, CURLOPT_POSTFIELDS, request.postBody->data());
      curlLib().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postBody->size()));
    } else {
      // Switches the reused handle back from POST when an earlier hop had posted.
      curlLib().easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    hop.body.clear();
    hop.tooLarge = false;
    hop.cut = false;
    hop.stoppedOnStatus = false;
    hop.location.reset();
    errorBuffer[0] = '\0';

    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Less than a millisecond rounds down to 0, and curl reads a timeout of 0 as no limit at all,
    // so that case has to end here.
    if (remaining.count() <= 0) {
      return std::unexpected(Error(fmt::format("{} \"{}\": request timed out", verb, url), HttpsErrorKind::TimedOut));
    }
    curlLib().easy_setopt(h, CURLOPT_URL, url.c_str());
    curlLib().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));

    if (curlLib().multi_add_handle(multi.get(), h) != CURLM_OK) {
      return std::unexpected(Error("cannot start the HTTPS request", HttpsErrorKind::Transport));
    }
    CURLcode result = CURLE_OK;
    bool finished = false;
    bool multiFailed = false;
    for (;;) {
      int running = 0;
      if (curlLib().multi_perform(multi.get(), &running) != CURLM_OK) {
        multiFailed = true;
        break;
      }
      int pending = 0;
      while (CURLMsg* msg = curlLib().multi_info_read(multi.get(), &pending)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
          // The message's memory belongs to the multi handle and is gone once the easy handle is
          // removed, so the result is copied now.
          result = msg->data.result;
          finished = true;
        }
      }
      // A transfer that stopped running without a DONE message leaves `finished` false and is
      // reported as failed below.
      if (finished || running == 0) break;
      if (token.done() || Clock::now() >= deadline) break;
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // At least 1 ms, so that a remainder below a millisecond does not turn the loop into a busy
      // spin; at most 1 s, after which the token and the clock are looked at again.
      int waitMs = static_cast<int>(std::clamp<long long>(wait.count(), 1, 1000));
      curlLib().multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
    }
    // Detached on each way out of the inner loop, because the next hop changes the handle's
    // options and adds it again.
    curlLib().multi_remove_handle(multi.get(), h);

    // The token is tested before the transfer's result, so a cancel is reported as such even if
    // the transfer ended or failed at the same moment.
    if (token.done()) return std::unexpected(endedTokenError(token, verb, url));
    if (multiFailed) {
      return std::unexpected(Error(fmt::format("{} \"{}\": transfer failed", verb, url), HttpsErrorKind::Transport));
    }
    if ((!finished && Clock::now() >= deadline) || result == CURLE_OPERATION_TIMEDOUT) {
      return std::unexpected(Error(fmt::format("{} \"{}\": request timed out", verb, url), HttpsErrorKind::TimedOut));
    }
    if (!finished) {
      return std::unexpected(Error(fmt::format("{} \"{}\": transfer failed", verb, url), HttpsErrorKind::Transport));
    }
    if (result == CURLE_WRITE_ERROR && hop.tooLarge) {
      return std::unexpected(Error(fmt::format("{} \"{}\": body exceeds {} bytes", verb, url, request.maxBodyBytes),
                                   HttpsErrorKind::BodyTooLarge));
    }
    // A write error that onBody caused on purpose, for an unwanted body or a cut one, counts as
    // success; the too-large case has already returned above.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && (hop.stoppedOnStatus || hop.cut))) {
      // Curl does not fill the error buffer for every failure, so the generic text for the code
      // stands in when it is empty.
      std::string detail = errorBuffer[0] != '\0' ? std::string(errorBuffer) : curlLib().easy_strerror(result);
      return std::unexpected(Error(fmt::format("{} \"{}\": {}", verb, url, detail), HttpsErrorKind::Transport));
    }

    long status = 0;
    curlLib().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (isFollowedRedirect(status) && hop.location) {
      auto ref = parseWebURL(*hop.location);
      if (!ref) {
        return std::unexpected(
            Error(fmt::format("{} response has an invalid Location header", status), HttpsErrorKind::Transport));
      }
      WebURL target = resolveWebURL(*current, *ref);
      if (request.checkRedirect) {
        if (auto refusal = request.checkRedirect(target, requestsMade)) {
          return std::unexpected(Error(*refusal, HttpsErrorKind::Redirect));
        }
      }
      current = std::move(target);
      // Only 307 and 308 ask for the same method and body again.
      if (status != 307 && status != 308) posting = false;
      continue;
    }

    HttpsResponse response;
    response.status = status;
    response.url = url;
    char* contentType = nullptr;
    // The string belongs to the easy handle and is null when the answer had no such header, so it
    // is tested and then copied.
    if (curlLib().easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType != nullptr) {
      response.contentType = contentType;
    }
    if (request.readAnyStatusBody || (status >= 200 && status <= 299)) response.body = std::move(hop.body);
    return response;
  }
}

}  // namespace kavrin
