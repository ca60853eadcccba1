#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrin {

// Standard Base64 (RFC 4648, section 4) with "=" fill.
std::string encodeBase64(std::string_view bytes);

// Decodes standard Base64 with "=" fill; carriage returns and line feeds
// anywhere are skipped. nullopt for any other character, a length that is
// not a whole number of groups, or fill anywhere but at the end.
std::optional<std::string> decodeBase64(std::string_view text);

// The URL and file name safe alphabet ("-" and "_"), without fill.
std::string encodeBase64URL(std::string_view bytes);
// Decodes that form strictly: nullopt for fill, "+", "/", any other
// character, or a length that leaves a lone symbol.
std::optional<std::string> decodeBase64URL(std::string_view text);

}  // namespace kavrin
