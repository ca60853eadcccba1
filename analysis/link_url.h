#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrin {

// The parts of a link that the analysis looks at. Parsing follows the
// generic URI syntax the way common URL libraries do: a scheme is optional,
// an authority starts with "//", a user-information part before "@" is
// noted (and refused by the callers that care), the port must be digits.
struct LinkURL {
  std::string scheme;       // lower-cased; empty when the text has none
  bool hasUserInfo = false;  // an "@" in the authority, even with an empty name
  std::string host;         // without port and IPv6 brackets, as written
  std::string port;         // digits, or empty
  std::string path;         // percent-decoded
  std::string rawQuery;     // after "?", not decoded
};

// Parses a link; nullopt for text that is not a URL (control characters,
// a bad port, a character that cannot stand in a host, a broken escape).
// The caller trims first.
std::optional<LinkURL> parseLinkURL(std::string_view text);

// The first value of `key` in a raw query ("a=1&v=x"), decoded ("+" is a
// blank); nullopt when the key is absent.
std::optional<std::string> firstQueryValue(std::string_view rawQuery, std::string_view key);

}  // namespace kavrin
