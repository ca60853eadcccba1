/*
 * Turns a channel folder into the list of downloads it holds and the highest track number seen.
 * The folder text is checked and cleaned, the media names are listed and sorted, and one loop then
 * takes a leading track number from each name, probes the file and adds a variant when id and
 * quality are both known. The first failing probe ends the whole call, so a partial inventory is
 * never returned.
 */
#include "analysis/channel_inventory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/clean_path.h"
#include "base/tools.h"
#include "base/unique_fd.h"
#include "library/channel_tags.h"
#include "library/local_media_probe.h"
#include "media/file_classification.h"
#include "text/media_extensions.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

constexpr auto kInventoryAnalysisLimit = std::chrono::seconds(20);

const RE2& trackPrefixPattern() {
  // Built once and never destroyed, so no destructor runs at exit. "012 - Lied.mp3" gives "012";
  // ten leading digits do not match, because " - " must follow after at most nine.
  static const RE2& re = *new RE2(R"(^([0-9]{1,9}) - )");
  return re;
}

// The names of the folder's regular media files (links are not followed),
// sorted; nullopt with errno ENOENT for a folder that does not exist.
std::expected<std::vector<std::string>, int> listMediaFileNames(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    const int err = errno;
    // fdopendir takes over fd only when it succeeds, so it is closed here; errno is saved first
    // because close may change it.
    close(fd);
    return std::unexpected(err);
  }
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on an error; only a cleared errno tells the two
    // apart.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !isMediaExtension(fileExtension(name))) continue;
    bool regular = entry->d_type == DT_REG;
    // Some file systems leave the type unknown. The lookup does not follow links, so a link stays
    // out here too, as does a file whose status cannot be read.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st{};
      regular = fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::expected<ChannelInventory, Error> readChannelInventory(const ToolLocator& tools, std::string_view folderText) {
  if (folderText.empty() || !folderText.starts_with('/') || holdsNulByte(folderText)) {
    return std::unexpected(Error("Ungültiger Kanal-Zielordner"));
  }
  const std::string folder = cleanPath(folderText);
  ChannelInventory inventory;
  auto names = listMediaFileNames(folder);
  if (!names) {
    if (names.error() == ENOENT) return inventory;
    return std::unexpected(Error::fromErrno(fmt::format("open {}", folder), names.error()));
  }

  std::optional<std::string> ffprobe;
  for (const std::string& name : *names) {
    re2::StringPiece digits;
    if (RE2::PartialMatch(name, trackPrefixPattern(), &digits)) {
      inventory.lastTrack =
          std::max(inventory.lastTrack, parseChannelTrackNumber(std::string_view(digits.data(), digits.size())));
    }
    // Looked up at the first media file and then kept, so a folder without media gets its answer
    // even when ffprobe is missing.
    if (!ffprobe) {
      auto found = tools.toolExecutable("ffprobe");
      if (!found) return std::unexpected(Error("ffprobe: " + found.error().message()));
      ffprobe = *found;
    }
    const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    const LocalMediaToolResolver resolver = [&](std::string_view) -> std::expected<std::string, Error> {
      return *ffprobe;
    };
    const localMediaProbeResult probed =
        probeLocalMediaFileResultWith(path, resolver, runLocalMediaProbe, kInventoryAnalysisLimit);
    if (!probed.Failure.empty()) return std::unexpected(Error(fmt::format("{}: {}", name, probed.Failure)));
    // Counted before the skip below: a file without id or quality adds no variant but still raises
    // lastTrack.
    inventory.lastTrack = std::max(inventory.lastTrack, probed.Info.TrackNumber);
    if (probed.Info.YouTubeID.empty() || probed.Info.DownloadQuality.empty()) continue;
    const LibraryFileClass kind = classifyLibraryFile(path);
    inventory.variants.push_back({probed.Info.YouTubeID, toLowerText(kind.typeWord()), toLowerText(kind.container),
                                  probed.Info.DownloadQuality});
  }
  return inventory;
}

}  // namespace kavrin
