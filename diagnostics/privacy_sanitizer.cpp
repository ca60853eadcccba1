#include "diagnostics/privacy_sanitizer.h"

#include "base/clean_path.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>

#include <re2/re2.h>
#include <utf8proc.h>

#include "base/user_dirs.h"
#include "diagnostics/privacy_tokens.h"
#include "text/credential_text.h"
#include "core/component_check.h"
#include "text/diagnostic_text.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// ---------------------------------------------------------------------------
// Runes. The text is valid UTF-8 (and NFC) by the time any shape looks at
// it; 0 stands for "before the start" and "after the end" of a line, where
// control characters are already gone.

struct Rune {
  char32_t cp = 0;
  std::size_t length = 0;
};

Rune runeAt(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return {};
  const DecodedRune r = decodeRuneAt(s, pos);
  return {r.valid ? r.cp : char32_t{0xFFFD}, r.length};
}

Rune runeBefore(std::string_view s, std::size_t pos) {
  if (pos == 0 || pos > s.size()) return {};
  std::size_t at = pos - 1;
  while (at > 0 && pos - at < 4 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  const DecodedRune r = decodeRuneAt(s, at);
  if (!r.valid || at + r.length != pos) return {0xFFFD, 1};
  return {r.cp, r.length};
}

bool isWordRune(char32_t cp) {
  if (cp == 0) return false;
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool isSpaceRune(char32_t cp) { return cp != 0 && isUnicodeSpace(cp); }

bool asciiStartsWithFold(std::string_view text, std::size_t pos, std::string_view prefix) {
  if (pos > text.size() || text.size() - pos < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[pos + i];
    char b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Each redaction first becomes one private-use character, so that no later
// shape finds anything inside what an earlier one took (a user called
// "path" would otherwise match inside "<path-redacted>"); the texts go in at
// the end. Input characters of that range become U+FFFD.

constexpr char32_t kMarkFirst = 0xE000;
constexpr char32_t kMarkLast = 0xE0FF;
enum Mark : char32_t { kUrl = kMarkFirst, kEmail, kIp, kPath, kUser, kHost, kCredential, kHardware };

constexpr std::array<char32_t, 8> kMarks = {kUrl, kEmail, kIp, kPath, kUser, kHost, kCredential, kHardware};

bool isMark(char32_t cp) { return cp >= kMarkFirst && cp <= kMarkLast; }

std::string_view markText(char32_t mark) {
  switch (mark) {
    case kUrl:
      return "<url-redacted>";
    case kEmail:
      return "<email-redacted>";
    case kIp:
      return "<ip-redacted>";
    case kPath:
      return "<path-redacted>";
    case kUser:
      return "<user-redacted>";
    case kHost:
      return "<host-redacted>";
    case kCredential:
      return "<credentials-redacted>";
    case kHardware:
      return "<mac-redacted>";
    default:
      return "\xEF\xBF\xBD";
  }
}

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// ---------------------------------------------------------------------------
// Scopes: a path that stands inside quotes or brackets ends where they
// close. Quote-like scopes open only after a non-word character and close
// only before one, so an apostrophe ("can't", "Tom's") neither opens nor
// closes one.

struct Scope {
  char32_t open;
  std::u32string_view closers;
  bool quote;
};

constexpr std::array<Scope, 17> kScopes = {{
    {U'(', U")", false},
    {U'[', U"]", false},
    {U'{', U"}", false},
    {U'<', U">", false},
    {U'"', U"\"", true},
    {U'\'', U"'", true},
    {U'`', U"`'", true},
    {U'\u2018', U"\u2019", true},
    {U'\u201A', U"\u2018\u2019", true},
    {U'\u201C', U"\u201D", true},
    {U'\u201E', U"\u201C\u201D", true},
    {U'\u00AB', U"\u00BB", true},
    {U'\u00BB', U"\u00AB", true},
    {U'\u2039', U"\u203A", true},
    {U'\u203A', U"\u2039", true},
    {U'\u300C', U"\u300D", true},
    {U'\u300E', U"\u300F", true},
}};

const Scope* scopeOpenedBy(char32_t cp) {
  for (const Scope& s : kScopes) {
    if (s.open == cp) return &s;
  }
  return nullptr;
}

bool isScopeChar(char32_t cp) {
  for (const Scope& s : kScopes) {
    if (s.open == cp || s.closers.find(cp) != std::u32string_view::npos) return true;
  }
  return false;
}

struct OpenScope {
  const Scope* scope;
  std::size_t at;  // where it opened
};

// Follows the scopes of a line as a scan passes each character.
void trackScope(std::vector<OpenScope>& stack, std::string_view line, std::size_t pos, char32_t cp) {
  if (!stack.empty()) {
    const Scope& top = *stack.back().scope;
    if (top.closers.find(cp) != std::u32string_view::npos &&
        (!top.quote || !isWordRune(runeAt(line, pos + runeAt(line, pos).length).cp))) {
      stack.pop_back();
      return;
    }
  }
  if (const Scope* s = scopeOpenedBy(cp); s != nullptr && (!s->quote || !isWordRune(runeBefore(line, pos).cp))) {
    stack.push_back({s, pos});
  }
}

// ---------------------------------------------------------------------------
// The system's reasons ("No such file or directory"): a path ends before
// ": " and one of them, so the reason stays readable.

const std::vector<std::string>& systemReasons() {
  static const std::vector<std::string>& reasons = *[] {
    auto* list = new std::vector<std::string>();
    for (int e = 1; e < 200; ++e) {
      std::string text = std::generic_category().message(e);
      if (text.empty() || text.starts_with("Unknown error")) continue;
      list->push_back(std::move(text));
    }
    return list;
  }();
  return reasons;
}

bool startsWithSystemReason(std::string_view line, std::size_t pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  for (const std::string& reason : systemReasons()) {
    if (asciiStartsWithFold(line, pos, reason) && !isWordRune(runeAt(line, pos + reason.size()).cp)) return true;
  }
  return false;
}

// What the end of a path depends on in one line, found in one pass: the
// colons that end a part of a message (": "), those before a system reason,
// where each bracket closes and where each closing quote stands.
struct LineFacts {
  std::vector<std::size_t> colons;
  std::vector<std::size_t> reasonColons;
  std::vector<std::pair<std::size_t, std::size_t>> brackets;  // (opened at, closed at), by opening
  std::vector<std::pair<char32_t, std::vector<std::size_t>>> quoteClosers;
};

LineFacts lineFacts(std::string_view line) {
  LineFacts f;
  std::array<std::vector<std::size_t>, kScopes.size()> open;  // brackets, each kind nesting on its own
  for (std::size_t pos = 0; pos < line.size();) {
    const Rune r = runeAt(line, pos);
    if (r.cp == ':' && (pos + 1 == line.size() || line[pos + 1] == ' ')) {
      f.colons.push_back(pos);
      if (startsWithSystemReason(line, pos + 1)) f.reasonColons.push_back(pos);
    }
    for (const Scope& s : kScopes) {
      if (s.closers.find(r.cp) == std::u32string_view::npos) continue;
      if (s.quote) {
        if (isWordRune(runeAt(line, pos + r.length).cp)) break;
        auto it =
            std::find_if(f.quoteClosers.begin(), f.quoteClosers.end(), [&](const auto& q) { return q.first == r.cp; });
        if (it == f.quoteClosers.end()) it = f.quoteClosers.insert(f.quoteClosers.end(), {r.cp, {}});
        it->second.push_back(pos);
        break;
      }
      auto& opened = open[static_cast<std::size_t>(&s - kScopes.data())];
      if (!opened.empty()) {
        f.brackets.emplace_back(opened.back(), pos);
        opened.pop_back();
      }
      break;
    }
    if (const Scope* s = scopeOpenedBy(r.cp); s != nullptr && !s->quote) {
      open[static_cast<std::size_t>(s - kScopes.data())].push_back(pos);
    }
    pos += r.length;
  }
  std::sort(f.brackets.begin(), f.brackets.end());
  return f;
}

std::size_t firstAtOrAfter(const std::vector<std::size_t>& sorted, std::size_t pos, std::size_t limit) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), pos);
  return it != sorted.end() && *it < limit ? *it : npos;
}

// Where a scope that holds a path starting at `start` closes: its matching
// bracket, or the first of its closing quotes after the start.
std::size_t closerOf(const LineFacts& f, const OpenScope& scope, std::size_t start) {
  if (!scope.scope->quote) {
    auto it = std::lower_bound(f.brackets.begin(), f.brackets.end(), std::pair{scope.at, std::size_t{0}});
    return it != f.brackets.end() && it->first == scope.at && it->second > start ? it->second : npos;
  }
  std::size_t best = npos;
  for (const auto& [cp, positions] : f.quoteClosers) {
    if (scope.scope->closers.find(cp) == std::u32string_view::npos) continue;
    best = std::min(best, firstAtOrAfter(positions, start, npos));
  }
  return best;
}

// Whether the text from `from` to `to` goes on with the path before it: its
// first separator is glued to a name ("Video: Teil 2/clip.mp4" is one
// folder's name and a file), not the start of a path of its own ("…:
// cannot change locale (/x)").
bool continuesThePath(std::string_view line, std::size_t from, std::size_t to) {
  for (std::size_t pos = from; pos < to;) {
    const Rune r = runeAt(line, pos);
    if (r.cp == '/' || r.cp == '\\') {
      const char32_t before = runeBefore(line, pos).cp;
      return isWordRune(before) || before == '.' || before == '-';
    }
    pos += r.length;
  }
  return false;
}

// The end of a path that starts at `start`. Inside quotes or brackets
// opened before it: where they close. Otherwise, and when they never close:
// the end of the line, except that the message goes on after it at a ": "
// whose next part does not go on with the path ("/a/b c/yt-dlp: line 2: …");
// a system reason ends it in any case ("… x.json: No such file or
// directory").
std::size_t pathEnd(std::string_view line, std::size_t start, const std::vector<OpenScope>& stack,
                    const LineFacts& facts) {
  std::size_t limit = line.size();
  if (!stack.empty()) {
    if (const std::size_t closer = closerOf(facts, stack.back(), start); closer != npos) limit = closer;
  }
  const std::size_t reason = firstAtOrAfter(facts.reasonColons, start + 1, limit);
  if (reason == npos && limit < line.size()) return limit;
  const std::size_t bound = reason != npos ? reason : limit;
  auto colon = std::lower_bound(facts.colons.begin(), facts.colons.end(), start + 1);
  for (; colon != facts.colons.end() && *colon < bound; ++colon) {
    const auto next = std::next(colon);
    const std::size_t partEnd = next != facts.colons.end() && *next < bound ? *next : bound;
    if (!continuesThePath(line, *colon + 1, partEnd)) return *colon;
  }
  return bound;
}

// ---------------------------------------------------------------------------
// Where paths start.

// Top folders under which people keep their own files: a slash glued to a
// word ("-o/media/…", "dir/home/…") starts a path when one of these follows.
constexpr std::array<std::string_view, 10> kUserDataRoots = {"home", "media", "mnt",  "run",   "tmp",
                                                             "var",  "srv",   "root", "Users", "Volumes"};

bool isUserDataRoot(std::string_view name) {
  return std::any_of(kUserDataRoots.begin(), kUserDataRoots.end(), [&](std::string_view root) {
    return name.size() == root.size() && asciiStartsWithFold(name, 0, root);
  });
}

// A character after which a slash never starts a path: it continues a word,
// a relative path ("./x", "../x", "~x/"), a report token ("%PATH%/x") or a
// variable.
bool continuesAPath(char32_t cp) {
  return isWordRune(cp) || cp == '%' || cp == '.' || cp == '~' || cp == '/' || cp == '\\' || cp == '$' || cp == '-' ||
         cp == '+';
}

struct PathContext {
  std::string_view line;
  std::size_t floor;  // nothing before it is free
  const PrivacyIdentity& identity;
};

std::size_t nameEndAt(std::string_view line, std::size_t pos, std::string_view name);

// "C:\…", "d:/…".
std::optional<std::size_t> driveStart(const PathContext& c, std::size_t pos) {
  const std::string_view l = c.line;
  if (pos + 2 >= l.size() || l[pos + 1] != ':' || (l[pos + 2] != '\\' && l[pos + 2] != '/')) return std::nullopt;
  const char letter = l[pos];
  if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return std::nullopt;
  if (isWordRune(runeBefore(l, pos).cp)) return std::nullopt;
  return pos;
}

// "\\server\share\…".
std::optional<std::size_t> networkStart(const PathContext& c, std::size_t pos) {
  const std::string_view l = c.line;
  if (pos + 2 >= l.size() || l[pos] != '\\' || l[pos + 1] != '\\' || runeBefore(l, pos).cp == '\\') return std::nullopt;
  if (!isWordRune(runeAt(l, pos + 2).cp)) return std::nullopt;
  return pos;
}

// "~/…", "~jürgen/…".
std::optional<std::size_t> tildeStart(const PathContext& c, std::size_t pos) {
  const std::string_view l = c.line;
  if (l[pos] != '~' || continuesAPath(runeBefore(l, pos).cp)) return std::nullopt;
  std::size_t at = pos + 1;
  while (at < l.size()) {
    const Rune r = runeAt(l, at);
    if (!(isWordRune(r.cp) || r.cp == '.' || r.cp == '-')) break;
    at += r.length;
  }
  if (at < l.size() && l[at] == '/') return pos;
  return std::nullopt;
}

bool startsWithFolder(std::string_view line, std::size_t pos, std::string_view folder) {
  if (line.compare(pos, folder.size(), folder) != 0) return false;
  const Rune after = runeAt(line, pos + folder.size());
  return !(isWordRune(after.cp) || after.cp == '.' || after.cp == '-');
}

// "/…" after a blank, a quote, a bracket, "=", ":" and the like; glued to a
// word when an option ("-o/…", "--dir/…") or a top folder of people's files
// follows; one of the user's own folders wherever it stands.
std::optional<std::size_t> absoluteStart(const PathContext& c, std::size_t pos) {
  const std::string_view l = c.line;
  if (l[pos] != '/') return std::nullopt;
  const Rune next = runeAt(l, pos + 1);
  if (next.length == 0 || isSpaceRune(next.cp)) return std::nullopt;
  const Rune before = runeBefore(l, pos);
  if (before.cp != '/') {
    for (const std::string& folder : c.identity.folders) {
      if (startsWithFolder(l, pos, folder)) return pos;
    }
  }
  if (!continuesAPath(before.cp)) return pos;
  if (!isWordRune(before.cp)) return std::nullopt;
  // An option glued to its path: the word before the slash follows "-" or
  // "--" at the start of an argument.
  std::size_t word = pos;
  while (word > 0 && word + 32 > pos) {
    const char ch = l[word - 1];
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) break;
    --word;
  }
  if (word < pos && word > 0 && l[word - 1] == '-') {
    std::size_t dash = word - 1;
    if (dash > 0 && l[dash - 1] == '-') --dash;
    if (!continuesAPath(runeBefore(l, dash).cp)) return pos;
  }
  std::size_t end = pos + 1;
  while (end < l.size() && l[end] != '/' && l[end] != '\\' && l[end] != ' ') ++end;
  if (isUserDataRoot(l.substr(pos + 1, end - pos - 1))) return pos;
  return std::nullopt;
}

