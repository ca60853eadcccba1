#pragma once

// The file-name pattern language of downloads: literal text and the eight
// placeholders {title} {artist} {playlist} {index} {quality} {source} {mode}
// {date}. A separator " - ", " – " or " — " standing next to a placeholder
// belongs to it and disappears with an empty value, so names never keep a
// dangling dash. This file validates patterns, removes placeholders and
// turns a pattern into the output template that yt-dlp receives with "-o".

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace kavrin {

// Nothing for a valid pattern (a blank one included), else the German
// message the page shows.
std::expected<void, Error> validateOutputPattern(std::string_view pattern);

// The name options folded into a pattern: an artist in front, the quality
// at the end, or either removed with its separator. Empty means "{title}".
std::string applyFilenameOptionPattern(std::string_view pattern, bool artist, bool quality);

// A non-empty value replaces every occurrence; an empty one removes each
// occurrence together with the brackets that hold it alone and one
// adjacent separator (before it, else after), else one adjacent blank: no
// dash, empty brackets or stray blank stays behind.
std::string replaceOptionalFilenamePlaceholder(std::string_view pattern, std::string_view placeholder,
                                               std::string_view value);

// Moves what stands around the first occurrence of the placeholder (the
// brackets that hold it alone, a separator, else a blank) into a yt-dlp
// field that may come out empty ("%(artist,creator&{}|)s" becomes
// "%(artist,creator& - {}|)s"), so that text is printed only with a
// value. Answers (pattern, token).
std::pair<std::string, std::string> absorbOptionalFilenameSeparator(std::string_view pattern,
                                                                    std::string_view placeholder,
                                                                    std::string_view token);

// Values already known when the template is built: a set flag writes the
// text literally instead of the yt-dlp field (an empty text then removes the
// placeholder with its separator).
struct outputTemplateLiterals {
  bool useTitle = false;
  bool useArtist = false;
  bool usePlaylist = false;
  bool useIndex = false;
  bool useSource = false;
  bool useDate = false;
  bool useMode = false;
  std::string title;
  std::string artist;
  std::string playlist;
  std::string index;
  std::string source;
  std::string date;  // YYYY-MM-DD
  std::string mode;  // the output extension
};

std::string buildOutputTemplateWithLiterals(std::string_view pattern, std::string_view mode, std::string_view quality,
                                            const outputTemplateLiterals& literals);

// Every "%" doubled: literal text inside a yt-dlp output template.
std::string escapeTemplatePercent(std::string_view text);

// The base name of a template that names one literal file ("NAME.%(ext)s"),
// unescaped; nothing when the tool fills in any part of it.
std::optional<std::string> literalTemplateBase(std::string_view outputTemplate);

// The text the tool makes of an output template, for the fields `value`
// knows: "%%" is a percent sign; "%(a,b>format&repl|default)s" takes the
// first of the fields that is not empty and writes it through `repl` ("{}"
// standing for it) or as it is, else `default` (the format is the caller's
// business: a date comes already written). Only the forms the program's
// own templates use.
std::string renderOutputTemplate(std::string_view outputTemplate,
                                 const std::function<std::string(std::string_view field)>& value);

// The eight placeholders replaced in one pass (inserted values are not
// scanned again); a placeholder without a value in `values` stays.
struct placeholderValues {
  const std::string* title = nullptr;
  const std::string* artist = nullptr;
  const std::string* playlist = nullptr;
  const std::string* index = nullptr;
  const std::string* quality = nullptr;
  const std::string* source = nullptr;
  const std::string* mode = nullptr;
  const std::string* date = nullptr;
};
std::string replacePlaceholders(std::string_view pattern, const placeholderValues& values);

}  // namespace kavrin
