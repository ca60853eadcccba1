#include "library/metadata_cache_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unistd.h>

#include <fmt/format.h>

#include "base/json.h"
#include "base/json_document.h"
#include "base/json_scan.h"
#include "library/metadata_cache_plain_read.h"

namespace kavrin {
namespace {

constexpr std::string_view kEntriesOpening = ",\n  \"entries\": {";
constexpr std::string_view kTailAfterEntries = "\n  }\n}";
constexpr std::string_view kTailAfterNoEntries = "}\n}";
// The index's first read; a longer one (many thousand folders) is read on.
constexpr std::size_t kHeadChunk = 64 * 1024;
// The piece of a folder's stretch read at a time.
constexpr std::size_t kStretchChunk = 256 * 1024;

std::string indexedHead() {
  return fmt::format("{{\n  \"version\": {},\n  \"folderIndex\": ", kLibraryMetadataCacheVersion);
}

std::string_view parentFolder(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
}

bool readAt(int fd, std::int64_t offset, std::size_t length, std::string& out) {
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// A stretch of the file between a text before and one after it.
class StretchInput final : public json_scan::Input {
 public:
  StretchInput(int fd, std::string before, std::int64_t offset, std::int64_t length, std::string after)
      : fd_(fd), before_(std::move(before)), offset_(offset), left_(length), after_(std::move(after)) {}

  std::size_t fill(char* buffer, std::size_t size) override {
    if (!before_.empty()) return take(before_, buffer, size);
    if (left_ > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(size)));
      for (;;) {
        const ssize_t got = ::pread(fd_, buffer, want, static_cast<off_t>(offset_));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          error = "the cache file ended before its index said";
          return 0;
        }
        offset_ += got;
        left_ -= got;
        return static_cast<std::size_t>(got);
      }
    }
    return take(after_, buffer, size);
  }

 private:
  static std::size_t take(std::string& text, char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, text.size());
    std::copy_n(text.data(), n, buffer);
    text.erase(0, n);
    return n;
  }

  int fd_;
  std::string before_;
  std::int64_t offset_;
  std::int64_t left_;
  std::string after_;
};

struct FolderRun {
  std::string folder;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The index as the file holds it: the entry table's length in bytes, and
// each folder's run of entries as [folder, start, end] (offsets in the
// table), kept whole and checked item by item.
struct StoredFolderIndex {
  std::optional<std::int64_t> bytes;
  std::optional<Json> folders;
};

struct FolderIndex {
  std::int64_t entriesBytes = 0;
  std::vector<FolderRun> runs;
  std::int64_t entriesStart = 0;  // in the file: the byte after the table's opening brace
};

}  // namespace

template <>
struct WireRecord<StoredFolderIndex> {
  static constexpr std::string_view name = "StoredFolderIndex";
  static constexpr auto fields = std::tuple{
      wire::field("bytes", &StoredFolderIndex::bytes),
      document::whole(wire::field("folders", &StoredFolderIndex::folders)),
  };
};

