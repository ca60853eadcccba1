// Decoding of yt-dlp info documents into mediaProbePayload, by the
// payload's tables (media/analysis_payload.h): the document is read as a
// stream of JSON events straight into the record, so a playlist of
// thousands of entries is never held as a JSON tree beside its record, and
// a parsed JSON value is read by the same rules.

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_document.h"
#include "media/analysis_payload.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

std::optional<mediaProbePayload> readPayloadText(std::string_view text) {
  mediaProbePayload payload;
  auto read = readJsonText(text, payload);
  if (!read || *read != JsonDocument::object) return std::nullopt;
  return payload;
}

}  // namespace

std::optional<mediaProbePayload> decodeMediaProbePayload(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  mediaProbePayload payload;
  if (!readJsonValue(value, payload)) return std::nullopt;
  return payload;
}

std::optional<mediaProbePayload> decodeMediaProbePayloadText(std::string_view text) {
  std::string valid;
  if (!isValidUtf8(text)) {
    valid = toValidUTF8(text);  // one damaged title must not lose the document
    text = valid;
  }
  if (auto payload = readPayloadText(text)) return payload;
  // Python writes lone surrogates for undecodable names; the strict reader
  // refuses them, so they read as U+FFFD instead of losing the document.
  const auto repaired = replaceLoneSurrogateEscapes(text);
  if (!repaired) return std::nullopt;
  return readPayloadText(*repaired);
}

}  // namespace kavrin
