#include "update/appcast.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <string>

#include "update/update_server.h"
#include "update/version_code.h"

namespace kavrin {

namespace {

constexpr std::size_t kAppcastReadBytes = 2'097'152;
// The document reaches the parser in slices so a qualifying element near
// the start ends the scan early.
constexpr std::size_t kParseSlice = 64 * 1024;

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

struct Scan {
  XML_Parser parser = nullptr;
  int target = 0;
  bool offered = false;
  // Inside a "version" element: its depth below the element (0 = directly
  // inside) and the character data gathered there.
  bool inVersion = false;
  int nested = 0;
  std::string text;
};

std::string_view localName(const XML_Char* name) {
  std::string_view n(name);
  auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

void onStart(void* user, const XML_Char* name, const XML_Char** /*attributes*/) {
  auto* scan = static_cast<Scan*>(user);
  if (scan->inVersion) {
    // A nested element's text is not the version's own.
    ++scan->nested;
    return;
  }
  if (localName(name) == "version") {
    scan->inVersion = true;
    scan->nested = 0;
    scan->text.clear();
  }
}

void onEnd(void* user, const XML_Char* /*name*/) {
  auto* scan = static_cast<Scan*>(user);
  if (!scan->inVersion) return;
  if (scan->nested > 0) {
    --scan->nested;
    return;
  }
  scan->inVersion = false;
  if (sparkleVersionCode(scan->text) >= scan->target) {
    scan->offered = true;
    XML_StopParser(scan->parser, XML_FALSE);
  }
}

void onText(void* user, const XML_Char* data, int length) {
  auto* scan = static_cast<Scan*>(user);
  if (scan->inVersion && scan->nested == 0 && length > 0) scan->text.append(data, static_cast<std::size_t>(length));
}

}  // namespace

bool appcastOffersVersion(std::string_view document, int targetCode) {
  if (targetCode <= 0) return false;
  // Without namespace processing: a prefix is part of the name, and an
  // undeclared one is no error.
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) return false;
  Scan scan;
  scan.parser = parser.get();
  scan.target = targetCode;
  XML_SetUserData(parser.get(), &scan);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  // No external entities or DTDs are ever fetched (expat's default); a
  // document that declares entities is read with expat's expansion limits.
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min(kParseSlice, document.size() - pos);
    const bool last = pos + n == document.size();
    const XML_Status status =
        XML_Parse(parser.get(), document.data() + pos, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    if (scan.offered) return true;
    // A malformed token, or the end of the document: the scan is over.
    if (status != XML_STATUS_OK || last) return false;
    pos += n;
  } while (true);
}

bool sparkleAppcastOffersVersion(const HttpsConnectSeams& seams, std::string_view version) {
  const int target = versionCodeFromString(version);
  if (target <= 0) return false;
  HttpsGetRequest request = updateHTTPRequest(
      seams, updateAppcastURL(), std::chrono::seconds(12),
      {"Accept: application/rss+xml, application/xml, text/xml", "User-Agent: KAVRIN-Sparkle-Bridge"});
  request.maxBodyBytes = kAppcastReadBytes;
  request.cutLongBody = true;
  auto response = httpsGet(request);
  if (!response || response->status != 200) return false;
  return appcastOffersVersion(response->body, target);
}

}  // namespace kavrin
