#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/wire_record.h"
#include "library/file_identity.h"
#include "platform/files/file_error.h"

namespace kavrin {

// One picture for the start page.
struct DashboardThumbnail {
  std::string path;           // the media file's canonical path
  std::string thumbnailPath;  // the picture's path
  std::string thumbnailData;  // "data:<sniffed type>;base64,..."
};
template <>
struct WireRecord<DashboardThumbnail> {
  static constexpr std::string_view name = "DashboardThumbnail";
  static constexpr std::string_view about = "A start-page picture of one media file.";
  static constexpr WireErrors errors{"Ungültiges Startseitenbild"};
  static constexpr auto fields = std::tuple{
      wire::field("path", &DashboardThumbnail::path),
      wire::field("thumbnailPath", &DashboardThumbnail::thumbnailPath),
      wire::field("thumbnailData", &DashboardThumbnail::thumbnailData),
  };
};
inline Json toJson(const DashboardThumbnail& item) { return recordToJson(item); }
inline Json toJson(const std::vector<DashboardThumbnail>& items) { return recordsToJson(items); }

inline constexpr std::size_t kMaxDashboardThumbnailPaths = 3;
inline constexpr std::int64_t kMaxDashboardThumbnailBytes = 8LL * 1024 * 1024;

// The identities one read depends on.
struct dashboardThumbnailSnapshot {
  CheckedFolder root;        // the canonical library folder
  std::string mediaPath;     // canonical
  std::optional<fileSnapshot> mediaIdentity;
  CheckedFolder mediaFolder;
  std::string thumbnailPath;
  std::optional<fileSnapshot> thumbnailIdentity;
  CheckedFolder thumbnailFolder;

  // The three folders keep their identities and the media file and the
  // picture are unchanged regular files.
  bool unchanged() const;
};

// One guarded read of a candidate picture (the snapshot's thumbnail path):
// strictly inside the root, in the media folder or its own "_thumbs", a
// regular file of 1 byte to 8 MiB whose content is PNG, JPEG or WebP, with
// every identity unchanged before and after reading. nullopt when any step
// fails.
std::optional<DashboardThumbnail> readDashboardThumbnailSnapshot(dashboardThumbnailSnapshot snapshot);

// Page method: the sidecar pictures of at most the first three media paths
// that provably lie inside the library folder, in the order asked; anything
// that fails a check is left out. Fails only for an unusable root.
std::expected<std::vector<DashboardThumbnail>, Error> ReadDashboardThumbnails(
    std::string_view root, const std::vector<std::string>& mediaPaths);

}  // namespace kavrin