namespace {

std::optional<FolderIndex> readIndex(int fd, std::int64_t fileSize) {
  const std::string head = indexedHead();
  std::string bytes;
  std::size_t want = std::min<std::int64_t>(fileSize, static_cast<std::int64_t>(kHeadChunk));
  std::size_t opening = std::string::npos;
  for (;;) {
    if (!readAt(fd, 0, want, bytes)) return std::nullopt;
    if (!bytes.starts_with(head)) return std::nullopt;
    // The index is one line of compact JSON, which holds no raw line break.
    opening = bytes.find(kEntriesOpening, head.size());
    if (opening != std::string::npos) break;
    if (static_cast<std::int64_t>(want) >= fileSize) return std::nullopt;
    want = static_cast<std::size_t>(std::min<std::int64_t>(fileSize, static_cast<std::int64_t>(want) * 4));
  }
  StoredFolderIndex index;
  const auto read = readJsonText(std::string_view(bytes).substr(head.size(), opening - head.size()), index);
  if (!read || *read != JsonDocument::object || !index.bytes || !index.folders || !index.folders->is_array()) {
    return std::nullopt;
  }
  const Json& folders = *index.folders;
  FolderIndex out;
  out.entriesBytes = *index.bytes;
  out.entriesStart = static_cast<std::int64_t>(opening + kEntriesOpening.size());
  if (out.entriesBytes < 0) return std::nullopt;
  out.runs.reserve(folders.size());
  std::int64_t last = 0;
  for (const Json& run : folders) {
    if (!run.is_array() || run.size() != 3 || !run[0].is_string() || !run[1].is_number_integer() ||
        !run[2].is_number_integer()) {
      return std::nullopt;
    }
    FolderRun r{run[0].get<std::string>(), run[1].get<std::int64_t>(), run[2].get<std::int64_t>()};
    if (r.start < last || r.end < r.start || r.end > out.entriesBytes) return std::nullopt;
    last = r.end;
    out.runs.push_back(std::move(r));
  }
  // The table must end where the index says, and the file right after it:
  // an index left over from other bytes is not used.
  const std::string_view tail = out.runs.empty() ? kTailAfterNoEntries : kTailAfterEntries;
  if (out.entriesStart + out.entriesBytes + static_cast<std::int64_t>(tail.size()) != fileSize) return std::nullopt;
  std::string ending;
  if (!readAt(fd, out.entriesStart + out.entriesBytes, tail.size(), ending) || ending != tail) return std::nullopt;
  return out;
}

using Entries = std::map<std::string, libraryMetadataCacheEntry>;

// The entries of a stretch of the table, read piece by piece (never held
// as text beside the entries it decodes to): by the quick reader while the
// stretch keeps the written form, else by the general one.
std::optional<Entries> readStretch(int fd, std::int64_t offset, std::int64_t length) {
  Entries entries;
  {
    LibraryCacheEntriesReader reader(entries);
    std::string piece(static_cast<std::size_t>(std::min<std::int64_t>(length, kStretchChunk)), '\0');
    std::size_t held = 0;
    std::int64_t at = offset;
    std::int64_t left = length;
    bool read = true;
    for (;;) {
      // A member longer than the piece makes the piece grow.
      if (held == piece.size() && left > 0) piece.resize(piece.size() * 2);
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(piece.size() - held)));
      if (want > 0) {
        const ssize_t n = ::pread(fd, piece.data() + held, want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // the file ended before its index said
        held += static_cast<std::size_t>(n);
        at += n;
        left -= n;
      }
      const auto took = reader.take(std::string_view(piece.data(), held), left == 0);
      if (!took) {
        read = false;
        break;
      }
      if (left == 0) break;
      std::memmove(piece.data(), piece.data() + *took, held - *took);
      held -= *took;
    }
    if (read) return entries;
  }
  entries.clear();
  StretchInput input(fd, fmt::format("{{\"version\":{},\"entries\":{{", kLibraryMetadataCacheVersion), offset, length,
                     "}}");
  auto decoded = decodeLibraryMetadataCache(input);
  if (!decoded || input.failed()) return std::nullopt;
  return std::move(decoded->entries);
}

}  // namespace

std::string encodeIndexedLibraryMetadataCache(const LibraryMetadataCache& cache) {
  std::string entries;
  Json folders = Json::array();
  std::string_view runFolder;
  std::size_t runStart = 0;
  bool first = true;
  for (const auto& [key, entry] : cache.entries) {
    const std::string_view folder = parentFolder(key);
    std::size_t previousEnd = entries.size();
    if (!first) entries += ',';
    if (first || folder != runFolder) {
      if (!first) folders.push_back(Json::array({std::string(runFolder), runStart, previousEnd}));
      runFolder = folder;
      runStart = entries.size();
    }
    first = false;
    entries += "\n    ";
    appendJsonString(entries, key);
    entries += ": ";
    // The entry's own text, indented to its depth in the file; a JSON text
    // holds line breaks only between its values.
    const std::string text = dumpJson(documentJson(entry), 2);
    for (const char c : text) {
      entries += c;
      if (c == '\n') entries += "    ";
    }
  }
  if (!first) folders.push_back(Json::array({std::string(runFolder), runStart, entries.size()}));
  const StoredFolderIndex index{static_cast<std::int64_t>(entries.size()), std::move(folders)};
  std::string out = indexedHead();
  out += dumpJson(documentJson(index));
  out += kEntriesOpening;
  out += entries;
  out += first ? kTailAfterNoEntries : kTailAfterEntries;
  return out;
}

std::optional<LibraryMetadataCache> readIndexedLibraryMetadataCache(int fd, std::int64_t fileSize,
                                                                    const std::vector<std::string>& rootKeys) {
  auto index = readIndex(fd, fileSize);
  if (!index) return std::nullopt;
  LibraryMetadataCache out;
  for (const std::string& root : rootKeys) {
    // Every key below the root sorts between the first and the last run of
    // a folder below it, so they are one stretch.
    std::int64_t start = -1;
    std::int64_t end = -1;
    for (const FolderRun& run : index->runs) {
      if (!libraryCachePathInsideRoot(run.folder, root)) continue;
      if (start < 0) start = run.start;
      end = run.end;
    }
    if (start < 0) continue;
    auto decoded = readStretch(fd, index->entriesStart + start, end - start);
    if (!decoded) return std::nullopt;
    for (const auto& [key, entry] : *decoded) {
      if (!libraryCachePathInsideRoot(key, root)) return std::nullopt;
    }
    if (out.entries.empty()) {
      out.entries = std::move(*decoded);
    } else {
      out.entries.merge(*decoded);
    }
  }
  return out;
}

bool libraryMetadataCacheHasFittingIndex(int fd, std::int64_t fileSize) { return readIndex(fd, fileSize).has_value(); }

}  // namespace kavrin
