#pragma once

// Absolute and relative web addresses as the broadcaster requests need them:
// parsing with the checks the allowlists rely on (user information, explicit
// port, the escaped path as written), resolving a reference against a base
// (RFC 3986 section 5.2) and the address's text form.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

struct WebURL {
  std::string scheme;        // lower-cased; empty for a relative reference
  std::string opaque;        // "mailto:x" keeps "x" here; empty otherwise
  bool hasAuthority = false; // "//" was written
  bool hasUserInfo = false;  // an "@" in the authority
  std::string userInfo;      // as written (escaped)
  std::string host;          // host with ":port" as written, IPv6 brackets kept
  std::string rawPath;       // the path as written (escapes kept)
  std::string path;          // the path decoded
  bool hasQuery = false;     // a "?" was written, even with an empty query
  std::string rawQuery;      // after "?", not decoded
  bool hasFragment = false;
  std::string rawFragment;   // after "#", not decoded

  // The host without port and brackets, as written.
  std::string hostname() const;
  // The digits after the host's last ":"; empty when none are written
  // (so "host:" has no explicit port).
  std::string port() const;
  // The path in escaped form: as written, with characters that may not
  // stand in a path (blanks, control and non-ASCII bytes) escaped.
  std::string escapedPath() const;
  // The text form: scheme, "//", user information, host, escaped path,
  // query and fragment as far as present.
  std::string toString() const;
};

// Parses a URL or a relative reference. nullopt for text with control
// characters, a broken escape, a host with characters a host may not hold,
// a port that is not digits, a missing scheme before ":", or a relative
// reference whose first segment holds a ":".
std::optional<WebURL> parseWebURL(std::string_view text);

// The reference resolved against the base (RFC 3986): dot segments removed,
// the base's query kept only for an empty reference path.
WebURL resolveWebURL(const WebURL& base, const WebURL& ref);

// Percent-decoding of a path or query piece; nullopt for a broken escape.
std::optional<std::string> percentDecodeURLPart(std::string_view text, bool plusIsBlank);

// The first decodable value of `key` in a raw query ("a=1&b=2"); pairs
// holding ";" are skipped, "+" reads as a blank.
std::optional<std::string> firstQueryValue(std::string_view rawQuery, std::string_view key);

// The raw query with `key` set to `value` (every earlier value of the key
// replaced), encoded with the keys in sorted order.
std::string setURLQueryValue(std::string_view rawQuery, std::string_view key, std::string_view value);

// The path's segments after trimming every "/" at both ends; nullopt for an
// empty remainder or any empty (doubled slash), "." or ".." segment.
std::optional<std::vector<std::string>> splitCleanURLPath(std::string_view path);

}  // namespace kavrin