// A user's folder written without its root: "home/alice/…",
// "Users\Jürgen Müller\…".
std::optional<std::size_t> userFolderStart(const PathContext& c, std::size_t pos) {
  const std::string_view l = c.line;
  if (continuesAPath(runeBefore(l, pos).cp)) return std::nullopt;
  for (std::string_view prefix : {"home/", "users/", "users\\", "documents and settings\\"}) {
    if (asciiStartsWithFold(l, pos, prefix)) {
      const Rune after = runeAt(l, pos + prefix.size());
      if (after.length > 0 && !isSpaceRune(after.cp)) return pos;
    }
  }
  return std::nullopt;
}

// A relative path that carries one of the user's names as an element
// ("…/Jürgen Müller/Videos/x.mp4"): the path from the start of its word.
std::optional<std::size_t> namedPathStart(const PathContext& c, std::size_t pos) {
  const std::string_view l = c.line;
  for (const std::string& name : c.identity.names) {
    const std::size_t end = nameEndAt(l, pos, name);
    if (end == npos) continue;
    const char32_t before = runeBefore(l, pos).cp;
    const char32_t after = runeAt(l, end).cp;
    if (before != '/' && before != '\\' && after != '/' && after != '\\') continue;
    std::size_t start = pos;
    while (start > c.floor) {
      const Rune r = runeBefore(l, start);
      if (isSpaceRune(r.cp) || isMark(r.cp) || isScopeChar(r.cp) || r.cp == '=' || r.cp == ':' || r.cp == ',' ||
          r.cp == ';') {
        break;
      }
      start -= r.length;
    }
    return start;
  }
  return std::nullopt;
}

