/*
 * Keeps changed cache entries in a side file, so that a small change does not need the whole cache
 * written again. Its header ties it to one exact cache file by device, inode, size and
 * modification time; each line after that holds a checksum, a key and an entry or null.
 * applyLibraryCacheChanges replays the lines over a loaded cache and notes where the last whole
 * one ends. appendLibraryCacheChanges continues from that note, so it needs the result of a read
 * made against the same cache status.
 */
#include "library/metadata_cache_changes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "library/metadata_cache_plain_read.h"

namespace kavrin {
namespace {

constexpr std::string_view kChangesSuffix = ".changes";
// Must match the width of the {:016x} in appendLibraryCacheChangeLine, since the reader cuts lines
// at this fixed position.
constexpr std::size_t kSumDigits = 16;
// Below this the changes file is never the reason for a whole write.
constexpr std::int64_t kLeastChangesLimit = 64 * 1024;

// FNV-1a over a line's content: enough to tell a line a crash cut or
// mixed from one written whole.
std::uint64_t lineSum(std::string_view text) {
  std::uint64_t sum = 14695981039346656037ULL;
  for (const char c : text) {
    // Without the cast, bytes above 127 could be sign-extended and change the upper bits of the
    // sum.
    sum ^= static_cast<unsigned char>(c);
    sum *= 1099511628211ULL;
  }
  return sum;
}

// An empty list contains no key, whereas a null list in applyLibraryCacheChanges means no filter
// at all.
bool insideAny(std::string_view key, const std::vector<std::string>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const std::string& root) { return libraryCachePathInsideRoot(key, root); });
}

// Accepts lower case digits alone, as the writer makes them. The length is not checked here: the
// caller passes 16 digits, which just fill the 64 bits.
std::optional<std::uint64_t> readSum(std::string_view digits) {
  std::uint64_t sum = 0;
  for (const char c : digits) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    sum = sum << 4 | static_cast<std::uint64_t>(v);
  }
  return sum;
}

}  // namespace

std::filesystem::path libraryMetadataCacheChangesPath(const std::filesystem::path& cachePath) {
  std::filesystem::path out = cachePath;
  out += kChangesSuffix;
  return out;
}

// The closing newline is part of the comparison, so a time ending in 12 cannot match a header that
// goes on with 123.
std::string libraryCacheChangesHeader(const struct stat& cache) {
  return fmt::format("kavrin-library-cache-changes 1 {} {} {} {} {}\n", static_cast<std::uint64_t>(cache.st_dev),
                     static_cast<std::uint64_t>(cache.st_ino), static_cast<std::int64_t>(cache.st_size),
                     static_cast<std::int64_t>(cache.st_mtim.tv_sec), static_cast<std::int64_t>(cache.st_mtim.tv_nsec));
}

// JSON escapes tabs and newlines inside the key, so the first raw tab ends the key and the newline
// ends the line. A null entry records a removal.
void appendLibraryCacheChangeLine(std::string& out, std::string_view key, const libraryMetadataCacheEntry* entry) {
  std::string content;
  appendJsonString(content, key);
  content += '\t';
  content += entry != nullptr ? encodeLibraryMetadataCacheEntry(*entry) : std::string("null");
  out += fmt::format("{:016x} ", lineSum(content));
  out += content;
  out += '\n';
}

// A quarter of the cache's size, but at least 64 KiB: 1 MiB allows 262144 bytes, while 100000
// bytes allow 65536 and not 25000.
std::int64_t mostLibraryCacheChangesBytes(std::int64_t cacheBytes) {
  return std::max(kLeastChangesLimit, cacheBytes / 4);
}

