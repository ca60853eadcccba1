/*
 * Checks file name patterns, edits their placeholders and turns them into yt-dlp output templates,
 * and also reads such templates back into names. When building, the pattern is percent-escaped,
 * placeholders with a known empty value are cut out, the yt-dlp fields absorb the separators
 * around them, and one last pass puts the values in. That order matters, since each step relies on
 * what the previous one left in the pattern. Rendering and the literal base go the other way and
 * understand just the template syntax that is written here. The functions share no changing state,
 * so each result depends on the arguments alone.
 */
#include "download/output_pattern.h"

#include <algorithm>
#include <array>
#include <vector>
#include <fmt/format.h>
#include <re2/re2.h>

#include "text/unicode_text.h"
#include "media/requested_quality.h"
#include "text/ascii_text.h"
#include "text/name_cleaners.h"

namespace kavrin {

namespace {

// The order is shared with the array of values in replacePlaceholders, which pairs them by
// position. A new placeholder must be added at the same place in both.
constexpr std::array<std::string_view, 8> kPlaceholders = {"{title}",   "{artist}", "{playlist}", "{index}",
                                                           "{quality}", "{source}", "{mode}",     "{date}"};

// Tried in this order; the blanks belong to the separator.
constexpr std::array<std::string_view, 3> kOptionalSeparators = {" - ", " \u2013 ", " \u2014 "};

// The expression is compiled once on first use and deliberately left allocated, so no destructor
// runs at program exit while other code might still use it. The media extension pattern is kept
// the same way.
const RE2& driveLetterPattern() {
  static const RE2& re = *new RE2(R"(^[A-Za-z]:)");
  return re;
}
const RE2& mediaExtensionEnding() {
  static const RE2& re = *new RE2(R"((?i)\.(?:mp4|mkv|webm|avi|mp3|m4a|opus|ogg|flac|wav)\s*$)");
  return re;
}

// The comparison is exact, including case and both braces, so {Title} is not accepted for {title}.
bool isPlaceholder(std::string_view text) {
  for (auto p : kPlaceholders) {
    if (p == text) return true;
  }
  return false;
}

bool isBlankOrDot(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '.';
}

// Returns a view into the argument, so the text behind it must outlive the result.
std::string_view trimTrailingBlanksAndDots(std::string_view text) {
  while (!text.empty() && isBlankOrDot(text.back())) text.remove_suffix(1);
  return text;
}

// The separator ending exactly at `pos`, or the empty view.
std::string_view separatorBefore(std::string_view text, std::size_t pos) {
  for (auto sep : kOptionalSeparators) {
    // The length test has to come first: near the start of the text the unsigned subtraction would
    // wrap around and substr would throw.
    if (pos >= sep.size() && text.substr(pos - sep.size(), sep.size()) == sep) return sep;
  }
  return {};
}

std::string_view separatorAfter(std::string_view text, std::size_t pos) {
  for (auto sep : kOptionalSeparators) {
    // A position equal to the text length is fine and simply matches nothing, but one beyond it
    // would make substr throw. The callers pass the end of a span inside the text.
    if (text.substr(pos, sep.size()) == sep) return sep;
  }
  return {};
}

}  // namespace

std::expected<void, Error> validateOutputPattern(std::string_view patternText) {
  const std::string pattern = trimSpace(patternText);
  // A blank pattern is valid because the template builder puts {title} in its place.
  if (pattern.empty()) return {};
  auto fail = [](std::string message) { return std::unexpected(Error(std::move(message))); };
  // The checks for special beginnings run before the general search for path separators. "/x" and
  // "\\\\server" contain separators too and would otherwise get the less exact folder message.
  if (pattern.starts_with('/')) return fail("Dateimuster darf kein absoluter Pfad sein.");
  if (pattern.starts_with('~')) return fail("Dateimuster darf nicht mit ~ beginnen.");
  if (pattern.starts_with("\\\\")) return fail("Dateimuster darf kein UNC-Pfad sein.");
  if (RE2::PartialMatch(pattern, driveLetterPattern())) {
    return fail("Dateimuster darf kein Windows-Laufwerk enthalten.");
  }
  if (pattern.find_first_of("/\\") != std::string::npos) {
    return fail("Dateimuster darf keine Ordner oder Pfadtrenner enthalten.");
  }
  if (pattern.find("..") != std::string::npos) return fail("Dateimuster darf keine '..'-Segmente enthalten.");
  // Blanks and dots at the end are ignored, so that "{title}.MKV. " is still recognised as ending
  // in an extension. The view points into the local pattern, which does not change any more.
  const std::string_view stem = trimTrailingBlanksAndDots(pattern);
  if (RE2::PartialMatch(re2::StringPiece(stem.data(), stem.size()), mediaExtensionEnding())) {
    return fail("Dateimuster bitte ohne Dateiendung eingeben; das gewählte Format wird automatisch ergänzt.");
  }
  // The braced runs ("{" up to the next "}" with no brace between), in
  // text order: each must be a placeholder, and no brace may remain
  // outside them.
  std::string rest;
  rest.reserve(pattern.size());
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const std::size_t open = pattern.find('{', pos);
    if (open == std::string::npos) break;
    const std::size_t next = pattern.find_first_of("{}", open + 1);
    // This opening brace has no partner. It goes to the rest, and the scan resumes at the next
    // opening brace, so "{{title}" leaves one brace in the rest, still accepts {title}, and fails
    // at the end.
    if (next == std::string::npos || pattern[next] == '{') {
      rest.append(pattern, pos, (next == std::string::npos ? pattern.size() : next) - pos);
      pos = next == std::string::npos ? pattern.size() : next;
      continue;
    }
    const std::string_view braced = std::string_view(pattern).substr(open, next - open + 1);
    if (!isPlaceholder(braced)) {
      return fail(fmt::format("Unbekannter Platzhalter im Dateimuster: {}", braced));
    }
    // The text before the placeholder is kept because it may hold a stray closing brace. In
    // "{title} a} {date}" that brace is found only through the rest.
    rest.append(pattern, pos, open - pos);
    pos = next + 1;
  }
  rest.append(pattern, std::min(pos, pattern.size()));
  if (rest.find_first_of("{}") != std::string::npos) {
    return fail("Dateimuster enthält unvollständige geschweifte Klammern.");
  }
  return {};
}

