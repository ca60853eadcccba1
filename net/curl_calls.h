#pragma once

// libcurl's calls as the HTTPS transport uses them, from the library loaded
// at the first request rather than at the program's start: the library and
// the TLS, Kerberos, LDAP and SSH libraries it brings cost every start of
// the window and the harness several tens of milliseconds, and most runs
// (a library listing, a queue step) never open a connection.

#include <curl/curl.h>

#include <string>

namespace kavrin {

struct CurlCalls {
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  CURLM* (*multi_init)() = nullptr;
  CURLMcode (*multi_cleanup)(CURLM*) = nullptr;
  CURLMcode (*multi_add_handle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multi_perform)(CURLM*, int*) = nullptr;
  CURLMsg* (*multi_info_read)(CURLM*, int*) = nullptr;
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*) = nullptr;
  CURLMcode (*multi_wakeup)(CURLM*) = nullptr;
};

// The calls, loaded and globally initialised once (thread-safe); null when
// the library or one of its calls could not be had, and `why` then says
// what failed.
const CurlCalls* curlCalls(std::string* why = nullptr);

}  // namespace kavrin
