/*
 * Splits a link into its parts by cutting pieces off a shrinking view, and looks up single values
 * in a raw query. parseLinkURL removes the fragment first, then scheme, query and authority, and
 * decodes what is left as the path. That order matters: a "?" in the fragment or a "/" in the
 * query must not be read as a delimiter of an earlier part. Any failed step there gives nullopt,
 * so a caller gets no half-filled result.
 */
#include "analysis/link_url.h"

#include <cctype>

namespace kavrin {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes; nullopt for a broken escape. With `plusIsBlank`
// (query values) "+" becomes a blank.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two more characters: "%4" has size 2, so 0 + 2 >= 2 refuses it, while
      // "%41" passes and gives 4 * 16 + 1 = 65, "A".
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsBlank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// ASCII characters that may stand in a host name as written in a link.
bool hostCharAllowed(unsigned char c) {
  if (c >= 0x80) return true;  // internationalised names pass through
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=': case ':':
    case '[': case ']': case '<': case '>': case '"': case '%':
      return true;
    default:
      return false;
  }
}

// Takes the port with its colon, so that leftovers after an IPv6 bracket fail too: "[::1]x" hands
// in "x", which does not start with ":".
bool validPort(std::string_view colonPort) {
  // ":" alone is allowed (an empty port), otherwise ":" and digits.
  if (colonPort.empty()) return true;
  if (colonPort.front() != ':') return false;
  for (char c : colonPort.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool parseHost(std::string_view authorityHost, LinkURL& out) {
  // Runs on the text before decoding, which is why "%" is among the allowed characters: escapes
  // have to get through to percentDecode below.
  for (unsigned char c : authorityHost) {
    if (!hostCharAllowed(c)) return false;
  }
  std::string_view hostPart = authorityHost;
  std::string_view colonPort;
  if (!authorityHost.empty() && authorityHost.front() == '[') {
    // Colons inside the brackets belong to the address, so the port is sought only after "]":
    // "[::1]:80" gives host "::1" and port "80".
    auto close = authorityHost.find(']');
    if (close == std::string_view::npos) return false;
    colonPort = authorityHost.substr(close + 1);
    if (!validPort(colonPort)) return false;
    hostPart = authorityHost.substr(1, close - 1);
  } else {
    auto colon = authorityHost.rfind(':');
    if (colon != std::string_view::npos) {
      colonPort = authorityHost.substr(colon);
      if (!validPort(colonPort)) return false;
      hostPart = authorityHost.substr(0, colon);
    }
  }
  auto decoded = percentDecode(hostPart, false);
  if (!decoded) return false;
  out.host = std::move(*decoded);
  out.port = colonPort.empty() ? std::string() : std::string(colonPort.substr(1));
  return true;
}

}  // namespace

std::optional<LinkURL> parseLinkURL(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  LinkURL out;
  std::string_view rest = text;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    // The fragment is not kept, but a broken escape in it still refuses the whole link.
    if (!percentDecode(rest.substr(hash + 1), false)) return std::nullopt;
    rest = rest.substr(0, hash);
  }

  // Scheme: letters first, then letters, digits, "+", "-", "."; a colon ends it.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;  // missing scheme
      std::string scheme(rest.substr(0, i));
      for (char& s : scheme) s = static_cast<char>(std::tolower(static_cast<unsigned char>(s)));
      out.scheme = std::move(scheme);
      rest = rest.substr(i + 1);
    }
    break;
  }

  if (auto q = rest.find('?'); q != std::string_view::npos) {
    out.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (!rest.starts_with('/')) {
    if (!out.scheme.empty()) return out;  // opaque form such as "mailto:x"
    auto slash = rest.find('/');
    if (rest.substr(0, slash).find(':') != std::string_view::npos) return std::nullopt;
  }

  if (rest.starts_with("//") && (!out.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    auto slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    std::string_view hostText = authority;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      out.hasUserInfo = true;
      hostText = authority.substr(at + 1);
    }
    if (!parseHost(hostText, out)) return std::nullopt;
  }

  auto path = percentDecode(rest, false);
  if (!path) return std::nullopt;
  out.path = std::move(*path);
  return out;
}

std::optional<std::string> firstQueryValue(std::string_view rawQuery, std::string_view key) {
  while (!rawQuery.empty()) {
    auto amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    // Moves past the pair before any test, so that each "continue" still makes progress.
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    auto eq = pair.find('=');
    auto name = percentDecode(pair.substr(0, eq), true);
    if (!name || *name != key) continue;
    auto value = percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    // A broken value does not end the search: "v=%zz&v=2" gives "2" for "v". A bare "v" gives an
    // empty string, not nullopt.
    if (!value) continue;
    return value;
  }
  return std::nullopt;
}

}  // namespace kavrin