namespace {

// Where an occurrence of a placeholder stands, with the bracket pair that
// holds it alone ("[{date}]", "({quality})"): brackets without a value in
// them go with it.
struct PlaceholderSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view open;
  std::string_view close;
};

// Brackets count only when they touch the placeholder on both sides. In "{title} [{date}]" the
// placeholder covers 9 to 15 and the span 8 to 16, while "[{date} x]" keeps its brackets. The
// returned bracket views point into the text and must not be read after it changes.
PlaceholderSpan spanOf(std::string_view text, std::size_t hit, std::size_t length) {
  static constexpr std::array<std::pair<char, char>, 2> kBrackets = {{{'(', ')'}, {'[', ']'}}};
  PlaceholderSpan span{hit, hit + length, {}, {}};
  for (const auto& [open, close] : kBrackets) {
    if (hit > 0 && hit + length < text.size() && text[hit - 1] == open && text[hit + length] == close) {
      span = {hit - 1, hit + length + 1, text.substr(hit - 1, 1), text.substr(hit + length, 1)};
      break;
    }
  }
  return span;
}

// What goes with a placeholder that comes out empty, around its span: one
// optional separator (before it, else after it), else one blank, so that
// neither a dash nor a doubled, leading or trailing blank stays behind.
struct AdjacentText {
  std::size_t before = 0;  // characters taken before the span
  std::size_t after = 0;   // characters taken after it
};

AdjacentText adjacentTextOf(std::string_view text, const PlaceholderSpan& span) {
  // Only one separator goes, the one in front if there is one. Removing the artist from "{title} -
  // {artist} - {quality}" therefore leaves "{title} - {quality}" with a single dash.
  if (auto sep = separatorBefore(text, span.begin); !sep.empty()) return {sep.size(), 0};
  if (auto sep = separatorAfter(text, span.end); !sep.empty()) return {0, sep.size()};
  const bool blankBefore = span.begin > 0 && text[span.begin - 1] == ' ';
  const bool blankAfter = span.end < text.size() && text[span.end] == ' ';
  // A blank in front is taken only if another blank or the end of the text follows. With "a
  // {date}b" nothing is taken, since the remaining blank still divides the two words.
  if (blankBefore && (blankAfter || span.end == text.size())) return {1, 0};
  if (blankAfter && span.begin == 0) return {0, 1};
  return {};
}

}  // namespace

