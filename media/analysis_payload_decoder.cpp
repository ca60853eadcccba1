// Decoding of yt-dlp info documents into mediaProbePayload, by the
// payload's tables (media/analysis_payload.h): the document is read as a
// stream of JSON events straight into the record, so a playlist of
// thousands of entries is never held as a JSON tree beside its record, and
// a parsed JSON value is read by the same rules.

#include <string>
#include <string_view>

#include "base/json_document.h"
#include "media/analysis_payload.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Replaces \uD800-\uDFFF escapes that are not part of a valid pair with
// \uFFFD. Python writes such lone surrogates for undecodable names, and a
// strict JSON reader would otherwise reject the whole document.
std::string repairLoneSurrogateEscapes(std::string_view text) {
  auto hexAt = [&](std::size_t pos, unsigned& value) {
    if (pos + 4 > text.size()) return false;
    value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = text[pos + k];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    unsigned unit = 0;
    if (text[i + 1] != 'u' || !hexAt(i + 2, unit)) {  // any other escape: copy both characters
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      unsigned low = 0;
      if (i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && hexAt(i + 8, low) && low >= 0xDC00 &&
          low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
      out.append("\\ufffd");
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.append("\\ufffd");
    } else {
      out.append(text.substr(i, 6));
    }
    i += 5;
  }
  return out;
}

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
  if (text.find("\\u") == std::string_view::npos) return std::nullopt;
  return readPayloadText(repairLoneSurrogateEscapes(text));
}

}  // namespace kavrin
