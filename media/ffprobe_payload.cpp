#include "media/ffprobe_payload.h"

#include "base/json.h"

namespace kavrin {
namespace {

bool readText(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readInt(const Json& obj, const char* key, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(v);
    return true;
  }
  if (!it->is_number_integer()) return false;
  out = it->get<std::int64_t>();
  return true;
}

bool readTags(const Json& obj, FFprobeTagSet& out) {
  auto it = obj.find("tags");
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  for (const auto& [key, value] : it->items()) {
    if (value.is_null()) continue;
    if (!value.is_string()) return false;
    out[key] = value.get<std::string>();
  }
  return true;
}

}  // namespace

std::optional<ffprobePayload> decodeFFprobePayload(std::string_view text) {
  Json doc = parseJsonText(text);
  if (doc.is_discarded()) return std::nullopt;
  ffprobePayload payload;
  if (doc.is_null()) return payload;
  if (!doc.is_object()) return std::nullopt;

  if (auto it = doc.find("streams"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& item : *it) {
      ffprobeStream stream;
      if (item.is_null()) {
        payload.streams.push_back(stream);
        continue;
      }
      if (!item.is_object()) return std::nullopt;
      if (!readText(item, "codec_type", stream.codec_type) || !readInt(item, "width", stream.width) ||
          !readInt(item, "height", stream.height) || !readText(item, "bit_rate", stream.bit_rate) ||
          !readText(item, "avg_frame_rate", stream.avg_frame_rate) ||
          !readText(item, "r_frame_rate", stream.r_frame_rate) || !readTags(item, stream.tags)) {
        return std::nullopt;
      }
      if (auto d = item.find("disposition"); d != item.end() && !d->is_null()) {
        if (!d->is_object() || !readInt(*d, "attached_pic", stream.attached_pic)) return std::nullopt;
      }
      payload.streams.push_back(std::move(stream));
    }
  }
  if (auto it = doc.find("format"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    if (!readText(*it, "duration", payload.format.duration) ||
        !readText(*it, "bit_rate", payload.format.bit_rate) || !readTags(*it, payload.format.tags)) {
      return std::nullopt;
    }
  }
  return payload;
}

}  // namespace kavrin