std::string replaceOptionalFilenamePlaceholder(std::string_view patternText, std::string_view placeholder,
                                               std::string_view value) {
  std::string pattern(patternText);
  // An empty search text is found at every position, so the removal loop below would run forever.
  if (placeholder.empty()) return pattern;
  if (!value.empty()) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = pattern.find(placeholder, pos)) != std::string::npos;) {
      out.append(pattern, pos, hit - pos);
      out.append(value);
      // The search continues behind the inserted value, so a value that contains the placeholder
      // is not replaced again.
      pos = hit + placeholder.size();
    }
    out.append(pattern, pos);
    return out;
  }
  // The search starts over after each removal, as the offsets have shifted. It ends because each
  // round shortens the pattern by at least the placeholder.
  for (std::size_t hit; (hit = pattern.find(placeholder)) != std::string::npos;) {
    const PlaceholderSpan span = spanOf(pattern, hit, placeholder.size());
    const AdjacentText adjacent = adjacentTextOf(pattern, span);
    pattern.erase(span.begin - adjacent.before, adjacent.before + (span.end - span.begin) + adjacent.after);
  }
  return pattern;
}

// Moves the text around a placeholder into its yt-dlp field. From "{title} [{date}] x" the blank
// and both brackets go into the token, which becomes "%(upload_date>%Y-%m-%d& [{}]|)s", and the
// pattern becomes "{title}{date} x".
std::pair<std::string, std::string> absorbOptionalFilenameSeparator(std::string_view patternText,
                                                                    std::string_view placeholder,
                                                                    std::string_view tokenText) {
  std::string pattern(patternText);
  std::string token(tokenText);
  const std::size_t hit = placeholder.empty() ? std::string::npos : pattern.find(placeholder);
  if (hit == std::string::npos) return {pattern, token};
  const std::size_t amp = token.find('&');
  const std::size_t end = token.find("|)s");
  // Only a token with a replacement part and an empty default can carry the text. Others, such as
  // plain literals or a field with a default word, come back unchanged, and so does the pattern.
  if (amp == std::string::npos || end == std::string::npos || end < amp) return {pattern, token};
  const PlaceholderSpan span = spanOf(pattern, hit, placeholder.size());
  const AdjacentText adjacent = adjacentTextOf(pattern, span);
  // The field prints its brackets and its separator only with a value.
  const std::string prefix = pattern.substr(span.begin - adjacent.before, adjacent.before) + std::string(span.open);
  const std::string suffix = std::string(span.close) + pattern.substr(span.end, adjacent.after);
  // The later position is filled first, so that the position of the ampersand stays right for the
  // second insertion.
  token.insert(end, suffix);
  token.insert(amp + 1, prefix);
  // The rear part is erased before the front one for the same reason. Only the sizes of the
  // bracket views are used from here on, because their text has been overwritten.
  pattern.erase(span.end - span.close.size(), span.close.size() + adjacent.after);
  pattern.erase(span.begin - adjacent.before, adjacent.before + span.open.size());
  return {pattern, token};
}

// Makes the pattern agree with the two options: a missing artist goes in front, a missing quality
// at the end, and switched-off ones disappear with their separator. A placeholder that the pattern
// already has keeps its place.
std::string applyFilenameOptionPattern(std::string_view patternText, bool artist, bool quality) {
  std::string pattern = trimSpace(patternText);
  if (pattern.empty()) pattern = "{title}";
  if (artist) {
    if (pattern.find("{artist}") == std::string::npos) pattern = "{artist} - " + pattern;
  } else {
    pattern = replaceOptionalFilenamePlaceholder(pattern, "{artist}", "");
  }
  if (quality) {
    if (pattern.find("{quality}") == std::string::npos) pattern += " - {quality}";
  } else {
    pattern = replaceOptionalFilenamePlaceholder(pattern, "{quality}", "");
  }
  pattern = trimSpace(pattern);
  // Removing the only placeholder can empty the pattern, as with "{artist}" and the artist
  // switched off, and a download still needs a name.
  if (pattern.empty()) pattern = "{title}";
  return pattern;
}

std::string escapeTemplatePercent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

