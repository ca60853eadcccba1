#pragma once

// What of a channel already lies in a target folder: each media file that
// carries a video id and a download quality (as the download tags them) is
// one variant, and the highest track number found tells where numbering
// goes on. The page uses it to queue only the missing videos of a channel.
//
// The tags are read by the library's local probe (library/channel_tags.h)
// for every probed file.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/wire_record.h"

namespace kavrin {

class ToolLocator;

struct ChannelVariant {
  std::string id;       // the 11-character video id
  std::string mode;     // "audio" or "video"
  std::string format;   // container in lower case ("mp4", "mp3", ...)
  std::string quality;  // recorded download quality ("1080p", "192k", "best")

  bool operator==(const ChannelVariant&) const = default;
};

struct ChannelInventory {
  std::vector<ChannelVariant> variants;  // in file-name order
  std::int64_t lastTrack = 0;

  bool operator==(const ChannelInventory&) const = default;
};

// {"variants": [{"id","mode","format","quality"}...], "lastTrack": n};
// variants is present even when empty.
template <>
struct WireRecord<ChannelVariant> {
  static constexpr std::string_view name = "ChannelVariant";
  static constexpr std::string_view about = "One kept download of a channel folder.";
  static constexpr WireErrors errors{"Ungültige Kanal-Variante"};
  static constexpr auto fields = std::tuple{
      wire::field("id", &ChannelVariant::id),
      wire::field("mode", &ChannelVariant::mode),
      wire::field("format", &ChannelVariant::format),
      wire::field("quality", &ChannelVariant::quality),
  };
};
template <>
struct WireRecord<ChannelInventory> {
  static constexpr std::string_view name = "ChannelInventoryAnswer";
  static constexpr WireErrors errors{"Ungültiger Kanal-Bestand"};
  static constexpr auto fields = std::tuple{
      wire::field("variants", &ChannelInventory::variants),
      wire::field("lastTrack", &ChannelInventory::lastTrack),
  };
};
inline Json toJson(const ChannelInventory& inventory) { return recordToJson(inventory); }

// The inventory of an absolute folder (its files, not its subfolders),
// probing each media file with ffprobe one after the other. Files are
// visited in byte order of their names, so the answer does not depend on
// the file system's listing order. A folder that does not exist is an empty
// inventory. Fails with "Ungültiger Kanal-Zielordner" for an empty or
// relative folder, with the system's message when the folder cannot be
// listed, "ffprobe: " and the cause when ffprobe is missing, and
// "NAME: CODE" at the first file the probe cannot read. `tools` find
// ffprobe.
std::expected<ChannelInventory, Error> readChannelInventory(const ToolLocator& tools, std::string_view folder);

}  // namespace kavrin
