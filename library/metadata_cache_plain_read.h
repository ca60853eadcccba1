#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "library/metadata_cache.h"

namespace kavrin {

// A quick reader for the entries in the form this program writes them: a
// listing of ten thousand cached files spends most of its time decoding
// their entries, and the general reader pays for what that form never
// holds (keys in other letter cases, nulls, unknown keys, \u escapes).
// These readers take only that form, exactly as the general reader would
// (the same strings, numbers and times); anything else (and any fault)
// answers nothing, and the caller reads the text by the general reader,
// which then judges it.

// The members of an entry table without its braces ("\"key\": {...}, ..."),
// as the folder index marks a stretch of them; the keys must come in
// strictly rising byte order, as they are written.
class LibraryCacheEntriesReader {
 public:
  explicit LibraryCacheEntriesReader(std::map<std::string, libraryMetadataCacheEntry>& into) : into_(into) {}

  // Takes the whole members at the start of `text`: how many bytes they
  // were (up to and with the comma after the last one), or nothing when the
  // text leaves the form. The rest (a member cut off where the text ends) is
  // to be offered again with the bytes that follow it. With `last`, the
  // text ends the table and is taken whole or not at all.
  std::optional<std::size_t> take(std::string_view text, bool last);

 private:
  std::map<std::string, libraryMetadataCacheEntry>& into_;
  bool afterComma_ = false;
};

// A JSON string alone (a key as a line of the changes file holds it).
std::optional<std::string> readPlainJsonString(std::string_view text);

// One entry as a compact line of the changes file holds it ("{...}").
std::optional<libraryMetadataCacheEntry> readPlainLibraryCacheEntry(std::string_view text);

}  // namespace kavrin
