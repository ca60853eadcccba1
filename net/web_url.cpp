/*
 * Splits an address into the parts of a WebURL, resolves one address against another, writes it
 * back as text, and offers small helpers for queries and paths. The path is held twice: rawPath as
 * written, which resolving and toString use, and path with its escapes decoded; setPath replaces
 * both together. parseWebURL cuts parts off in a fixed order (fragment, scheme, query, authority,
 * path), since each cut decides what the later ones may see. Query helpers share
 * forEachRawQueryPair, which splits before anything is decoded.
 */
#include "net/web_url.h"

#include <algorithm>
#include <map>
#include <vector>

namespace kavrin {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAsciiAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Characters that may stand in a host as written (letters, digits, the
// sub-delimiters, ":" and brackets); bytes above 0x7F pass for
// internationalised names.
bool hostCharAllowed(unsigned char c) {
  if (c >= 0x80 || isUnreserved(static_cast<char>(c))) return true;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"':
    // Lets an escape through this first test; parseHostInto decodes it afterwards and refuses a
    // malformed one.
    case '%':
      return true;
    default:
      return false;
  }
}

// Characters a path keeps unescaped in its text form.
bool pathCharKept(char c) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '[':
    case ']':
    case '/':
    // A raw path already holds its escapes, so "%20" must stay as it is and not become "%2520".
    case '%':
      return true;
    default:
      return false;
  }
}

// Takes an unsigned byte so that values from 0x80 up give a valid table index; 0x2F becomes "%2F".
void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// Form encoding: a blank becomes "+", so a real "+" has to be written as "%2B" to survive
// decoding.
std::string queryEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (isUnreserved(c)) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

// Accepts nothing at all, a lone ":" or ":" followed by digits.
bool validPortSuffix(std::string_view colonPort) {
  if (colonPort.empty()) return true;
  if (colonPort.front() != ':') return false;
  return std::all_of(colonPort.begin() + 1, colonPort.end(), isAsciiDigit);
}

// Checks the text as written and decodes it last. The stored host keeps its brackets and port,
// which hostname() and port() separate on demand.
bool parseHostInto(std::string_view text, WebURL& out) {
  for (unsigned char c : text) {
    if (!hostCharAllowed(c)) return false;
  }
  // Colons inside brackets belong to the IPv6 address, so only what follows "]" is tested as a
  // port.
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    if (!validPortSuffix(text.substr(close + 1))) return false;
  } else if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
    if (!validPortSuffix(text.substr(colon))) return false;
  }
  auto decoded = percentDecodeURLPart(text, false);
  if (!decoded) return false;
  out.host = std::move(*decoded);
  return true;
}

// Removes "." and ".." segments the way RFC 3986 section 5.2.4 asks.
std::string resolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  // An empty reference keeps the base path, a relative one replaces what follows the base's last
  // slash ("/a/b" with "c" gives "/a/c"), and an absolute one ignores the base.
  if (ref.empty()) {
    full = base;
  } else if (ref.front() != '/') {
    auto slash = base.rfind('/');
    full = std::string(slash == std::string_view::npos ? std::string_view() : base.substr(0, slash + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return {};

  // The result is built behind a slash of its own. The empty segment before a path's leading slash
  // then doubles it: "/a/b" grows as "/", "//a", "//a/b", and the extra slash is removed at the
  // end.
  std::string dst = "/";
  // True while no separator is due before the next segment.
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    auto slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      std::string rest = dst.substr(1);
      auto index = rest.rfind('/');
      dst = "/";
      // Nothing is left to remove, so ".." stays at the root: "/../a" gives "/a".
      if (index == std::string::npos) {
        first = true;
      } else {
        dst += rest.substr(0, index);
      }
    } else {
      if (!first) dst.push_back('/');
      dst += elem;
      first = false;
    }
  }
  // A final dot segment names a directory, so the slash stays: "/a/b/.." gives "/a/".
  if (elem == "." || elem == "..") dst.push_back('/');
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

void setPath(WebURL& url, std::string rawPath) {
  // Decoding must come before the move below empties rawPath. If an escape is malformed, the raw
  // text serves as the decoded path too.
  url.path = percentDecodeURLPart(rawPath, false).value_or(rawPath);
  url.rawPath = std::move(rawPath);
}

}  // namespace

