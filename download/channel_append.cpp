/*
 * Builds a file-name suffix from the link's video id and the selected quality, and splices it into
 * an output template. The template function asks channelAppendSuffix itself, so both agree on when
 * there is none.
 */
#include "download/channel_append.h"

#include <fmt/format.h>

#include "media/channel_links.h"
#include "media/requested_quality.h"
#include "text/name_cleaners.h"

namespace kavrin {

std::string channelAppendSuffix(const DownloadRequest& request) {
  if (!request.channelAppend || request.playlistOrderNumbering) return {};
  const std::string id = channelVideoID(request.url);
  const std::string quality = selectedOutputQuality(request.mode, request.videoQuality, request.audioQuality);
  if (id.empty() || quality.empty()) return {};
  return fmt::format(" [{}-{}]", cleanFilenameSegment(id), cleanFilenameSegment(quality));
}

std::string channelAppendOutputPattern(std::string_view outputTemplate, const DownloadRequest& request) {
  const std::string suffix = channelAppendSuffix(request);
  if (suffix.empty()) return std::string(outputTemplate);
  constexpr std::string_view kExt = ".%(ext)s";
  std::string out(outputTemplate);
  // A template without this ending is kept whole and still gets the extension field at the end.
  if (out.ends_with(kExt)) out.resize(out.size() - kExt.size());
  for (char c : suffix) {
    out.push_back(c);
    // "50%" becomes "50%%"; a single "%" would start a template field.
    if (c == '%') out.push_back('%');
  }
  return out + std::string(kExt);
}

}  // namespace kavrin
