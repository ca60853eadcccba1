#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// Lexical path cleaning: repeated separators collapse, "." elements go, ".."
// removes the element before it (never above the root), no trailing slash;
// an empty result is ".". Touches no file.
std::string cleanPath(std::string_view path);

// Path equality as the whole program uses it: both paths cleaned lexically
// (cleanPath), never trimmed or made absolute. Linux file systems are
// case-sensitive, so the comparison is exact; case-insensitive equality
// would only be right for case-insensitive volumes.
bool sameCleanPath(std::string_view a, std::string_view b);

// Lexical path pieces. The last element of a path (the whole text when it
// holds no slash); its extension from its last "." with the dot, or "" (a dot
// in a folder's name is no extension); the name without that extension; and
// the folder part ("." for a bare name, "/" for an element of the root).
std::string_view fileNameOf(std::string_view path);
std::string_view fileExtension(std::string_view path);
std::string_view fileStem(std::string_view path);
std::string parentPath(std::string_view path);

// A C string ends at its first NUL byte, so a text holding one would reach a
// system call cut short and name something else than what was checked.
// Everything that hands a path, an argument or an environment entry to the
// system refuses such a text.
inline bool holdsNulByte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace kavrin