struct PathStart {
  std::string_view what;
  std::optional<std::size_t> (*at)(const PathContext&, std::size_t);
};

// Every form a path takes in a message; each runs to the end that pathEnd
// gives it.
constexpr std::array<PathStart, 6> kPathStarts = {{
    {"drive-letter path", driveStart},
    {"network path", networkStart},
    {"home-relative path", tildeStart},
    {"absolute path", absoluteStart},
    {"user folder without its root", userFolderStart},
    {"path carrying the user's name", namedPathStart},
}};

void findPaths(std::string_view line, const PrivacyIdentity& identity, std::vector<Span>& out) {
  const LineFacts facts = lineFacts(line);
  std::vector<OpenScope> stack;
  PathContext context{line, 0, identity};
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::optional<std::size_t> start;
    for (const PathStart& kind : kPathStarts) {
      if ((start = kind.at(context, pos))) break;
    }
    if (start) {
      const std::size_t end = pathEnd(line, *start, stack, facts);
      if (end > *start) {
        out.push_back({*start, end});
        pos = context.floor = end;
        continue;
      }
    }
    const Rune r = runeAt(line, pos);
    trackScope(stack, line, pos, r.cp);
    pos += r.length;
  }
}

// ---------------------------------------------------------------------------
// Names.

// A character that goes on with a name: a letter or digit. An underscore,
// a hyphen or a dot joins words ("Jürgen_Müller_Urlaub"), so a name stands
// as a word beside them.
bool continuesAName(char32_t cp) { return isWordRune(cp) && cp != '_'; }

// A letter as names are compared: case folded, and the letters that stand
// for each other in names written one way or the other ("Björn", "Bjørn"
// and "Bjoern"; "Kærgaard" and "Kaergaard"; "Åse" and "Aase") as one.
void appendNameLetters(std::string& out, char32_t cp) {
  const char32_t folded = simpleCaseFold(cp);
  switch (folded) {
    case U'ö':
    case U'ø':
    case U'œ':
      out += "oe";
      return;
    case U'ä':
    case U'æ':
      out += "ae";
      return;
    case U'å':
      out += "aa";
      return;
    case U'ü':
      out += "ue";
      return;
    case U'ß':
      out += "ss";
      return;
    default:
      appendRune(out, folded);
  }
}

// A name as it is compared: its letters as above, each run of blanks one
// blank.
std::string nameKey(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (std::size_t pos = 0; pos < name.size();) {
    const Rune r = runeAt(name, pos);
    if (isSpaceRune(r.cp)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      appendNameLetters(out, r.cp);
    }
    pos += std::max<std::size_t>(1, r.length);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The end of the name whose key is `key` (nameKey) at `pos` when it stands
// there as a word (a blank in it matches any run of blanks), else npos.
std::size_t nameKeyEndAt(std::string_view line, std::size_t pos, std::string_view key) {
  if (key.empty() || continuesAName(runeBefore(line, pos).cp)) return npos;
  std::size_t at = pos;
  std::size_t n = 0;
  std::string letters;
  while (n < key.size()) {
    if (key[n] == ' ') {
      if (!isSpaceRune(runeAt(line, at).cp)) return npos;
      while (isSpaceRune(runeAt(line, at).cp)) at += runeAt(line, at).length;
      ++n;
      continue;
    }
    const Rune got = runeAt(line, at);
    if (got.length == 0 || isSpaceRune(got.cp)) return npos;
    letters.clear();
    appendNameLetters(letters, got.cp);
    if (key.compare(n, letters.size(), letters) != 0) return npos;
    at += got.length;
    n += letters.size();
  }
  if (continuesAName(runeAt(line, at).cp)) return npos;
  return at;
}

std::size_t nameEndAt(std::string_view line, std::size_t pos, std::string_view name) {
  if (name.empty() || continuesAName(runeBefore(line, pos).cp)) return npos;
  return nameKeyEndAt(line, pos, nameKey(name));
}

std::string foldedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = runeAt(text, pos);
    appendNameLetters(out, r.cp);
    pos += std::max<std::size_t>(1, r.length);
  }
  return out;
}

// The user's names written as one word: parts joined ("IngridFassbender",
// "ingridfassbender", "FASSBENDERODEGAARD"), with a number ("ingrid1985"),
// or one part glued in camel case to other words ("MacBookVonIngrid").
class JoinedNames {
 public:
  explicit JoinedNames(const PrivacyIdentity& identity) {
    for (const std::string& name : identity.names) {
      if (std::all_of(name.begin(), name.end(), [](char c) { return c != ' '; }) &&
          name.find_first_of("-_.,") == npos) {
        parts_.push_back(foldedText(name));
      }
    }
  }

  bool holdsAName(std::string_view word) const {
    if (parts_.empty()) return false;
    return isJoined(foldedText(word)) || hasCamelPart(word);
  }

 private:
  // Whether the folded word is a run of name parts and numbers with at
  // least one part.
  bool isJoined(const std::string& word) const {
    // reach[i]: 0 not reachable, 1 reachable by numbers only, 2 with a part.
    std::vector<unsigned char> reach(word.size() + 1, 0);
    reach[0] = 1;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (reach[i] == 0) continue;
      for (const std::string& part : parts_) {
        if (word.compare(i, part.size(), part) == 0) {
          reach[i + part.size()] = 2;
        }
      }
      std::size_t digits = i;
      while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
      if (digits > i) reach[digits] = std::max(reach[digits], reach[i]);
    }
    return reach[word.size()] == 2;
  }

  // Whether a piece of a camel-case word ("Von", "Ingrid" in
  // "MacBookVonIngrid") is a name part.
  bool hasCamelPart(std::string_view word) const {
    std::size_t start = 0;
    char32_t before = 0;
    for (std::size_t pos = 0; pos <= word.size();) {
      const Rune r = runeAt(word, pos);
      const bool upper = r.cp != 0 && simpleCaseFold(r.cp) != r.cp;
      const bool lowerBefore = before != 0 && simpleCaseFold(before) == before && !(before >= '0' && before <= '9');
      if (r.cp == 0 || (upper && lowerBefore)) {
        if (start > 0 || r.cp != 0) {
          const std::string piece = foldedText(word.substr(start, pos - start));
          if (std::find(parts_.begin(), parts_.end(), piece) != parts_.end()) return true;
        }
        start = pos;
      }
      if (r.cp == 0) break;
      before = r.cp;
      pos += r.length;
    }
    return false;
  }

  std::vector<std::string> parts_;
};

// Every mention of the words in `keys` (nameKey), the longest at a place.
std::size_t longestKeyEndAt(std::string_view line, std::size_t pos, const std::vector<std::string>& keys) {
  std::size_t end = npos;
  for (const std::string& key : keys) {
    const std::size_t e = nameKeyEndAt(line, pos, key);
    if (e != npos && (end == npos || e > end)) end = e;
  }
  return end;
}

std::vector<std::string> nameKeys(const std::vector<std::string>& names) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) keys.push_back(nameKey(name));
  return keys;
}

