/*
 * Turns arbitrary text into tag values and file-name parts by walking it one code point at a time
 * and copying, replacing or dropping each. sanitizeAutomaticFilenameSegment drives the file-name
 * path: trim, the optional compatibility filter, then cleanFilenameSegment, and the same again on
 * the fallback when nothing is left. Both file-name cleaners normalise and replace colon
 * separators before they map single characters, then collapse blanks and trim. Tag values take a
 * separate path through cleanEmbeddedMetadataValue. The only shared state is the two compiled
 * patterns.
 */
#include "text/name_cleaners.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include "text/unicode_text.h"

namespace kavrin {
namespace {

// A colon followed by blanks or tabs reads as a title separator.
const RE2& colonSeparatorPattern() {
  // Built on first use and never deleted, so it stays usable during program exit. A blank must
  // follow the colon: "Titel: Teil 2" matches, while "12:30" does not and gets its "-" from the
  // character mapping.
  static const RE2& re = *new RE2("[ \\t]*:[ \\t]+");
  return re;
}

// Device names that Windows file systems refuse as a file stem; names are
// kept portable because libraries get copied between machines.
const RE2& reservedDeviceNamePattern() {
  static const RE2& re = *new RE2("(?i)^(?:con|prn|aux|nul|clock\\$|com[1-9¹²³]|lpt[1-9¹²³])$");
  return re;
}

std::string replaceColonSeparators(std::string text) {
  RE2::GlobalReplace(&text, colonSeparatorPattern(), " - ");
  return text;
}

bool isForbiddenNameChar(char32_t cp) {
  switch (cp) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

bool isControlChar(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || isBidiControl(cp); }

bool isAsciiBlank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string collapseAsciiBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inRun = false;
  for (char c : text) {
    if (isAsciiBlank(c)) {
      if (!inRun) out.push_back(' ');
      inRun = true;
    } else {
      out.push_back(c);
      inRun = false;
    }
  }
  return out;
}

// Trims leading and trailing bytes of an ASCII set.
std::string trimAsciiSet(std::string_view text, std::string_view set) {
  // Searching by byte cannot split a character, because ASCII bytes never occur inside a
  // multi-byte UTF-8 sequence.
  auto begin = text.find_first_not_of(set);
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(set);
  return std::string(text.substr(begin, end - begin + 1));
}

bool isLetterNumberOrMark(char32_t cp) {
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

// Reserved device stems get a "_": "con.txt" -> "con_.txt".
std::string protectReservedDeviceName(std::string text) {
  auto dot = text.find('.');
  std::string_view whole(text);
  std::string_view stem = dot == std::string::npos ? whole : whole.substr(0, dot);
  // Blanks before the dot are ignored for the match and left out of the result: "Aux . mp3" has
  // the stem "Aux " and becomes "Aux_. mp3".
  auto last = stem.find_last_not_of(" .");
  stem = last == std::string_view::npos ? std::string_view() : stem.substr(0, last + 1);
  if (!RE2::FullMatch(stem, reservedDeviceNamePattern())) return text;
  std::string out(stem);
  out.push_back('_');
  if (dot != std::string::npos) out.append(whole.substr(dot));
  return out;
}

}  // namespace

bool isBidiControl(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string withoutBidiControls(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    auto r = decodeRuneAt(value, i);
    if (!r.valid || !isBidiControl(r.cp)) out.append(value.substr(i, r.length));
    i += r.length;
  }
  return out;
}

std::string cleanEmbeddedMetadataValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  bool pendingBlank = false;
  for (std::size_t i = 0; i < value.size();) {
    auto r = decodeRuneAt(value, i);
    if (r.valid && isUnicodeSpace(r.cp)) {
      // A blank is only remembered here and written before the next visible character, so leading
      // and trailing white space leave nothing behind.
      pendingBlank = !out.empty();
    } else {
      if (pendingBlank) out.push_back(' ');
      pendingBlank = false;
      if (!r.valid) {
        appendRune(out, 0xFFFD);
      } else if (r.cp == '\\') {
        out.push_back('/');
      } else {
        out.append(value.substr(i, r.length));
      }
    }
    i += r.length;
  }
  return out;
}

std::string cleanFilenameSegment(std::string_view value) {
  // Colon separators must be replaced before the loop below, which would turn the colon of "Titel:
  // Teil" into a bare "-".
  std::string text = trimSpace(replaceColonSeparators(normalizeNFC(value)));
  std::string mapped;
  mapped.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto r = decodeRuneAt(text, i);  // text is valid UTF-8 after normalising
    // Tested before isControlChar, which also covers these three and would drop them, joining the
    // words on either side.
    if (r.cp == '\t' || r.cp == '\n' || r.cp == '\r') {
      mapped.push_back(' ');
    } else if (isForbiddenNameChar(r.cp)) {
      mapped.push_back('-');
    } else if (!isControlChar(r.cp)) {
      mapped.append(text, i, r.length);
    }
    i += r.length;
  }
  // The device-name check comes last because trimming can expose such a name: "nul:" maps to
  // "nul-", is trimmed to "nul" and ends as "nul_".
  return protectReservedDeviceName(trimAsciiSet(collapseAsciiBlanks(mapped), " .-"));
}

std::string cleanFilenameCompatibilityText(std::string_view value) {
  std::string text = trimSpace(replaceColonSeparators(normalizeNFC(value)));
  std::string mapped;
  mapped.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto r = decodeRuneAt(text, i);
    const char32_t cp = r.cp;
    // Must precede the printable-ASCII branch, which would keep characters such as "*" and "?".
    if (isForbiddenNameChar(cp)) {
      mapped.push_back(' ');
    } else if (cp == 0x200C || cp == 0x200D || cp == 0xFE0E || cp == 0xFE0F) {
      // joiners and variation selectors vanish so the letters around them join
    } else if (cp == 0x2013 || cp == 0x2014 || cp == 0x2212) {
      mapped.push_back('-');
    } else if (cp >= 0x2018 && cp <= 0x201F) {
      mapped.push_back('\'');
    } else if (isLetterNumberOrMark(cp)) {
      // Variation selectors count as marks, so they would be kept here if the branch for joiners
      // had not caught them first.
      mapped.append(text, i, r.length);
    } else if (isUnicodeSpace(cp)) {
      mapped.push_back(' ');
    } else if (cp >= 0x21 && cp <= 0x7E) {
      mapped.push_back(static_cast<char>(cp));
    } else {
      mapped.push_back(' ');
    }
    i += r.length;
  }
  return trimAsciiSet(collapseAsciiBlanks(mapped), " .-_");
}

std::string sanitizeAutomaticFilenameSegment(std::string_view value, std::string_view fallback, bool compatibility) {
  // The compatibility filter has to run first: it trims "_" from the ends and would strip the one
  // that cleanFilenameSegment adds to "con".
  auto clean = [compatibility](std::string_view text) {
    std::string s = trimSpace(text);
    if (compatibility) s = cleanFilenameCompatibilityText(s);
    return cleanFilenameSegment(s);
  };
  std::string out = clean(value);
  if (!out.empty()) return out;
  return clean(fallback);
}

std::string firstCleanedMetadata(std::initializer_list<std::string_view> candidates) {
  for (std::string_view candidate : candidates) {
    if (std::string cleaned = cleanEmbeddedMetadataValue(candidate); !cleaned.empty()) return cleaned;
  }
  return {};
}

}  // namespace kavrin
