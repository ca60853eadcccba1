#pragma once

// The one rule for credentials in a text from outside: request and
// response headers that carry a secret (Authorization, Proxy-Authorization,
// Cookie, Set-Cookie, any header whose name ends in "key" or "token"),
// "name=value" and "name: value" pairs whose name ends in password,
// passwd, pass, secret, token or key ("api_key=", "sessiontoken:",
// "\"access_token\": \"…\""), and a bearer value ("Bearer eyJ…"). Both the
// texts that leave the machine (which lose the values) and the self-test's
// technical details (which lose the line) go by it.

#include <cstddef>
#include <string_view>
#include <vector>

namespace kavrin {

struct CredentialSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The secret values in one line, in order and apart: a header that carries
// a secret by its nature (Authorization, Cookie and the like) to the end
// of the line, any other named value to its closing quote when it is
// quoted, else to the next blank.
std::vector<CredentialSpan> findCredentialValues(std::string_view line);

// Whether a line names a credential: one of those names before ":" or "="
// (with or without a value after it), or a bearer value.
bool namesCredential(std::string_view line);

}  // namespace kavrin