// The machine's own name and every host the text names as a host
// elsewhere, wherever it is mentioned, in any case.
void findKnownHosts(std::string_view line, const PrivacyIdentity& identity, std::vector<Span>& out) {
  if (identity.hosts.empty()) return;
  const std::vector<std::string> keys = nameKeys(identity.hosts);
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t end = longestKeyEndAt(line, pos, keys);
    if (end != npos) {
      out.push_back({pos, end});
      pos = end;
    } else {
      pos += std::max<std::size_t>(1, runeAt(line, pos).length);
    }
  }
}

void findNames(std::string_view line, const PrivacyIdentity& identity, std::vector<Span>& out) {
  const JoinedNames joined(identity);
  const std::vector<std::string> keys = nameKeys(identity.names);
  for (std::size_t pos = 0; pos < line.size();) {
    std::size_t end = npos;
    for (const std::string& key : keys) {
      const std::size_t e = nameKeyEndAt(line, pos, key);
      if (e != npos && (end == npos || e > end)) end = e;
    }
    if (end == npos && continuesAName(runeAt(line, pos).cp) && !continuesAName(runeBefore(line, pos).cp)) {
      std::size_t wordEnd = pos;
      while (continuesAName(runeAt(line, wordEnd).cp)) wordEnd += runeAt(line, wordEnd).length;
      if (joined.holdsAName(line.substr(pos, wordEnd - pos))) end = wordEnd;
    }
    if (end != npos) {
      out.push_back({pos, end});
      pos = end;
    } else {
      pos += std::max<std::size_t>(1, runeAt(line, pos).length);
    }
  }
}

// ---------------------------------------------------------------------------
// Links, e-mail addresses and network addresses.

// The characters a link runs over: not a blank, a quote or bracket that
// closes it, or a redaction.
bool isLinkRune(char32_t cp) {
  if (cp == 0 || isSpaceRune(cp) || isMark(cp)) return false;
  switch (cp) {
    case '"':
    case '\'':
    case '<':
    case '>':
    case U'\u2018':
    case U'\u2019':
    case U'\u201C':
    case U'\u201D':
    case U'\u00AB':
    case U'\u00BB':
    case U'\u2039':
    case U'\u203A':
      return false;
    default:
      return true;
  }
}

std::size_t linkEnd(std::string_view line, std::size_t pos) {
  while (pos < line.size()) {
    const Rune r = runeAt(line, pos);
    if (!isLinkRune(r.cp)) break;
    pos += r.length;
  }
  // Punctuation that ends the sentence is not part of the link.
  while (pos > 0 && std::string_view(".,;:!?").find(line[pos - 1]) != npos) --pos;
  return pos;
}

void findMatches(const RE2& re, std::string_view line, std::vector<Span>& out,
                 const std::function<std::optional<Span>(Span)>& accept) {
  const re2::StringPiece text(line.data(), line.size());
  re2::StringPiece match;
  std::size_t pos = 0;
  while (pos < line.size() && re.Match(text, pos, line.size(), RE2::UNANCHORED, &match, 1)) {
    const Span found{static_cast<std::size_t>(match.data() - line.data()),
                     static_cast<std::size_t>(match.data() - line.data()) + match.size()};
    if (auto span = accept(found)) {
      out.push_back(*span);
      pos = span->end;
    } else {
      pos = std::max(found.end, found.begin + 1);
    }
  }
}

// "https://…", "ftp://…", "file:///…", any scheme. A link inside quotes or
// brackets runs to where they close, blanks included
// ("\"file:///home/Jürgen Müller/x.ts\"").
void findSchemeLinks(std::string_view line, const PrivacyIdentity&, std::vector<Span>& out) {
  static const RE2& re = *new RE2(R"((?i)\b[a-z][a-z0-9+.\-]{1,15}://)");
  const LineFacts facts = lineFacts(line);
  std::vector<OpenScope> stack;
  std::size_t scanned = 0;
  findMatches(re, line, out, [&](Span s) -> std::optional<Span> {
    while (scanned < s.begin) {
      const Rune r = runeAt(line, scanned);
      trackScope(stack, line, scanned, r.cp);
      scanned += r.length;
    }
    std::size_t end = linkEnd(line, s.end);
    if (!stack.empty()) {
      if (const std::size_t closer = closerOf(facts, stack.back(), s.end); closer != npos && closer > end) end = closer;
    }
    scanned = std::max(scanned, end);
    return Span{s.begin, end};
  });
}

// "jürgen.müller@example.de", "alice@localhost", "bob@[192.168.1.1]". A
// domain of digits only is a version ("deno@2.1.4"), not an address.
void findEmails(std::string_view line, const PrivacyIdentity&, std::vector<Span>& out) {
  static const RE2& re = *new RE2(
      R"([\pL\pN\pM._%+\-]+@(?:\[[^\]\s]+\]|[\pL\pN\pM](?:[\pL\pN\pM\-]*[\pL\pN\pM])?(?:\.[\pL\pN\pM](?:[\pL\pN\pM\-]*[\pL\pN\pM])?)*))");
  findMatches(re, line, out, [&](Span s) -> std::optional<Span> {
    const std::string_view text = line.substr(s.begin, s.end - s.begin);
    const std::string_view domain = text.substr(text.find('@') + 1);
    if (domain.starts_with('[')) return s;
    for (std::size_t i = 0; i < domain.size();) {
      const Rune r = runeAt(domain, i);
      if (isWordRune(r.cp) && !(r.cp >= '0' && r.cp <= '9') && r.cp != '_') return s;
      i += r.length;
    }
    return std::nullopt;
  });
}

// File extensions that look like top-level domains before a slash
// ("quicktime.zip/yt_dlp_plugins"): such a word is a file, not a host.
bool isFileExtension(std::string_view tld) {
  static constexpr std::array<std::string_view, 24> kExtensions = {
      "zip", "py",  "json", "txt",  "so",  "js",  "ts",   "html", "xml",  "app", "jar", "mkv",
      "mov", "avi", "webm", "part", "tmp", "log", "conf", "ini",  "yaml", "md",  "sh",  "exe"};
  const std::string lower = toLowerText(tld);
  return std::find(kExtensions.begin(), kExtensions.end(), lower) != kExtensions.end();
}

// "www.ardmediathek.de/video/…", "youtube.com/watch?v=…",
// "example.org:8080/x": a host name followed by a path, a query or a port,
// or any host that starts with "www.".
void findBareLinks(std::string_view line, const PrivacyIdentity&, std::vector<Span>& out) {
  static const RE2& re = *new RE2(R"((?:[\pL\pN][\pL\pN\-]*\.)+\pL\pL+)");
  findMatches(re, line, out, [&](Span s) -> std::optional<Span> {
    const char32_t before = runeBefore(line, s.begin).cp;
    if (isWordRune(before) || std::u32string_view(U".-/\\@%_~").find(before) != std::u32string_view::npos) {
      return std::nullopt;
    }
    const bool www = asciiStartsWithFold(line, s.begin, "www.");
    const char32_t after = runeAt(line, s.end).cp;
    bool followed = after == '/' || after == '?' || after == '#';
    if (after == ':') {
      std::size_t digit = s.end + 1;
      while (digit < line.size() && line[digit] >= '0' && line[digit] <= '9') ++digit;
      followed = digit > s.end + 1 && !isWordRune(runeAt(line, digit).cp);
    }
    if (isWordRune(after) || (!followed && !www)) return std::nullopt;
    if (!www) {
      const std::string_view host = line.substr(s.begin, s.end - s.begin);
      if (isFileExtension(host.substr(host.rfind('.') + 1))) return std::nullopt;
    }
    return Span{s.begin, followed || www ? linkEnd(line, s.end) : s.end};
  });
}