// Fails as a whole on a malformed escape rather than passing it through. Blanks are read from "+"
// only on request, since that rule belongs to queries and not to paths or hosts.
std::optional<std::string> percentDecodeURLPart(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both hex digits must exist: "%4" is refused, while "%4A" gives 4 * 16 + 10 = 74, the
      // letter "J".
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

std::string WebURL::hostname() const {
  std::string_view h = host;
  // For "[::1]:8080" the bracket closes at index 4, so three characters from index 1 give "::1".
  if (!h.empty() && h.front() == '[') {
    auto close = h.find(']');
    return std::string(h.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  auto colon = h.rfind(':');
  // A last colon not followed purely by digits is no port separator, and the host then stays
  // whole.
  if (colon != std::string_view::npos && validPortSuffix(h.substr(colon))) h = h.substr(0, colon);
  return std::string(h);
}

// Returns the digits without the colon; a missing port and a bare ":" both give an empty string.
std::string WebURL::port() const {
  std::string_view h = host;
  if (!h.empty() && h.front() == '[') {
    auto close = h.find(']');
    if (close == std::string_view::npos) return {};
    h = h.substr(close + 1);
    return h.size() > 1 ? std::string(h.substr(1)) : std::string();
  }
  auto colon = h.rfind(':');
  if (colon == std::string_view::npos || !validPortSuffix(h.substr(colon))) return {};
  return std::string(h.substr(colon + 1));
}

// Works from rawPath because the decoded path can no longer tell an escaped "%2F" from a real
// separator.
std::string WebURL::escapedPath() const {
  std::string out;
  out.reserve(rawPath.size());
  for (char c : rawPath) {
    if (pathCharKept(c)) {
      out.push_back(c);
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string WebURL::toString() const {
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out.push_back(':');
  }
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (hasAuthority || !host.empty() || hasUserInfo) {
      out += "//";
      if (hasUserInfo) {
        out += userInfo;
        out.push_back('@');
      }
      for (char c : host) {
        // The stored host is already decoded, so a "%" in it is a literal one and must be written
        // as "%25".
        if (hostCharAllowed(static_cast<unsigned char>(c)) && c != '%') {
          out.push_back(c);
        } else {
          appendEscaped(out, static_cast<unsigned char>(c));
        }
      }
    }
    std::string p = escapedPath();
    // Without this slash a relative path would run into the host name.
    if (!p.empty() && p.front() != '/' && !host.empty()) out.push_back('/');
    if (out.empty()) {
      // A first segment with ":" would read as a scheme.
      auto seg = std::string_view(p).substr(0, p.find('/'));
      if (seg.find(':') != std::string_view::npos) out += "./";
    }
    out += p;
  }
  // An empty query still writes its "?", whereas an empty fragment below loses its "#".
  if (hasQuery || !rawQuery.empty()) {
    out.push_back('?');
    out += rawQuery;
  }
  if (hasFragment && !rawFragment.empty()) {
    out.push_back('#');
    out += rawFragment;
  }
  return out;
}

// Gives no value for text it cannot split. The decoded forms of the host and path are stored,
// while user info, query and fragment stay as written.
std::optional<WebURL> parseWebURL(std::string_view text) {
  // Refuses control characters, tabs and line breaks among them, before any part is cut.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  WebURL out;
  std::string_view rest = text;
  // Cut first, because a fragment may itself contain "?", "/" or ":".
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (!percentDecodeURLPart(fragment, false)) return std::nullopt;
    out.hasFragment = true;
    out.rawFragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }

  // Looks for a scheme: a letter, then letters, digits, "+", "-" or ".", up to a ":". Any other
  // character ends the search with no scheme, which makes the text a relative reference.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (isAsciiAlpha(c)) continue;
    if (isAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;
      std::string scheme(rest.substr(0, i));
      for (char& s : scheme) {
        if (s >= 'A' && s <= 'Z') s = static_cast<char>(s - 'A' + 'a');
      }
      out.scheme = std::move(scheme);
      rest = rest.substr(i + 1);
    }
    break;
  }

  if (auto q = rest.find('?'); q != std::string_view::npos) {
    out.hasQuery = true;
    out.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (!rest.starts_with('/')) {
    if (!out.scheme.empty()) {
      // With a scheme but no slash after it, as in "mailto:x", the rest is kept in one piece and
      // has no host or path.
      out.opaque = std::string(rest);
      return out;
    }
    // A colon in the first segment of a relative reference would read as a scheme, so "1a:b" is
    // refused while "x/1a:b" is accepted.
    auto segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) return std::nullopt;
  }

  // "//host/p" names a host even without a scheme, but "///p" without one is taken as a plain
  // path.
  if (rest.starts_with("//") && (!out.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    auto slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    out.hasAuthority = true;
    std::string_view hostText = authority;
    // The last "@" is the divider, so earlier ones stay in the user info.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      out.hasUserInfo = true;
      out.userInfo = std::string(authority.substr(0, at));
      if (!percentDecodeURLPart(out.userInfo, false)) return std::nullopt;
      hostText = authority.substr(at + 1);
    }
    if (!parseHostInto(hostText, out)) return std::nullopt;
  }

  auto decoded = percentDecodeURLPart(rest, false);
  if (!decoded) return std::nullopt;
  out.path = std::move(*decoded);
  out.rawPath = std::string(rest);
  return out;
}

// Starts from a copy of the reference and fills in from the base what the reference leaves out.
WebURL resolveWebURL(const WebURL& base, const WebURL& ref) {
  WebURL url = ref;
  if (ref.scheme.empty()) url.scheme = base.scheme;
  // A reference with its own scheme or authority takes no path or query from the base; its dot
  // segments are still removed.
  if (!ref.scheme.empty() || ref.hasAuthority || ref.hasUserInfo) {
    setPath(url, resolvePath(ref.rawPath, ""));
    return url;
  }
  if (!ref.opaque.empty()) {
    url.hasUserInfo = false;
    url.userInfo.clear();
    url.host.clear();
    url.hasAuthority = false;
    url.rawPath.clear();
    url.path.clear();
    return url;
  }
  // An empty or fragment-only reference points into the same document, so the base's query stays:
  // "/a?x=1" with "#top" gives "/a?x=1#top". A reference with a path or a query drops the base's.
  if (ref.rawPath.empty() && !ref.hasQuery) {
    url.hasQuery = base.hasQuery;
    url.rawQuery = base.rawQuery;
    if (!ref.hasFragment) {
      url.hasFragment = base.hasFragment;
      url.rawFragment = base.rawFragment;
    }
  }
  url.hasAuthority = base.hasAuthority;
  url.host = base.host;
  url.hasUserInfo = base.hasUserInfo;
  url.userInfo = base.userInfo;
  // "/a/b" with "../c" gives "/c".
  setPath(url, resolvePath(base.rawPath, ref.rawPath));
  return url;
}

namespace {

// Calls fn(name, value) with the raw, still encoded halves of every pair of
// a raw query ("a=1&b"), in order; empty pairs and pairs holding ";" are
// skipped. fn answers true to stop.
template <typename Fn>
void forEachRawQueryPair(std::string_view rawQuery, Fn&& fn) {
  while (!rawQuery.empty()) {
    const auto amp = rawQuery.find('&');
    const std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const auto eq = pair.find('=');
    // Splits at the first "=", so "a=b=c" has the value "b=c"; a pair without one passes its whole
    // text as the name and an empty value.
    if (fn(pair.substr(0, eq), eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1))) return;
  }
}

}  // namespace

// Rebuilds the query from decoded pairs, sorted by name, with repeated names in their original
// order. Setting "a" to "9" in "b=2&a=1&a=3" gives "a=9&b=2". Pairs that do not decode are
// dropped.
std::string setURLQueryValue(std::string_view rawQuery, std::string_view key, std::string_view value) {
  std::map<std::string, std::vector<std::string>> values;
  forEachRawQueryPair(rawQuery, [&](std::string_view rawName, std::string_view rawValue) {
    auto name = percentDecodeURLPart(rawName, true);
    auto val = percentDecodeURLPart(rawValue, true);
    if (name && val) values[*name].push_back(std::move(*val));
    return false;
  });
  // Done after the pairs are collected, so it replaces every earlier value of the key or adds the
  // key when it was absent.
  values[std::string(key)] = {std::string(value)};
  std::string out;
  for (const auto& [name, list] : values) {
    for (const auto& v : list) {
      if (!out.empty()) out.push_back('&');
      out += queryEscape(name);
      out.push_back('=');
      out += queryEscape(v);
    }
  }
  return out;
}

std::optional<std::vector<std::string>> splitCleanURLPath(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  std::vector<std::string> segments;
  for (;;) {
    auto slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    // Refuses the whole path instead of normalising it: "/a/b/" gives "a" and "b", but "a//b" and
    // "a/../b" give no value.
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    segments.emplace_back(segment);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// A key present without a value gives an empty string, an absent key no value.
std::optional<std::string> firstQueryValue(std::string_view rawQuery, std::string_view key) {
  std::optional<std::string> found;
  forEachRawQueryPair(rawQuery, [&](std::string_view rawName, std::string_view rawValue) {
    auto name = percentDecodeURLPart(rawName, true);
    if (!name || *name != key) return false;
    found = percentDecodeURLPart(rawValue, true);
    // A value that does not decode leaves `found` empty, so the search goes on to the next pair of
    // that name.
    return found.has_value();
  });
  return found;
}

}  // namespace kavrin