// Every early return leaves the cache as it was, and the flags tell how far the reading got. Later
// lines win over earlier ones for the same key.
LibraryCacheChangesFile applyLibraryCacheChanges(const std::filesystem::path& changesPath, const struct stat& cache,
                                                 LibraryMetadataCache& into, const std::vector<std::string>* roots) {
  LibraryCacheChangesFile out;
  const std::string path = changesPath.string();
  if (holdsNulByte(path)) return out;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0 || ::fstat(fd.get(), &out.status) != 0 || !S_ISREG(out.status.st_mode)) return out;
  out.exists = true;
  auto bytes = readSmallFile(fd.get(), path, kMaxLibraryMetadataCacheBytes);
  if (!bytes) return out;
  const std::string header = libraryCacheChangesHeader(cache);
  if (!bytes->starts_with(header)) return out;
  out.belongs = true;
  const std::string_view text(*bytes);
  std::size_t at = header.size();
  for (;;) {
    // Set before the next line is judged, so a break leaves it just past the last whole line. With
    // an 80 byte header, a whole line of 100 and a cut one of 30, it ends at 180.
    out.wholeEnd = static_cast<std::int64_t>(at);
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(at, end - at);
    if (line.size() <= kSumDigits + 1 || line[kSumDigits] != ' ') break;
    const std::string_view content = line.substr(kSumDigits + 1);
    // A wrong sum ends the reading instead of skipping the line, as wholeEnd marks one point
    // behind which the next append cuts everything off.
    if (readSum(line.substr(0, kSumDigits)) != lineSum(content)) break;
    // Moves on before the content is parsed, so a whole line that cannot be used is passed over
    // but stays in the file.
    at = end + 1;
    const std::size_t tab = content.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string keyText;
    // When the plain reader gives nothing, the full JSON parser decides whether this is a string.
    if (auto plain = readPlainJsonString(content.substr(0, tab))) {
      keyText = std::move(*plain);
    } else {
      const Json key = parseJsonText(content.substr(0, tab));
      if (!key.is_string()) continue;
      keyText = key.get<std::string>();
    }
    if (roots != nullptr && !insideAny(keyText, *roots)) continue;
    const std::string_view value = content.substr(tab + 1);
    auto entry = value == "null" ? std::nullopt : decodeLibraryMetadataCacheEntry(value);
    // A line whole but unreadable (another version's) leaves the key
    // unknown, so its file is probed again.
    if (entry) {
      into.entries.insert_or_assign(keyText, std::move(*entry));
    } else {
      into.entries.erase(keyText);
    }
  }
  return out;
}

FileResult<struct stat> appendLibraryCacheChanges(const std::filesystem::path& changesPath, const struct stat& cache,
                                                  const LibraryCacheChangesFile& read, std::string_view lines) {
  const std::string path = changesPath.string();
  if (holdsNulByte(path)) return std::unexpected(invalidPathError());
  if (read.exists && read.belongs) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st{};
    if (fd.get() < 0) return std::unexpected(systemFileError("open", path, errno));
    // Still the file that was read: its lines are never dropped for a new
    // file.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != read.status.st_dev ||
        st.st_ino != read.status.st_ino || st.st_size < read.wholeEnd) {
      return std::unexpected(plainFileError("Metadaten-Cache wurde seit dem Lesen verändert"));
    }
    // Cuts the broken tail first, or the rest of it could remain behind shorter new lines and
    // spoil the next read.
    if (st.st_size != read.wholeEnd && ::ftruncate(fd.get(), read.wholeEnd) != 0) {
      return std::unexpected(systemFileError("ftruncate", path, errno));
    }
    if (::lseek(fd.get(), read.wholeEnd, SEEK_SET) < 0) return std::unexpected(systemFileError("lseek", path, errno));
    if (int err = writeAllToFd(fd.get(), lines); err != 0) return std::unexpected(systemFileError("write", path, err));
    if (::fdatasync(fd.get()) != 0) return std::unexpected(systemFileError("fdatasync", path, errno));
    // Taken again after the write, so the returned size and times include the new lines.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(systemFileError("fstat", path, errno));
    return st;
  }
  // With no file, or one that belongs to another cache, a new one is started with a fresh header,
  // and old lines are not carried over.
  std::string bytes = libraryCacheChangesHeader(cache);
  bytes += lines;
  auto written = replaceFile(changesPath, bytes, {.mode = 0600});
  if (!written) return std::unexpected(written.error().error);
  return *written;
}

}  // namespace kavrin