bool isHexOrColon(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

bool isIPv6(std::string_view text) {
  if (std::count(text.begin(), text.end(), ':') < 2) return false;
  if (text.find("::") == npos && std::count(text.begin(), text.end(), ':') != 7) return false;
  const std::string copy(text);
  in6_addr addr{};
  return ::inet_pton(AF_INET6, copy.c_str(), &addr) == 1;
}

// "2001:db8::1", "fe80::1%eth0", "[2001:db8::1]:8080"; "10:15:02" is a
// time, not an address: a short form needs "::", a full one eight groups.
void findIPv6(std::string_view line, const PrivacyIdentity&, std::vector<Span>& out) {
  for (std::size_t pos = 0; pos < line.size();) {
    const bool bracket = line[pos] == '[';
    const std::size_t from = bracket ? pos + 1 : pos;
    const char32_t before = runeBefore(line, pos).cp;
    if (!isHexOrColon(line[from < line.size() ? from : pos]) ||
        (!bracket && (isWordRune(before) || before == ':' || before == '.'))) {
      pos += std::max<std::size_t>(1, runeAt(line, pos).length);
      continue;
    }
    std::size_t end = from;
    while (end < line.size() && isHexOrColon(line[end])) ++end;
    std::size_t core = end;
    while (core > from && line[core - 1] == '.') --core;
    if (!isIPv6(line.substr(from, core - from)) && core > from && line[core - 1] == ':' &&
        isIPv6(line.substr(from, core - 1 - from))) {
      --core;
    }
    if (!isIPv6(line.substr(from, core - from))) {
      pos = std::max(end, pos + 1);
      continue;
    }
    std::size_t stop = core;
    if (stop < line.size() && line[stop] == '%') {  // a zone
      std::size_t zone = stop + 1;
      while (zone < line.size() && (isWordRune(runeAt(line, zone).cp) || line[zone] == '.' || line[zone] == '-')) {
        zone += runeAt(line, zone).length;
      }
      if (zone > stop + 1) stop = zone;
    }
    if (bracket) {
      if (stop >= line.size() || line[stop] != ']') {
        pos = std::max(end, pos + 1);
        continue;
      }
      ++stop;
      if (stop + 1 < line.size() && line[stop] == ':' && line[stop + 1] >= '0' && line[stop + 1] <= '9') {
        ++stop;
        while (stop < line.size() && line[stop] >= '0' && line[stop] <= '9') ++stop;
      }
    }
    if (isWordRune(runeAt(line, stop).cp)) {
      pos = std::max(end, pos + 1);
      continue;
    }
    out.push_back({pos, stop});
    pos = stop;
  }
}

// "192.168.1.20", "10.0.0.1:8080"; a version ("v8 13.0.245.12-rusty",
// "1.2.3.4.5") is none.
void findIPv4(std::string_view line, const PrivacyIdentity&, std::vector<Span>& out) {
  static const RE2& re = *new RE2(R"((\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})(?::(\d{1,5}))?)");
  findMatches(re, line, out, [&](Span s) -> std::optional<Span> {
    const std::string_view text = line.substr(s.begin, s.end - s.begin);
    const char32_t before = runeBefore(line, s.begin).cp;
    if (isWordRune(before) || before == '.' || before == '-' || before == '+') return std::nullopt;
    const std::size_t colon = text.find(':');
    const std::string_view address = text.substr(0, colon);
    std::size_t from = 0;
    for (int octet = 0; octet < 4; ++octet) {
      const std::size_t dot = octet < 3 ? address.find('.', from) : address.size();
      if (std::stoi(std::string(address.substr(from, dot - from))) > 255) return std::nullopt;
      from = dot + 1;
    }
    std::size_t stop = s.end;
    if (colon != npos && std::stoi(std::string(text.substr(colon + 1))) > 65535) stop = s.begin + colon;
    const char32_t after = runeAt(line, stop).cp;
    if (isWordRune(after) || after == '-' || after == '+') return std::nullopt;
    if (after == '.') {
      // A fifth number is a version ("1.2.3.4.5"); a name glued on
      // ("192.168.178.20.log") goes with the address.
      const char32_t next = runeAt(line, stop + 1).cp;
      if (next >= '0' && next <= '9') return std::nullopt;
      if (isWordRune(next)) {
        while (stop < line.size() && (isWordRune(runeAt(line, stop).cp) || line[stop] == '.' || line[stop] == '-')) {
          stop += runeAt(line, stop).length;
        }
      }
    }
    return Span{s.begin, stop};
  });
}

// ---------------------------------------------------------------------------
// The token rule: each word left over, its surrounding punctuation and
// quotes set aside, is classified whole (privacy_tokens.h). A word ends at
// a blank, a redaction, a quote or bracket, "=", "," or ";"; the reasons of
// the system ("Input/output error") are the program's words and stay.

bool endsAWord(std::string_view line, std::size_t pos, char32_t cp) {
  if (cp == 0 || isSpaceRune(cp) || isMark(cp)) return true;
  if (cp == '=' || cp == ',' || cp == ';') return true;
  if (cp == '\'' || cp == U'\u2019') {
    // An apostrophe inside a word ("Tom's") is part of it.
    return !(isWordRune(runeBefore(line, pos).cp) && isWordRune(runeAt(line, pos + 1).cp));
  }
  return isScopeChar(cp);
}

template <typename Take>
void forEachWord(std::string_view line, Take&& take) {
  std::vector<Span> reasons;
  const LineFacts facts = lineFacts(line);
  for (std::size_t colon : facts.reasonColons) {
    std::size_t at = colon + 1;
    while (at < line.size() && line[at] == ' ') ++at;
    for (const std::string& reason : systemReasons()) {
      if (asciiStartsWithFold(line, at, reason)) {
        reasons.push_back({at, at + reason.size()});
        break;
      }
    }
  }
  for (std::size_t pos = 0; pos < line.size();) {
    const Rune r = runeAt(line, pos);
    if (endsAWord(line, pos, r.cp)) {
      pos += std::max<std::size_t>(1, r.length);
      continue;
    }
    std::size_t end = pos;
    while (end < line.size()) {
      const Rune e = runeAt(line, end);
      if (endsAWord(line, end, e.cp)) break;
      end += e.length;
    }
    std::size_t begin = pos;
    while (begin < end && std::string_view(":!?").find(line[begin]) != npos) ++begin;
    std::size_t stop = end;
    while (stop > begin && std::string_view(":!?.").find(line[stop - 1]) != npos) --stop;
    const bool reason =
        std::any_of(reasons.begin(), reasons.end(), [&](const Span& s) { return begin >= s.begin && stop <= s.end; });
    if (stop > begin && !reason) take(Span{begin, stop});
    pos = end;
  }
}

// Words that name a place or a file. A file's name inside quotes or
// brackets ("Merging formats into \"Hochzeit Ingrid & Sven.mp4\"",
// "[Lena Geburtstag.mkv @ 0x55…]") is a title of the user's of several
// words: everything from where they open to the name's end goes with it.
void findPathWords(std::string_view line, const PrivacyIdentity&, std::vector<Span>& out) {
  const LineFacts facts = lineFacts(line);
  std::vector<OpenScope> stack;
  std::size_t scanned = 0;
  forEachWord(line, [&](Span s) {
    while (scanned < s.begin) {
      const Rune r = runeAt(line, scanned);
      trackScope(stack, line, scanned, r.cp);
      scanned += r.length;
    }
    const PrivateToken kind = classifyPrivateToken(line.substr(s.begin, s.end - s.begin));
    if (kind != PrivateToken::path && kind != PrivateToken::file) return;
    if (kind == PrivateToken::file && !stack.empty() && closerOf(facts, stack.back(), s.begin) != npos) {
      const std::size_t opened = stack.back().at + runeAt(line, stack.back().at).length;
      while (!out.empty() && out.back().begin >= opened) out.pop_back();
      s.begin = std::min(s.begin, opened);
    }
    out.push_back(s);
  });
}

// Words that name a machine: a dotted host or one with its port by their
// shape; a name without a dot ("nas-keller") where the text says a host
// stands: before "port N", or after "host", "reach", "resolve" or "proxy".
// After the last three, which also begin plain sentences ("unable to
// resolve dependencies"), a bare word counts when the text marks it as a
// value (a ":", "=" or quote between them) or it has a digit or hyphen.
bool hostStandsAfter(std::string_view word, bool& always) {
  const std::string lower = toLowerText(word);
  always = lower == "host" || lower == "hostname";
  return always || lower == "reach" || lower == "resolve" || lower == "resolving" || lower == "proxy";
}

bool holdsAMark(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = runeAt(text, pos);
    if (isMark(r.cp)) return true;
    pos += r.length;
  }
  return false;
}

