/*
 * Derives one format from the link of an entry without formats, going by the kind of file its path
 * names. The checks run from cheap to specific, and the first that fails ends with no format.
 */
#include "analysis/unresolved_entry_format.h"

#include "media/payload_checks.h"
#include "media/file_classification.h"
#include "net/web_url.h"
#include "text/unicode_text.h"

namespace kavrin {

std::optional<formatEntry> unresolvedEntryFormat(const mediaProbePayload& entry) {
  if (!entry.formats.empty() || (entry.type != "url" && entry.type != "url_transparent")) return std::nullopt;
  // A view into `entry.url`, not a copy; it is used only while the entry is alive.
  const std::string_view link = trimView(entry.url);
  auto url = parseWebURL(link);
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->hostname().empty()) return std::nullopt;
  const LibraryFileClass kind = classifyLibraryFile(url->path);
  if (!kind.isMedia()) return std::nullopt;
  formatEntry format;
  format.url = withoutToolLinkDecorations(link);
  format.ext = toLowerText(kind.container);
  format.protocol = url->scheme;
  // Only a declared "none" rules video out; an audio file has none.
  if (kind.type == LibraryFileType::audio) format.vcodec = "none";
  return format;
}

}  // namespace kavrin
