#include "media/ffprobe_payload.h"

#include "base/json.h"

namespace kavrin {
namespace {

using Refusal = std::unexpected<Error>;

std::optional<Refusal> readText(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return Refusal(Error(std::string(key) + " ist keine Zeichenkette"));
  out = it->get<std::string>();
  return std::nullopt;
}

std::optional<Refusal> readInt(const Json& obj, const char* key, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) {
      out = static_cast<std::int64_t>(v);
      return std::nullopt;
    }
  } else if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
    return std::nullopt;
  }
  return Refusal(Error(std::string(key) + " ist keine ganze Zahl"));
}

std::optional<Refusal> readTags(const Json& obj, FFprobeTagSet& out) {
  auto it = obj.find("tags");
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_object()) return Refusal(Error("tags ist kein Objekt"));
  for (const auto& [key, value] : it->items()) {
    if (value.is_null()) continue;
    if (!value.is_string()) return Refusal(Error("tags." + key + " ist keine Zeichenkette"));
    out[key] = value.get<std::string>();
  }
  return std::nullopt;
}

// The first refusal among the reads, in their order.
template <typename... Reads>
std::optional<Refusal> firstRefusal(Reads&&... reads) {
  std::optional<Refusal> refused;
  (void)((refused = reads(), refused.has_value()) || ...);
  return refused;
}

}  // namespace

std::expected<ffprobePayload, Error> decodeFFprobePayload(std::string_view text) {
  Json doc = parseJsonText(text);
  if (doc.is_discarded()) return Refusal(Error("keine gültige JSON-Ausgabe"));
  ffprobePayload payload;
  if (doc.is_null()) return payload;
  if (!doc.is_object()) return Refusal(Error("JSON-Objekt erwartet"));

  if (auto it = doc.find("streams"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) return Refusal(Error("streams ist keine Liste"));
    for (const auto& item : *it) {
      ffprobeStream stream;
      if (item.is_null()) {
        payload.streams.push_back(stream);
        continue;
      }
      if (!item.is_object()) return Refusal(Error("Stream ist kein Objekt"));
      if (auto refused = firstRefusal([&] { return readText(item, "codec_type", stream.codec_type); },
                                      [&] { return readText(item, "codec_name", stream.codec_name); },
                                      [&] { return readText(item, "bit_rate", stream.bit_rate); },
                                      [&] { return readText(item, "avg_frame_rate", stream.avg_frame_rate); },
                                      [&] { return readText(item, "r_frame_rate", stream.r_frame_rate); },
                                      [&] { return readInt(item, "width", stream.width); },
                                      [&] { return readInt(item, "height", stream.height); },
                                      [&] { return readTags(item, stream.tags); })) {
        return std::move(*refused);
      }
      if (auto d = item.find("disposition"); d != item.end() && !d->is_null()) {
        if (!d->is_object()) return Refusal(Error("disposition ist kein Objekt"));
        if (auto refused = readInt(*d, "attached_pic", stream.attached_pic)) return std::move(*refused);
      }
      payload.streams.push_back(std::move(stream));
    }
  }
  if (auto it = doc.find("format"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return Refusal(Error("format ist kein Objekt"));
    if (auto refused = firstRefusal([&] { return readText(*it, "format_name", payload.format.format_name); },
                                    [&] { return readText(*it, "duration", payload.format.duration); },
                                    [&] { return readText(*it, "bit_rate", payload.format.bit_rate); },
                                    [&] { return readTags(*it, payload.format.tags); })) {
      return std::move(*refused);
    }
  }
  return payload;
}

}  // namespace kavrin