// "proxy: x", "proxy=x", "resolve 'x'": a colon, "=" or an opening quote.
bool marksAValue(std::string_view between) {
  for (std::size_t pos = 0; pos < between.size();) {
    const Rune r = runeAt(between, pos);
    if (r.cp == ':' || r.cp == '=') return true;
    if (const Scope* scope = scopeOpenedBy(r.cp); scope != nullptr && scope->quote) return true;
    pos += r.length;
  }
  return false;
}

bool portFollows(std::string_view line, std::size_t pos) {
  if (!asciiStartsWithFold(line, pos, " port ")) return false;
  const std::size_t digit = pos + 6;
  return digit < line.size() && line[digit] >= '0' && line[digit] <= '9';
}

void findHostWords(std::string_view line, const PrivacyIdentity&, std::vector<Span>& out) {
  Span previous{npos, npos};
  forEachWord(line, [&](Span s) {
    const std::string_view word = line.substr(s.begin, s.end - s.begin);
    bool taken = classifyPrivateToken(word) == PrivateToken::host;
    if (!taken && couldBeHostLabel(word)) {
      bool always = false;
      if (portFollows(line, s.end)) {
        taken = true;
      } else if (previous.begin != npos &&
                 hostStandsAfter(line.substr(previous.begin, previous.end - previous.begin), always)) {
        // Only the word right after it: not one after a redaction.
        const std::string_view between = line.substr(previous.end, s.begin - previous.end);
        taken = !holdsAMark(between) && (always || marksAValue(between) || word.find_first_of("-0123456789") != npos);
      }
    }
    if (taken) out.push_back(s);
    previous = s;
  });
}

