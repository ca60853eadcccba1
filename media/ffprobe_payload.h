#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kavrin {

// A tag map as ffprobe reports it, or normalised: keys trimmed and
// lower-cased, values cleaned, no empty key or value.
using FFprobeTagSet = std::map<std::string, std::string>;

// The parts of ffprobe's JSON output that the library reads.
struct ffprobeDisposition {
  std::int64_t attached_pic = 0;  // non-zero marks cover art
};

struct ffprobeStream {
  std::string codec_type;
  std::string codec_name;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string bit_rate;
  std::string avg_frame_rate;
  std::string r_frame_rate;
  FFprobeTagSet tags;
  ffprobeDisposition disposition;
};

struct ffprobeFormat {
  std::string format_name;
  std::string duration;
  std::string bit_rate;
  FFprobeTagSet tags;
};

struct ffprobePayload {
  std::vector<ffprobeStream> streams;
  ffprobeFormat format;
};

// Decodes ffprobe's "-of json" output; an error naming what does not fit
// when it is not JSON of this shape (a known field of the wrong type
// included). Unknown fields are ignored, a JSON null stands for an absent
// value.
std::expected<ffprobePayload, Error> decodeFFprobePayload(std::string_view text);

}  // namespace kavrin
