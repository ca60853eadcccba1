#include "library/sidecar_thumbnails.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "text/ascii_text.h"
#include "text/media_extensions.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// The extension of the last path element, with its dot ("" when none).
std::string_view extensionOf(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/') break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

std::string_view dirOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool isRegularFileFollowingLinks(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isNonFolderFollowingLinks(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The names another media file with the same stem may have: each media
// extension in lower and in upper case.
template <typename Exists>
bool stemSharedIn(std::string_view mediaName, std::string_view stem, Exists&& exists) {
  for (std::string_view ext : kMediaExtensions) {
    for (const std::string& spelled : {std::string(ext), asciiUpper(ext)}) {
      const std::string name = std::string(stem) + spelled;
      if (name != mediaName && exists(name)) return true;
    }
  }
  return false;
}

// Whether the folder lists an entry under exactly this name. A volume that
// folds letter case (FAT, exFAT) answers a status call for "clip.MP4" with
// the file "clip.mp4", through FUSE even with an inode number of its own:
// only the listing tells a second file from the same one spelled otherwise.
// A folder that cannot be listed counts the name as there.
bool listedExactly(const std::string& dir, std::string_view name) {
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return true;
  bool found = false;
  while (dirent* entry = ::readdir(folder)) {
    if (name == entry->d_name) {
      found = true;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

// Whether another media file of the folder has the stem. A name that is
// the media's own in other letter case counts only when the folder lists
// it as an entry of its own.
bool otherMediaWithStem(const std::string& dir, std::string_view mediaName, std::string_view stem) {
  return stemSharedIn(mediaName, stem, [&](const std::string& other) {
    if (!isNonFolderFollowingLinks(dir + "/" + other)) return false;
    return asciiLower(other) != asciiLower(mediaName) || listedExactly(dir, other);
  });
}

// The candidates of a media path in order of preference, each handed to
// `found` as its folder, its name and its full path until one is taken.
template <typename Found>
std::string firstSidecarCandidate(std::string_view mediaPathText, Found&& found) {
  if (trimSpace(mediaPathText).empty() || holdsNulByte(mediaPathText)) return {};
  // Every path the library compares is a cleaned one, so the candidates are
  // built from the cleaned media path and joined cleanly ("clip.mp4" gives
  // "_thumbs/clip.mp4.jpg", not "./_thumbs/clip.mp4.jpg").
  const std::string mediaPath = cleanPath(mediaPathText);
  std::string_view ext = extensionOf(mediaPath);
  std::string_view base = std::string_view(mediaPath).substr(0, mediaPath.size() - ext.size());
  std::size_t slash = base.rfind('/');
  std::string_view stem = slash == std::string_view::npos ? base : base.substr(slash + 1);
  const std::string mediaName(fileNameOf(mediaPath));
  const std::string mediaDir(dirOf(mediaPath));
  const std::string thumbsDir = cleanPath(mediaDir + "/_thumbs");
  for (std::string_view imageExt : kThumbnailImageExtensions) {
    const std::string name = managedThumbnailName(mediaName, imageExt);
    std::string managed = thumbsDir + "/" + name;
    if (found(thumbsDir, name, managed)) return managed;
    std::string beside = mediaPath.substr(0, mediaPath.size() - mediaName.size()) + name;
    if (found(mediaDir, name, beside)) return beside;
  }
  if (ext.empty()) return {};
  for (std::string_view imageExt : kThumbnailImageExtensions) {
    const std::string name = std::string(stem) + std::string(imageExt);
    std::string managed = thumbsDir + "/" + name;
    if (found(thumbsDir, name, managed)) return managed;
    std::string beside = std::string(base) + std::string(imageExt);
    if (found(mediaDir, name, beside)) return beside;
  }
  return {};
}

}  // namespace

namespace {

// The picture's name into `out`, whose room a caller may keep from one name
// to the next.
void assignManagedThumbnailName(std::string& out, std::string_view mediaName, std::string_view imageExtension) {
  // A media name near the common 255-byte limit still gets a picture: its
  // name is cut (at a character's start) to leave room for the extension.
  constexpr std::size_t kNameMax = 255;
  if (mediaName.size() + imageExtension.size() > kNameMax && imageExtension.size() < kNameMax) {
    std::size_t cut = kNameMax - imageExtension.size();
    while (cut > 0 && (static_cast<unsigned char>(mediaName[cut]) & 0xC0) == 0x80) --cut;
    mediaName = mediaName.substr(0, cut);
  }
  out.assign(mediaName);
  out.append(imageExtension);
}

}  // namespace

std::string managedThumbnailName(std::string_view mediaName, std::string_view imageExtension) {
  std::string out;
  assignManagedThumbnailName(out, mediaName, imageExtension);
  return out;
}

bool sidecarStemShared(std::string_view mediaPathText) {
  if (trimSpace(mediaPathText).empty() || holdsNulByte(mediaPathText)) return false;
  const std::string mediaPath = cleanPath(mediaPathText);
  const std::string_view name = fileNameOf(mediaPath);
  const std::string_view ext = extensionOf(name);
  if (ext.empty()) return false;
  const std::string dir(dirOf(mediaPath));
  return otherMediaWithStem(dir, name, name.substr(0, name.size() - ext.size()));
}

std::string findSidecarThumbnail(std::string_view mediaPathText) {
  return firstSidecarCandidate(mediaPathText, [](const std::string&, const std::string&, const std::string& path) {
    return isRegularFileFollowingLinks(path);
  });
}

std::string findOwnSidecarThumbnail(std::string_view mediaPath) {
  for (const std::string& candidate : sidecarThumbnailCandidates(mediaPath)) {
    const std::string_view name = std::string_view(candidate).substr(candidate.rfind('/') + 1);
    const std::string_view media = mediaPath.substr(mediaPath.rfind('/') + 1);
    // Own pictures carry the media file's whole name; older ones its stem.
    const bool own = name.size() > media.size() && name.starts_with(media) && name[media.size()] == '.';
    // An older picture named by the stem is the file's own while no other
    // media file of the folder has that stem.
    if (!own && sidecarStemShared(mediaPath)) continue;
    if (isRegularFileFollowingLinks(candidate)) return candidate;
  }
  return {};
}

std::vector<std::string> sidecarThumbnailCandidates(std::string_view mediaPath) {
  std::vector<std::string> out;
  (void)firstSidecarCandidate(mediaPath, [&](const std::string&, const std::string&, const std::string& path) {
    out.push_back(path);
    return false;
  });
  return out;
}

SidecarThumbnailFinder::FolderNames& SidecarThumbnailFinder::folder(const std::string& path) {
  auto [it, added] = folders_.try_emplace(path);
  if (!added) return it->second;
  FolderNames& out = it->second;
  ++reads_;
  // Links are followed, as the status calls of the candidates follow them.
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    out.missing = errno == ENOENT || errno == ENOTDIR;
    return out;
  }
  // One text holds every name (each ended by a NUL), so that a folder of
  // thousands of files costs a few allocations, not one per name.
  std::vector<std::size_t> starts;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    starts.push_back(out.text.size());
    out.text.append(entry->d_name);
    out.text.push_back('\0');
  }
  out.readable = errno == 0;
  ::closedir(dir);
  if (!out.readable) {
    out.text.clear();
    return out;
  }
  out.names.reserve(starts.size());
  for (std::size_t start : starts) noteExtension(out, out.names.emplace_back(out.text.c_str() + start));
  std::sort(out.names.begin(), out.names.end());
  return out;
}

void SidecarThumbnailFinder::noteExtension(FolderNames& names, std::string_view name) {
  for (std::size_t i = 0; i < kThumbnailImageExtensions.size(); ++i) {
    if (name.ends_with(kThumbnailImageExtensions[i])) names.imageExtensions |= 1u << i;
  }
}

void SidecarThumbnailFinder::knowFolder(const std::string& path, const std::vector<std::string>& sortedNames) {
  auto [it, added] = folders_.try_emplace(path);
  if (!added) return;
  FolderNames& out = it->second;
  out.readable = true;
  std::size_t bytes = 0;
  for (const std::string& name : sortedNames) bytes += name.size() + 1;
  // Reserved whole first: the views below point into the text.
  out.text.reserve(bytes);
  for (const std::string& name : sortedNames) {
    out.text.append(name);
    out.text.push_back('\0');
  }
  out.names.reserve(sortedNames.size());
  const char* at = out.text.data();
  for (const std::string& name : sortedNames) {
    noteExtension(out, out.names.emplace_back(at, name.size()));
    at += name.size() + 1;
  }
}

bool SidecarThumbnailFinder::mayHoldPicture(const FolderNames& names) {
  return !names.missing && (!names.readable || names.imageExtensions != 0);
}

bool SidecarThumbnailFinder::mayHoldExtension(const FolderNames& names, std::size_t extension) {
  return !names.missing && (!names.readable || (names.imageExtensions & (1u << extension)) != 0);
}

// A name is looked for in the folder's names first; only one that is there
// gets a status call (a folder that could not be read asks for every one).
bool SidecarThumbnailFinder::holds(const FolderNames& names, std::string_view name) {
  if (names.missing) return false;
  return !names.readable || std::binary_search(names.names.begin(), names.names.end(), name);
}

std::string SidecarThumbnailFinder::find(std::string_view mediaPathText, struct stat* status) {
  // The same candidates in the same order as findSidecarThumbnail, each
  // name looked up in its folder's names before any path is made of it.
  if (trimView(mediaPathText).empty() || holdsNulByte(mediaPathText)) return {};
  const std::string mediaPath = cleanPath(mediaPathText);
  const std::string_view ext = extensionOf(mediaPath);
  const std::string_view base = std::string_view(mediaPath).substr(0, mediaPath.size() - ext.size());
  const std::size_t slash = base.rfind('/');
  const std::string_view stem = slash == std::string_view::npos ? base : base.substr(slash + 1);
  const std::string_view mediaName = fileNameOf(mediaPath);
  const std::string_view besidePrefix = std::string_view(mediaPath).substr(0, mediaPath.size() - mediaName.size());
  const std::string_view mediaDir = dirOf(mediaPath);
  if (lastDir_.empty() || mediaDir != lastDir_) {
    lastDir_.assign(mediaDir);
    lastThumbsDir_ = cleanPath(lastDir_ + "/_thumbs");
    lastThumbs_ = nullptr;
    lastHere_ = nullptr;
  }
  const std::string& thumbsDir = lastThumbsDir_;
  FolderNames*& thumbs = lastThumbs_;
  FolderNames*& here = lastHere_;
  auto thumbsNames = [&]() -> FolderNames& { return thumbs != nullptr ? *thumbs : *(thumbs = &folder(thumbsDir)); };
  auto hereNames = [&]() -> FolderNames& { return here != nullptr ? *here : *(here = &folder(lastDir_)); };
  // Both folders without a picture of any name (the usual media folder, and
  // a "_thumbs" of pictures for other files is not this case): nothing to
  // look for. The folders are read in the order the candidates read them.
  if (!mayHoldPicture(thumbsNames()) && !mayHoldPicture(hereNames())) return {};
  std::string& name = name_;
  struct stat st{};
  auto regular = [&](std::string path) -> std::string {
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (status != nullptr) *status = st;
    return path;
  };
  auto inThumbs = [&]() -> std::string {
    if (!holds(thumbsNames(), name)) return {};
    return regular(thumbsDir + "/" + name);
  };
  auto beside = [&](std::string_view prefix) -> std::string {
    if (!holds(hereNames(), name)) return {};
    return regular(std::string(prefix) + name);
  };
  // Each candidate in its order, its name made only where a folder may
  // hold it.
  auto look = [&](std::size_t extension, const auto& makeName, std::string_view besideAt) -> std::string {
    const bool inThumbsMay = mayHoldExtension(thumbsNames(), extension);
    if (inThumbsMay) {
      makeName();
      if (std::string found = inThumbs(); !found.empty()) return found;
    }
    if (!mayHoldExtension(hereNames(), extension)) return {};
    if (!inThumbsMay) makeName();
    return beside(besideAt);
  };
  for (std::size_t i = 0; i < kThumbnailImageExtensions.size(); ++i) {
    auto own = [&] { assignManagedThumbnailName(name, mediaName, kThumbnailImageExtensions[i]); };
    if (std::string found = look(i, own, besidePrefix); !found.empty()) return found;
  }
  if (ext.empty()) return {};
  for (std::size_t i = 0; i < kThumbnailImageExtensions.size(); ++i) {
    auto shared = [&] {
      name.assign(stem);
      name.append(kThumbnailImageExtensions[i]);
    };
    if (std::string found = look(i, shared, base.substr(0, base.size() - stem.size())); !found.empty()) return found;
  }
  return {};
}

FileResult<> hideManagedThumbnailDirectory(std::string_view path) {
  if (path.empty()) return std::unexpected(plainFileError("Vorschaubildordner fehlt"));
  std::string cleaned = cleanPath(path);
  std::size_t slash = cleaned.rfind('/');
  std::string name = slash == std::string::npos ? cleaned : cleaned.substr(slash + 1);
  if (cleaned == "." || asciiLower(name) != "_thumbs") {
    return std::unexpected(plainFileError("kein verwalteter _thumbs-Ordner"));
  }
  return {};
}

}  // namespace kavrin