// Words between two redacted paths with nothing but blanks around them
// ("Videos/Kinder/Lena Maria Geburtstag.mp4") are part of the same path:
// they go with them, so the file's name does not survive in pieces.
std::string joinNeighbouringPaths(std::string line) {
  constexpr std::size_t kMostWordsBetween = 3;
  std::string out;
  out.reserve(line.size());
  std::size_t pos = 0;
  while (pos < line.size()) {
    const Rune r = runeAt(line, pos);
    out.append(line, pos, r.length);
    pos += r.length;
    if (r.cp != kPath) continue;
    // While the next path mark has only words and blanks before it, it and
    // what lies between go into this one.
    for (;;) {
      std::size_t at = pos;
      std::size_t words = 0;
      bool inWord = false;
      bool joinable = false;
      while (at < line.size() && words <= kMostWordsBetween) {
        const Rune n = runeAt(line, at);
        if (n.cp == kPath) {
          joinable = true;
          break;
        }
        if (isSpaceRune(n.cp)) {
          inWord = false;
        } else if (isWordRune(n.cp) || n.cp == '-') {
          if (!inWord) ++words;
          inWord = true;
        } else {
          break;
        }
        at += n.length;
      }
      if (!joinable || words > kMostWordsBetween) break;
      pos = at + runeAt(line, at).length;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Credentials, hardware addresses and names the tools write without quotes.

// A secret's value in a header or a named pair (credential_text.h); the
// name stays, so support sees what was sent.
void findCredentials(std::string_view line, const PrivacyIdentity&, std::vector<Span>& out) {
  for (const CredentialSpan& c : findCredentialValues(line)) {
    // A value redacted before is that redaction alone: a text sanitised
    // again, its lines joined into one, keeps what followed the header.
    const Rune first = runeAt(line, c.begin);
    out.push_back({c.begin, first.cp == kCredential ? c.begin + first.length : c.end});
  }
}

// "b8:27:eb:12:34:56", "B8-27-EB-12-34-56".
void findHardwareAddresses(std::string_view line, const PrivacyIdentity&, std::vector<Span>& out) {
  static const RE2& re = *new RE2(R"([0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){5}|[0-9A-Fa-f]{2}(?:-[0-9A-Fa-f]{2}){5})");
  findMatches(re, line, out, [&](Span s) -> std::optional<Span> {
    const char32_t before = runeBefore(line, s.begin).cp;
    const char32_t after = runeAt(line, s.end).cp;
    auto glued = [](char32_t cp) { return isWordRune(cp) || cp == ':' || cp == '-' || cp == '.'; };
    if (glued(before) || glued(after)) return std::nullopt;
    return s;
  });
}

// Whether a word ends in an extension ("Lena.f137.mp4", "x.info.json"):
// a dot, a letter and up to four more letters or digits.
bool endsInExtension(std::string_view word) {
  static const RE2& re = *new RE2(R"((?s).*[^.\s]\.[A-Za-z][A-Za-z0-9]{0,4})");
  return RE2::FullMatch(re2::StringPiece(word.data(), word.size()), re);
}

// Where the word that ends at `end` begins: after a blank, a redaction or
// the start.
std::size_t wordStartBefore(std::string_view line, std::size_t end) {
  std::size_t at = end;
  while (at > 0) {
    const Rune r = runeBefore(line, at);
    if (isSpaceRune(r.cp) || isMark(r.cp)) break;
    at -= r.length;
  }
  return at;
}

// Where a name that ends before a reason or a phrase of the tools begins:
// after the start of the line, a redaction, a quote or bracket, or the
// ": " or "] " of the words before it ("ERROR: Taufe Lena.mp4: Permission
// denied", "[download] Taufe Lena.mp4 has already been downloaded").
std::size_t unquotedNameStart(std::string_view line, std::size_t wordStart, std::size_t floor) {
  std::size_t at = wordStart;
  while (at > floor) {
    const Rune r = runeBefore(line, at);
    if (isMark(r.cp) || isScopeChar(r.cp) || r.cp == '=') break;
    if (isSpaceRune(r.cp) && at - r.length > 0) {
      const char before = line[at - r.length - 1];
      if (before == ':' || before == ']') break;
    }
    at -= r.length;
  }
  while (at < wordStart && isSpaceRune(runeAt(line, at).cp)) at += runeAt(line, at).length;
  return at;
}

// A media or document name the tools write without quotes: after their own
// markers ("[download] Destination: Taufe Lena.mp4", "Merging formats
// into", "Deleting original file", "Writing … to:") the whole name up to
// its extension; before a system reason or "has already been downloaded"
// the name from where the words before it end. Not only its last word goes:
// a title's other words name people and places too.
void findUnquotedNames(std::string_view line, const PrivacyIdentity&, std::vector<Span>& out) {
  static const RE2& marker = *new RE2(
      R"((?i)(?:\bDestination:|\bMerging formats into|\bDeleting original file|\bWriting\b[^:]{0,80}?\bto:)[ \t]*)");
  std::vector<Span> found;
  findMatches(marker, line, found, [&](Span m) -> std::optional<Span> {
    const std::size_t at = m.end;
    const Rune first = runeAt(line, at);
    // Quoted, bracketed or already a path: the other shapes take it.
    if (first.length == 0 || isMark(first.cp) || isScopeChar(first.cp)) return std::nullopt;
    std::size_t end = npos;
    std::size_t stop = at;
    while (stop < line.size() && !isMark(runeAt(line, stop).cp)) stop += runeAt(line, stop).length;
    for (std::size_t pos = at; pos < stop;) {
      if (isSpaceRune(runeAt(line, pos).cp)) {
        pos += runeAt(line, pos).length;
        continue;
      }
      std::size_t wordEnd = pos;
      while (wordEnd < stop && !isSpaceRune(runeAt(line, wordEnd).cp)) wordEnd += runeAt(line, wordEnd).length;
      std::size_t trimmed = wordEnd;
      while (trimmed > pos && std::string_view(".,;:!?)").find(line[trimmed - 1]) != npos) --trimmed;
      if (endsInExtension(line.substr(pos, trimmed - pos))) end = trimmed;
      pos = wordEnd;
    }
    if (end == npos) end = stop;
    while (end > at && isSpaceRune(runeBefore(line, end).cp)) end -= runeBefore(line, end).length;
    if (end <= at) return std::nullopt;
    return Span{at, end};
  });
  // Names before a reason, or before the tool's word that it has the file.
  std::vector<std::size_t> ends = lineFacts(line).reasonColons;
  for (std::size_t at = line.find(" has already been downloaded"); at != npos;
       at = line.find(" has already been downloaded", at + 1)) {
    ends.push_back(at);
  }
  for (std::size_t end : ends) {
    // Only a media or document name: the program's and the tools' own
    // files ("YoutubeDL.py") stay, and with them the words before them.
    const std::size_t word = wordStartBefore(line, end);
    if (word == end || classifyPrivateToken(line.substr(word, end - word)) != PrivateToken::file) continue;
    found.push_back({unquotedNameStart(line, word, 0), end});
  }
  std::sort(found.begin(), found.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (const Span& f : found) {
    if (!out.empty() && f.begin < out.back().end) {
      out.back().end = std::max(out.back().end, f.end);
    } else {
      out.push_back(f);
    }
  }
}

// ---------------------------------------------------------------------------
// The table: what is recognised, in the order it is taken out. Links go
// before paths (a link's path is part of the link), addresses before paths,
// paths and the words of the token rule before bare names (a name inside a
// path or a file's name takes it with it).

struct Shape {
  std::string_view what;
  Mark mark;
  void (*find)(std::string_view line, const PrivacyIdentity&, std::vector<Span>& out);
};

constexpr std::array<Shape, 13> kShapes = {{
    {"credential", kCredential, findCredentials},
    {"link with a scheme", kUrl, findSchemeLinks},
    {"e-mail address", kEmail, findEmails},
    {"link without a scheme", kUrl, findBareLinks},
    {"hardware address", kHardware, findHardwareAddresses},
    {"IPv6 address", kIp, findIPv6},
    {"IPv4 address", kIp, findIPv4},
    {"path", kPath, findPaths},
    {"name without quotes after a tool's marker", kPath, findUnquotedNames},
    {"word naming a place", kPath, findPathWords},
    {"word naming a machine", kHost, findHostWords},
    {"the machine's own or a known host", kHost, findKnownHosts},
    {"user name", kUser, findNames},
}};

std::string redactLine(std::string line, const PrivacyIdentity& identity) {
  std::vector<Span> spans;
  for (const Shape& shape : kShapes) {
    spans.clear();
    shape.find(line, identity, spans);
    if (spans.empty()) continue;
    std::string next;
    next.reserve(line.size());
    std::size_t pos = 0;
    for (const Span& s : spans) {
      if (s.begin < pos) continue;
      next.append(line, pos, s.begin - pos);
      appendRune(next, shape.mark);
      pos = s.end;
    }
    next.append(line, pos, std::string::npos);
    line = std::move(next);
  }
  return joinNeighbouringPaths(std::move(line));
}

// Tabs become blanks; other control characters and characters of the
// redaction range go. A redaction of an earlier pass ("<path-redacted>")
// stays one, so sanitising twice changes nothing.
std::string cleanLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t pos = 0; pos < line.size();) {
    const Rune r = runeAt(line, pos);
    if (r.cp == '<') {
      bool replaced = false;
      for (char32_t mark : kMarks) {
        if (line.substr(pos).starts_with(markText(mark))) {
          appendRune(out, mark);
          pos += markText(mark).size();
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    if (r.cp == '\t') {
      out.push_back(' ');
    } else if (isMark(r.cp)) {
      out += "\xEF\xBF\xBD";
    } else if (!(r.cp <= 0x1F || (r.cp >= 0x7F && r.cp <= 0x9F))) {
      out.append(line.substr(pos, r.length));
    }
    pos += r.length;
  }
  return out;
}

std::string withMarkTexts(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 64);
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = runeAt(text, pos);
    if (isMark(r.cp)) {
      out += markText(r.cp);
    } else {
      out.append(text.substr(pos, r.length));
    }
    pos += r.length;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Hosts a text names as hosts.

void addHost(PrivacyIdentity& id, std::string host) {
  if (host.empty() || equalFoldText(host, "localhost")) return;
  if (std::none_of(host.begin(), host.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; })) return;
  for (const std::string& known : id.hosts) {
    if (equalFoldText(known, host)) return;
  }
  id.hosts.push_back(std::move(host));
}

// The words of a line that stand as a host (by their shape or where the
// line says a host stands) and the hosts of its links.
void learnHosts(std::string_view line, const PrivacyIdentity& identity, std::vector<std::string>& seen) {
  static const RE2& linkHost =
      *new RE2(R"((?i)\b[a-z][a-z0-9+.\-]{1,15}://(?:[^@/\s]*@)?([A-Za-z0-9](?:[A-Za-z0-9.\-]*[A-Za-z0-9])?))");
  PrivacyIdentity found;
  std::vector<Span> spans;
  findHostWords(line, identity, spans);
  for (const Span& s : spans) {
    std::string_view word = line.substr(s.begin, s.end - s.begin);
    // "nas-keller:8080" is known as "nas-keller".
    if (const std::size_t colon = word.find(':'); colon != npos) word = word.substr(0, colon);
    addHost(found, std::string(word));
  }
  re2::StringPiece text(line.data(), line.size());
  std::string host;
  while (RE2::FindAndConsume(&text, linkHost, &host)) addHost(found, host);
  for (std::string& h : found.hosts) seen.push_back(std::move(h));
}

// The hosts learned while a report is made (PrivacyHostLearning); a
// report is made on several threads, so the list is shared.
class LearnedHosts {
 public:
  void open() {
    std::lock_guard lock(mu_);
    if (scopes_++ == 0) hosts_.clear();
  }
  void close() {
    std::lock_guard lock(mu_);
    if (--scopes_ == 0) hosts_.clear();
  }
  // Adds what a text named and gives what all texts named so far.
  std::vector<std::string> exchange(const std::vector<std::string>& seen) {
    std::lock_guard lock(mu_);
    if (scopes_ == 0) return {};
    for (const std::string& host : seen) {
      if (std::none_of(hosts_.begin(), hosts_.end(), [&](const std::string& h) { return equalFoldText(h, host); })) {
        hosts_.push_back(host);
      }
    }
    return hosts_;
  }

 private:
  std::mutex mu_;
  int scopes_ = 0;
  std::vector<std::string> hosts_;
};

LearnedHosts& learnedHosts() {
  static LearnedHosts& hosts = *new LearnedHosts();
  return hosts;
}

// ---------------------------------------------------------------------------
// The identity.

struct PasswordEntry {
  std::string login;
  std::string realName;
  std::string home;
};

const PasswordEntry& passwordEntry() {
  static const PasswordEntry& entry = *[] {
    auto* e = new PasswordEntry();
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
      if (found->pw_name != nullptr) e->login = found->pw_name;
      if (found->pw_gecos != nullptr) {
        const std::string_view gecos = found->pw_gecos;
        e->realName = trimSpace(gecos.substr(0, gecos.find(',')));
      }
      if (found->pw_dir != nullptr) e->home = found->pw_dir;
    }
    return e;
  }();
  return entry;
}

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

void addName(PrivacyIdentity& id, std::string_view name) {
  std::string clean = collapseWhiteSpace(normalizeNFC(name));
  // A name of one character, or one without a letter, cannot be told from
  // the words and numbers of a message.
  std::size_t runes = 0;
  bool letter = false;
  for (std::size_t pos = 0; pos < clean.size(); pos += runeAt(clean, pos).length) {
    const char32_t cp = runeAt(clean, pos).cp;
    letter = letter || (isWordRune(cp) && !(cp >= '0' && cp <= '9') && cp != '_');
    ++runes;
  }
  if (runes < 2 || !letter) return;
  for (const std::string& known : id.names) {
    if (equalFoldText(known, clean)) return;
  }
  id.names.push_back(std::move(clean));
}

// How people write the letters of their names on a keyboard without them:
// spelled out ("Müller" as "Mueller", "Ødegaard" as "Oedegaard") and plain
// ("Muller", "Odegaard").
struct Transcription {
  char32_t letter;
  std::string_view spelled;
  std::string_view plain;
};

const Transcription* transcriptionOf(char32_t cp) {
  static constexpr std::array<Transcription, 24> kTable = {{
      {U'ä', "ae", "a"},  {U'ö', "oe", "o"},  {U'ü', "ue", "u"},  {U'Ä', "Ae", "A"},  {U'Ö', "Oe", "O"},
      {U'Ü', "Ue", "U"},  {U'ß', "ss", "ss"}, {U'ø', "oe", "o"},  {U'Ø', "Oe", "O"},  {U'æ', "ae", "ae"},
      {U'Æ', "Ae", "Ae"}, {U'å', "aa", "a"},  {U'Å', "Aa", "A"},  {U'œ', "oe", "oe"}, {U'Œ', "Oe", "Oe"},
      {U'ł', "l", "l"},   {U'Ł', "L", "L"},   {U'đ', "d", "d"},   {U'Đ', "D", "D"},   {U'ð', "d", "d"},
      {U'Ð', "D", "D"},   {U'þ', "th", "th"}, {U'Þ', "Th", "Th"}, {U'ı', "i", "i"},
  }};
  auto it = std::find_if(kTable.begin(), kTable.end(), [&](const Transcription& t) { return t.letter == cp; });
  return it == kTable.end() ? nullptr : &*it;
}

// A letter without its accents ("é" as "e", "č" as "c").
std::string withoutMarks(char32_t cp) {
  std::array<utf8proc_int32_t, 8> parts{};
  int last = 0;
  const utf8proc_ssize_t n =
      utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), parts.data(), parts.size(), UTF8PROC_DECOMPOSE, &last);
  std::string out;
  if (n <= 0 || static_cast<std::size_t>(n) > parts.size()) {
    appendRune(out, cp);
    return out;
  }
  for (utf8proc_ssize_t i = 0; i < n; ++i) {
    if (utf8proc_category(parts[static_cast<std::size_t>(i)]) != UTF8PROC_CATEGORY_MN) {
      appendRune(out, static_cast<char32_t>(parts[static_cast<std::size_t>(i)]));
    }
  }
  return out;
}

// The parts of a name that can tell the person ("Jürgen Müller" gives
// "Jürgen" and "Müller"; "jürgen.müller" the same): three letters or more,
// each also written without umlauts ("Juergen", "Jurgen").
void addNameParts(PrivacyIdentity& id, std::string_view name) {
  const std::string clean = normalizeNFC(name);
  std::string part;
  auto flush = [&] {
    std::size_t letters = 0;
    for (std::size_t pos = 0; pos < part.size(); pos += runeAt(part, pos).length) {
      const char32_t cp = runeAt(part, pos).cp;
      if (isWordRune(cp) && !(cp >= '0' && cp <= '9')) ++letters;
    }
    if (letters >= 3) {
      addName(id, part);
      std::string spelled;
      std::string plain;
      for (std::size_t pos = 0; pos < part.size();) {
        const Rune r = runeAt(part, pos);
        if (const Transcription* t = transcriptionOf(r.cp)) {
          spelled += t->spelled;
          plain += t->plain;
        } else {
          const std::string base = withoutMarks(r.cp);
          spelled += base;
          plain += base;
        }
        pos += r.length;
      }
      addName(id, spelled);
      addName(id, plain);
    }
    part.clear();
  };
  for (std::size_t pos = 0; pos < clean.size();) {
    const Rune r = runeAt(clean, pos);
    if (isSpaceRune(r.cp) || r.cp == '_' || r.cp == '-' || r.cp == '.' || r.cp == ',') {
      flush();
    } else {
      part.append(clean, pos, r.length);
    }
    pos += r.length;
  }
  flush();
}

void addFolder(PrivacyIdentity& id, const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return;
  std::string text = normalizeNFC(std::filesystem::path(folder).lexically_normal().string());
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.size() <= 1) return;
  if (std::find(id.folders.begin(), id.folders.end(), text) == id.folders.end()) id.folders.push_back(std::move(text));
}

