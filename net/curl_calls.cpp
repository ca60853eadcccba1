/*
 * Loads libcurl at run time and hands out its functions as a table of pointers. The first
 * curlCalls() runs loadCurl(), which opens the library, fills the table through bindCurlCall() and
 * then runs libcurl's global initialisation. The result, good or bad, stays in one static object
 * that later calls share.
 */
#include "net/curl_calls.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace kavrin {

namespace {

// While ok is false the table may be partly filled, so it must not be handed out.
struct CurlLibrary {
  CurlCalls calls;
  bool ok = false;
  std::string why;
};

// F is deduced from the slot, so the looked-up address takes that slot's signature. Nothing checks
// it against the name; a mismatched pair would still compile.
template <typename F>
bool bindCurlCall(void* library, const char* name, F& slot, std::string& why) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) {
    why = fmt::format("libcurl lacks {}", name);
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

CurlLibrary loadCurl() {
  CurlLibrary out;
  // Never unloaded: handles of it may live until the program ends.
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror() may return null, which must not reach the formatter as a string.
    const char* error = ::dlerror();
    out.why = fmt::format("cannot load libcurl: {}", error != nullptr ? error : "unknown error");
    return out;
  }
  CurlCalls& c = out.calls;
  CURLcode (*globalInit)(long) = nullptr;
  // The chain stops at the first missing name, so why names exactly that one.
  out.ok = bindCurlCall(library, "curl_global_init", globalInit, out.why) &&
           bindCurlCall(library, "curl_easy_init", c.easy_init, out.why) &&
           bindCurlCall(library, "curl_easy_cleanup", c.easy_cleanup, out.why) &&
           bindCurlCall(library, "curl_easy_setopt", c.easy_setopt, out.why) &&
           bindCurlCall(library, "curl_easy_getinfo", c.easy_getinfo, out.why) &&
           bindCurlCall(library, "curl_easy_strerror", c.easy_strerror, out.why) &&
           bindCurlCall(library, "curl_slist_append", c.slist_append, out.why) &&
           bindCurlCall(library, "curl_slist_free_all", c.slist_free_all, out.why) &&
           bindCurlCall(library, "curl_multi_init", c.multi_init, out.why) &&
           bindCurlCall(library, "curl_multi_cleanup", c.multi_cleanup, out.why) &&
           bindCurlCall(library, "curl_multi_add_handle", c.multi_add_handle, out.why) &&
           bindCurlCall(library, "curl_multi_remove_handle", c.multi_remove_handle, out.why) &&
           bindCurlCall(library, "curl_multi_perform", c.multi_perform, out.why) &&
           bindCurlCall(library, "curl_multi_info_read", c.multi_info_read, out.why) &&
           bindCurlCall(library, "curl_multi_poll", c.multi_poll, out.why) &&
           bindCurlCall(library, "curl_multi_wakeup", c.multi_wakeup, out.why);
  // ok is tested first because globalInit is still null when its lookup failed.
  if (out.ok && globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    out.ok = false;
    out.why = "libcurl could not be initialised";
  }
  return out;
}

}  // namespace

const CurlCalls* curlCalls(std::string* why) {
  // Concurrent first callers wait for this initialisation. A failure is kept too: later calls
  // report the same reason without another attempt.
  static const CurlLibrary loaded = loadCurl();
  if (!loaded.ok && why != nullptr) *why = loaded.why;
  return loaded.ok ? &loaded.calls : nullptr;
}

}  // namespace kavrin
