/*
 * Maps ffprobe's JSON output onto the payload structs and turns read failures into German error
 * texts. Each WireRecord specialization lists the JSON keys of one struct with the members they
 * fill; nested structs and the stream list are read through their own records.
 * decodeFFprobePayload runs the reader over these tables, so the specializations have to stand
 * before it.
 */
#include "media/ffprobe_payload.h"

#include <fmt/format.h>

#include "base/json_document.h"

namespace kavrin {

// Unknown keys are passed over; a null leaves its value empty (a null tag
// reads as an empty one, which normalising the tags drops); a known key
// with a value of another type refuses the output.
template <>
struct WireRecord<ffprobeDisposition> {
  static constexpr std::string_view name = "ffprobeDisposition";
  static constexpr auto fields = std::tuple{
      wire::field("attached_pic", &ffprobeDisposition::attached_pic),
  };
};

template <>
struct WireRecord<ffprobeStream> {
  static constexpr std::string_view name = "ffprobeStream";
  // The member types decide what is accepted: width and height must be numbers, while bit_rate and
  // the frame rates must be JSON strings, and a bare number there fails the document.
  static constexpr auto fields = std::tuple{
      wire::field("codec_type", &ffprobeStream::codec_type),
      wire::field("codec_name", &ffprobeStream::codec_name),
      wire::field("width", &ffprobeStream::width),
      wire::field("height", &ffprobeStream::height),
      wire::field("bit_rate", &ffprobeStream::bit_rate),
      wire::field("avg_frame_rate", &ffprobeStream::avg_frame_rate),
      wire::field("r_frame_rate", &ffprobeStream::r_frame_rate),
      wire::field("tags", &ffprobeStream::tags),
      wire::field("disposition", &ffprobeStream::disposition),
  };
};

template <>
struct WireRecord<ffprobeFormat> {
  static constexpr std::string_view name = "ffprobeFormat";
  static constexpr auto fields = std::tuple{
      wire::field("format_name", &ffprobeFormat::format_name),
      wire::field("duration", &ffprobeFormat::duration),
      wire::field("bit_rate", &ffprobeFormat::bit_rate),
      wire::field("tags", &ffprobeFormat::tags),
  };
};

template <>
struct WireRecord<ffprobePayload> {
  static constexpr std::string_view name = "ffprobePayload";
  static constexpr auto fields = std::tuple{
      wire::field("streams", &ffprobePayload::streams),
      wire::field("format", &ffprobePayload::format),
  };
};

// Returns the payload just when the whole text was read; a partly filled one is dropped with the
// error.
std::expected<ffprobePayload, Error> decodeFFprobePayload(std::string_view text) {
  ffprobePayload payload;
  const JsonReadResult read = readJsonText(text, payload, {.mismatch = JsonMismatch::failsDocument});
  if (read) return payload;
  const JsonReadFailure& failure = read.error();
  switch (failure.cause) {
    case JsonReadFailure::Cause::mismatch:
      // A mismatch at the root has no field path to name, so it gets its own message.
      if (failure.atRoot) return std::unexpected(Error("JSON-Objekt erwartet"));
      return std::unexpected(Error(fmt::format("{} passt nicht: expected {}", failure.path, failure.wanted)));
    // These causes share the general message after the switch. Listing them instead of using a
    // default lets the compiler warn when a new cause is added.
    case JsonReadFailure::Cause::syntax:
    case JsonReadFailure::Cause::badText:
    case JsonReadFailure::Cause::refused:
    case JsonReadFailure::Cause::unknownKey:
      break;
  }
  return std::unexpected(Error("keine gültige JSON-Ausgabe"));
}

}  // namespace kavrin