// Fills in the placeholders in a single pass from left to right, so inserted values are not
// searched again. A null pointer leaves its placeholder standing as text.
std::string replacePlaceholders(std::string_view pattern, const placeholderValues& values) {
  const std::array<const std::string*, 8> byIndex = {values.title,   values.artist, values.playlist, values.index,
                                                     values.quality, values.source, values.mode,     values.date};
  std::string out;
  out.reserve(pattern.size() + 32);
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const std::size_t open = pattern.find('{', pos);
    if (open == std::string_view::npos) break;
    out.append(pattern, pos, open - pos);
    bool replaced = false;
    for (std::size_t i = 0; i < kPlaceholders.size(); ++i) {
      if (byIndex[i] != nullptr && pattern.substr(open, kPlaceholders[i].size()) == kPlaceholders[i]) {
        out.append(*byIndex[i]);
        pos = open + kPlaceholders[i].size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      // This brace starts no replaceable placeholder, so it is copied alone and the scan moves on
      // by one character. With the title A, "{{title}" becomes "{A".
      out.push_back('{');
      pos = open + 1;
    }
  }
  if (pos < pattern.size()) out.append(pattern, pos);
  return out;
}

std::string buildOutputTemplateWithLiterals(std::string_view patternText, std::string_view mode,
                                            std::string_view quality, const outputTemplateLiterals& literals) {
  std::string pattern = trimSpace(patternText);
  if (pattern.empty()) pattern = "{title}";
  // This must happen before any field goes in, because the percent signs of the fields have to
  // stay single. The placeholders contain none and are not affected.
  pattern = escapeTemplatePercent(pattern);

  // Known values first: an empty one takes its placeholder away with its
  // separator, brackets or blank, before the tool's fields claim what
  // stands around them.
  struct Known {
    std::string_view placeholder;
    bool known;
    const std::string& value;
  };
  // Title and quality are not in this list: the title is not optional, and the quality has no
  // literal of its own but comes from the mode and quality arguments.
  const Known known[] = {
      {"{artist}", literals.useArtist, literals.artist}, {"{playlist}", literals.usePlaylist, literals.playlist},
      {"{source}", literals.useSource, literals.source}, {"{date}", literals.useDate, literals.date},
      {"{index}", literals.useIndex, literals.index},    {"{mode}", literals.useMode, literals.mode}};
  for (const Known& k : known) {
    if (k.known && k.value.empty()) pattern = replaceOptionalFilenamePlaceholder(pattern, k.placeholder, "");
  }

  // The tool's fields, in the order they stand: each prints the separator,
  // brackets or blank around it only with a value.
  struct Field {
    std::string_view placeholder;
    std::string token;
  };
  std::vector<Field> fields;
  // A quality that only the tool can tell becomes a field that absorbs its separator. A fixed one
  // is plain text and is fetched further below.
  if (isDynamicOutputQualityToken(mode, quality))
    fields.push_back({"{quality}", buildOutputQualityToken(mode, quality)});
  if (!literals.useArtist) fields.push_back({"{artist}", "%(artist,creator&{}|)s"});
  if (!literals.usePlaylist) fields.push_back({"{playlist}", "%(playlist_title,playlist&{}|)s"});
  if (!literals.useSource) fields.push_back({"{source}", "%(webpage_url_domain,extractor_key,extractor&{}|)s"});
  if (!literals.useDate) fields.push_back({"{date}", "%(upload_date>%Y-%m-%d&{}|)s"});
  // Going from left to right lets each field take the separator in front of it and leaves the next
  // one to its neighbour. A placeholder that is absent gives npos, the largest value, and sorts to
  // the end.
  std::sort(fields.begin(), fields.end(), [&pattern](const Field& a, const Field& b) {
    return pattern.find(a.placeholder) < pattern.find(b.placeholder);
  });
  for (Field& f : fields) {
    if (pattern.find(f.placeholder) != std::string::npos) {
      // The function returns copies, so the pattern can be assigned here although it was also
      // passed in as a view.
      std::tie(pattern, f.token) = absorbOptionalFilenameSeparator(pattern, f.placeholder, f.token);
    }
  }
  // A listed field wins, with the separators it has absorbed. The fallback is used for values that
  // are known literals and therefore have no field.
  const auto fieldToken = [&fields](std::string_view placeholder, std::string fallback) {
    for (const Field& f : fields) {
      if (f.placeholder == placeholder) return f.token;
    }
    return fallback;
  };

  // Only the title is cleaned for file names here. The other literals just get their percent signs
  // doubled, so they must arrive ready for use in a name.
  const std::string title =
      literals.useTitle ? escapeTemplatePercent(sanitizeAutomaticFilenameSegment(literals.title, "Unbenannt", false))
                        : std::string("%(title,fulltitle|Unbenannt)s");
  const std::string artist = fieldToken("{artist}", escapeTemplatePercent(literals.artist));
  const std::string playlist = fieldToken("{playlist}", escapeTemplatePercent(literals.playlist));
  const std::string source = fieldToken("{source}", escapeTemplatePercent(literals.source));
  const std::string date = fieldToken("{date}", escapeTemplatePercent(literals.date));
  const std::string qualityToken = fieldToken("{quality}", buildOutputQualityToken(mode, quality));
  // The index token stays as it is: the episode and playlist-order
  // prefixes replace it later.
  const std::string index = literals.useIndex ? escapeTemplatePercent(literals.index) : "%(playlist_index|)s";
  const std::string modeToken = literals.useMode ? escapeTemplatePercent(literals.mode) : "%(ext|)s";

  std::string out =
      replacePlaceholders(pattern, {&title, &artist, &playlist, &index, &qualityToken, &source, &modeToken, &date});
  // A pattern that brings its own ".%(ext)s" does not match here, since escaping has made it
  // ".%%(ext)s". It stays as visible text and the real extension field is still added.
  if (out.find(".%(ext)s") == std::string::npos) out += ".%(ext)s";
  return out;
}

