#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

#include "platform/files/file_error.h"

namespace kavrin {

// Thumbnail image extensions in order of preference.
inline constexpr std::array<std::string_view, 4> kThumbnailImageExtensions = {".jpg", ".jpeg", ".png", ".webp"};
// The largest thumbnail the program publishes or reads.
inline constexpr std::int64_t kMaxThumbnailBytes = 32LL * 1024 * 1024;

// The name of a media file's own picture: the media file's whole name plus
// the image extension ("clip.mp4" gives "clip.mp4.jpg"), so that two files
// whose names differ only in their extension never share one (a name that
// would pass 255 bytes is cut before the extension). The library and the
// download both name pictures with this.
std::string managedThumbnailName(std::string_view mediaName, std::string_view imageExtension);

// Whether another media file of the folder has the media file's name
// without its extension (clip.mkv beside clip.mp4): a picture named by that
// stem alone, as older versions wrote them, then shows for both, so a
// picture made for one of them alone takes the file's whole name.
bool sidecarStemShared(std::string_view mediaPath);

// The media file's thumbnail. Its own picture first: for each image
// extension in order, _thumbs/<name><ext>, then <media path><ext>. Else a
// picture of the older form, which every media file of that stem shows
// (Song.mp3 and Song.m4a, one title in two formats): for each image
// extension in order, _thumbs/<stem><ext>, then <media path without
// ext><ext>. Only a regular file (links followed) counts; empty when there
// is none.
std::string findSidecarThumbnail(std::string_view mediaPath);

// The media file's own picture: one named by its whole name, or an older
// one named by its stem while no other media file of the folder has that
// stem; never a picture it shares with other files. A download decides by
// it whether its file still lacks a picture of its own.
std::string findOwnSidecarThumbnail(std::string_view mediaPath);

// The paths findSidecarThumbnail tries, in its order, for callers that check
// each one their own way. The media path is cleaned first; empty for a
// blank one.
std::vector<std::string> sidecarThumbnailCandidates(std::string_view mediaPath);

// The same look-up for many media files, as a listing makes it: each folder
// and its "_thumbs" are read once (one directory read each, kept as a set of
// names) and only a name that is there gets a status call, instead of one
// failing status call per candidate. A folder that cannot be read, other
// than a missing one, falls back to a status call per candidate. Answers
// what findSidecarThumbnail answers while the folders do not change; one
// finder serves one pass over the library.
class SidecarThumbnailFinder {
 public:
  // The picture's path; `status`, when given, gets the picture's status
  // (links followed) as the look-up read it.
  std::string find(std::string_view mediaPath, struct stat* status = nullptr);
  // A folder's names as a walk read them (every name but "." and "..", in
  // byte order), so that the folder is not read again; the first names
  // known of a folder are the ones kept.
  void knowFolder(const std::string& path, const std::vector<std::string>& sortedNames);
  // How many folders were read so far.
  std::size_t directoryReads() const { return reads_; }

 private:
  struct FolderNames {
    bool readable = false;  // false: ask the file system for each candidate
    bool missing = false;   // no such folder: no candidate lies in it
    // The names in byte order, as views into one text that holds them all.
    std::string text;
    std::vector<std::string_view> names;
    // Bit i: some name ends in kThumbnailImageExtensions[i]. Every
    // candidate ends in one of them, so a candidate whose extension no name
    // has is not looked up (nor made).
    unsigned imageExtensions = 0;
  };
  FolderNames& folder(const std::string& path);
  static void noteExtension(FolderNames& names, std::string_view name);
  static bool holds(const FolderNames& names, std::string_view name);
  static bool mayHoldPicture(const FolderNames& names);
  static bool mayHoldExtension(const FolderNames& names, std::size_t extension);

  std::unordered_map<std::string, FolderNames> folders_;
  std::size_t reads_ = 0;
  std::string name_;  // the candidate's name, its room kept from one look-up to the next
  // The folder of the previous look-up (a listing asks for a folder's files
  // one after another), with its "_thumbs" and both folders' names once read.
  std::string lastDir_;
  std::string lastThumbsDir_;
  FolderNames* lastThumbs_ = nullptr;
  FolderNames* lastHere_ = nullptr;
};

// Checks that a folder is a managed "_thumbs" folder; hides nothing here.
FileResult<> hideManagedThumbnailDirectory(std::string_view path);

}  // namespace kavrin