// The folder's own name, trailing slashes left out.
std::string folderNameOf(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return std::string(fileNameOf(folder));
}

// The machine's own name, as the kernel and the shell know it; a dotted
// name also by its first label ("bjoerns-laptop.fritz.box").
std::vector<std::string> machineNames() {
  std::vector<std::string> names;
  std::array<char, 256> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) == 0) names.emplace_back(buffer.data());
  names.push_back(envValue("HOSTNAME"));
  const std::size_t count = names.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (const std::size_t dot = names[i].find('.'); dot != std::string::npos) names.push_back(names[i].substr(0, dot));
  }
  return names;
}

}  // namespace

PrivacyHostLearning::PrivacyHostLearning() { learnedHosts().open(); }
PrivacyHostLearning::~PrivacyHostLearning() { learnedHosts().close(); }

PrivacyIdentity currentPrivacyIdentity() {
  PrivacyIdentity id;
  // A name the machine has that is a plain word ("localhost", "vm") would
  // hide the program's words wherever they stand: only one of three
  // letters or more counts.
  for (std::string& host : machineNames()) {
    if (std::count_if(host.begin(), host.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }) >= 3) {
      addHost(id, std::move(host));
    }
  }
  const PasswordEntry& pw = passwordEntry();
  std::vector<std::string> names = {pw.login, pw.realName, envValue("USER"), envValue("LOGNAME")};
  const std::string home = envValue("HOME");
  for (const std::string& folder : {home, pw.home}) {
    const std::string own = folderNameOf(folder);
    if (folder.starts_with('/') && !isUserDataRoot(own)) names.push_back(own);
    addFolder(id, folder);
  }
  for (const std::string& name : names) addName(id, name);
  addFolder(id, tempDir().string());
  if (auto dir = userConfigDir()) addFolder(id, dir->string());
  if (auto dir = userCacheDir()) addFolder(id, dir->string());
  for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) addFolder(id, envValue(name));
  return id;
}

std::string sanitizeDiagnosticError(std::string_view text) {
  return sanitizeDiagnosticError(text, currentPrivacyIdentity());
}

std::string sanitizeDiagnosticError(std::string_view text, const PrivacyIdentity& given) {
  // Every part of every name counts, in each of its spellings.
  PrivacyIdentity identity = given;
  for (const std::string& name : given.names) addNameParts(identity, name);
  const std::string valid = normalizeNFC(toValidUTF8(text));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= valid.size()) {
    std::size_t end = valid.find_first_of("\r\n", start);
    if (end == std::string::npos) end = valid.size();
    if (end > start) lines.push_back(cleanLine(std::string_view(valid).substr(start, end - start)));
    start = end + 1;
  }
  // A host the text names as one anywhere goes in every mention, and so do
  // those that other texts of the same report named.
  std::vector<std::string> seen;
  for (const std::string& line : lines) learnHosts(line, identity, seen);
  for (std::string& host : learnedHosts().exchange(seen)) addHost(identity, std::move(host));
  for (std::string& host : seen) addHost(identity, std::move(host));
  std::string joined;
  joined.reserve(valid.size());
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += ' ';
    joined += redactLine(line, identity);
  }
  return truncateDiagnosticUTF8(collapseWhiteSpace(withMarkTexts(joined)), 2048, "...");
}

std::string sanitizeDiagnosticVersionOutput(std::string_view text) {
  return truncateDiagnosticUTF8(sanitizeDiagnosticError(text), 256, "...");
}

std::string sanitizeDiagnosticToolVersion(std::string_view tool, std::string_view version) {
  return sanitizeDiagnosticVersionOutput(componentTechnicalVersion(tool, version));
}

std::string sanitizeDiagnosticReportValue(std::string_view value, std::int64_t maximum) {
  return sanitizeDiagnosticValue(sanitizeDiagnosticError(value), maximum);
}

std::string sanitizeDiagnosticReportToken(std::string_view value, std::string_view fallback) {
  std::string token = sanitizeDiagnosticToken(value, fallback);
  if (token != fallback && sanitizeDiagnosticError(token) != token) return std::string(fallback);
  return token;
}

}  // namespace kavrin