// Evaluates a template without running yt-dlp. The callback gets one field name at a time and
// returns its text, where an empty string means that the field has no value.
std::string renderOutputTemplate(std::string_view t, const std::function<std::string(std::string_view)>& value) {
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] != '%') {
      out.push_back(t[i++]);
      continue;
    }
    if (t.substr(i, 2) == "%%") {
      out.push_back('%');
      i += 2;
      continue;
    }
    // A field ends at the first ")s" after its opening. A percent sign without a complete field
    // behind it is copied as ordinary text.
    const std::size_t close = t.substr(i, 2) == "%(" ? t.find(")s", i + 2) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out.push_back(t[i++]);
      continue;
    }
    std::string_view inner = t.substr(i + 2, close - i - 2);
    i = close + 2;
    std::string_view fallback;
    // The parts are split off from the back: default, replacement, then date format.
    // "upload_date>%Y-%m-%d& [{}]|" gives an empty default, the replacement " [{}]" and the name
    // upload_date.
    if (const auto bar = inner.find('|'); bar != std::string_view::npos) {
      fallback = inner.substr(bar + 1);
      inner = inner.substr(0, bar);
    }
    std::string_view replacement;
    bool replaces = false;
    if (const auto amp = inner.find('&'); amp != std::string_view::npos) {
      replacement = inner.substr(amp + 1);
      replaces = true;
      inner = inner.substr(0, amp);
    }
    // The date format is dropped and not applied, so the callback has to return the date already
    // in its final form.
    if (const auto gt = inner.find('>'); gt != std::string_view::npos) inner = inner.substr(0, gt);
    std::string found;
    // The names are alternatives in order of preference, and the first one with a value ends the
    // search. For "title,fulltitle" the second is asked only if the first is empty.
    while (!inner.empty() && found.empty()) {
      const auto comma = inner.find(',');
      found = value(inner.substr(0, comma));
      inner = comma == std::string_view::npos ? std::string_view() : inner.substr(comma + 1);
    }
    // Without a value the replacement is skipped as a whole, including the separators absorbed
    // into it, and only the default is printed.
    if (found.empty()) {
      out.append(fallback);
    } else if (replaces) {
      out += replaceAll(replacement, "{}", found);
    } else {
      out += found;
    }
  }
  return out;
}

// Gives the finished base name if the template leaves nothing for the tool to fill in except the
// extension. "5%% - 100%% live.%(ext)s" gives "5% - 100% live", while a template with any other
// field, or without that ending, gives nullopt.
std::optional<std::string> literalTemplateBase(std::string_view outputTemplate) {
  constexpr std::string_view kExt = ".%(ext)s";
  if (!outputTemplate.ends_with(kExt)) return std::nullopt;
  const std::string_view stem = outputTemplate.substr(0, outputTemplate.size() - kExt.size());
  std::string base;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    if (stem[i] != '%') {
      base.push_back(stem[i]);
    } else if (i + 1 < stem.size() && stem[i + 1] == '%') {
      base.push_back('%');
      ++i;
    } else {
      // A single percent sign may open a field whose value is not known here, so no partial name
      // is returned.
      return std::nullopt;
    }
  }
  return base;
}

}  // namespace kavrin
