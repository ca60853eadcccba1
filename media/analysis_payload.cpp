/*
 * Picks a decodable info document out of a tool's mixed output and sorts its formats into
 * protected, image-like and downloadable ones. The format tests build on each other: the
 * downloadable test first rules out DRM and images, then accepts a real codec, a plain media file
 * or undeclared codecs. They all rest on one distinction, that an empty codec means unknown while
 * "none" means the stream is absent.
 */
#include "media/analysis_payload.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/unicode_text.h"
#include "text/media_extensions.h"

namespace kavrin {

namespace {

std::string joinedFormatWords(const formatEntry& f) {
  std::string joined;
  for (const std::string* part : {&f.format, &f.format_note, &f.resolution, &f.ext, &f.protocol}) {
    // The space keeps two fields from forming a word together, such as "jp" and "g". Empty fields
    // still add theirs.
    if (part != &f.format) joined.push_back(' ');
    joined.append(trimView(*part));
  }
  return toLowerText(joined);
}

bool isRealCodec(std::string_view codec) {
  std::string_view c = trimView(codec);
  return !c.empty() && !equalFoldText(c, "none");
}

bool isDeclaredNone(std::string_view codec) { return equalFoldText(trimView(codec), "none"); }

}  // namespace

// Walks the lines from last to first, with `end` just past the current line. For
// "warning\n{...}\ndone" it skips "done" and tries the object next.
std::optional<mediaProbePayload> parseMediaProbePayload(std::string_view output) {
  std::string_view trimmed = trimView(output);
  if (trimmed.empty()) return std::nullopt;
  std::size_t end = trimmed.size();
  while (true) {
    // Searching from end - 1 leaves out the newline already handled. At end 0 the subtraction
    // would wrap round and search the whole text again, hence the check.
    std::size_t nl = end == 0 ? std::string_view::npos : trimmed.rfind('\n', end - 1);
    std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    std::string_view line = trimView(trimmed.substr(begin, end - begin));
    if (line.starts_with('{')) {
      if (auto payload = decodeMediaProbePayloadText(line)) return payload;
    }
    if (nl == std::string_view::npos) break;
    end = nl;
  }
  // Reached when no single line decodes, as with a document spread over several lines.
  return decodeMediaProbePayloadText(trimmed);
}

bool formatHasDRM(const formatEntry& format) {
  const Json& v = format.has_drm;
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return v.get<double>() != 0;
    case Json::value_t::string: {
      const std::string t = toLowerText(trimView(v.get_ref<const std::string&>()));
      // Any other text, including "false" and an empty one, counts as no DRM.
      return t == "true" || t == "yes" || t == "1" || t == "maybe";
    }
    default:
      return true;  // a list or object always prints as something
  }
}

bool formatLooksLikeImageOnlyOrPlaceholder(const formatEntry& format) {
  static constexpr std::string_view kWords[] = {"storyboard", "images", "image", "thumbnail", "mhtml",
                                                "jpg",        "jpeg",   "png",   "webp"};
  const std::string joined = joinedFormatWords(format);
  for (auto word : kWords) {
    // Matches inside longer words too, so a note with "imagery" rules a format out. The text is
    // lower case by now, so kWords must be as well.
    if (joined.find(word) != std::string::npos) return true;
  }
  return false;
}

bool formatIsPlainMediaFile(const formatEntry& format) {
  // One "none" is not enough to refuse: an audio file may declare only its missing video.
  if (isDeclaredNone(format.vcodec) && isDeclaredNone(format.acodec)) return false;
  std::string_view ext = trimView(format.ext);
  if (ext.empty()) return false;
  std::string dotted = ".";
  dotted.append(ext);
  if (!isMediaExtension(dotted)) return false;
  const std::string protocol = toLowerText(trimView(format.protocol));
  return protocol == "http" || protocol == "https";
}

bool formatHasUndeclaredCodecs(const formatEntry& format) {
  if (isRealCodec(format.vcodec) || isRealCodec(format.acodec)) return false;
  // An empty vcodec with acodec "none" gives true; "none" for both gives false.
  return trimView(format.vcodec).empty() || trimView(format.acodec).empty();
}

bool formatLooksLikeDownloadableMedia(const formatEntry& format) {
  if (formatHasDRM(format) || formatLooksLikeImageOnlyOrPlaceholder(format)) return false;
  return isRealCodec(format.vcodec) || isRealCodec(format.acodec) || formatIsPlainMediaFile(format) ||
         formatHasUndeclaredCodecs(format);
}

bool payloadHasOnlyImageLikeFormats(const mediaProbePayload& payload) {
  // Without this check an empty list would pass as all images.
  if (payload.formats.empty()) return false;
  for (const auto& f : payload.formats) {
    if (!formatLooksLikeImageOnlyOrPlaceholder(f)) return false;
  }
  return true;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    // Overflow needs two operands of the same sign, so b's sign alone tells which end was crossed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

bool anyFormat(const mediaProbePayload& payload, bool (*test)(const formatEntry&)) {
  return std::any_of(payload.formats.begin(), payload.formats.end(), test);
}

}  // namespace kavrin
