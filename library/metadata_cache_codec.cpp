// The metadata cache file's JSON, through the entries' tables
// (library/metadata_cache.h). Reading goes as a stream of JSON events
// straight into the entries, so a cache of many thousand files is never
// held a second time as a JSON tree.
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/json.h"
#include "base/json_document.h"
#include "library/metadata_cache.h"
#include "library/metadata_cache_index.h"
#include "library/metadata_cache_plain_read.h"

namespace kavrin {
namespace {

// The file as it is read: without a version or an entry table (or with a
// null one) it is no cache this program knows.
struct StoredLibraryMetadataCache {
  std::int64_t version = 0;
  std::optional<std::map<std::string, libraryMetadataCacheEntry>> entries;
};

// Old files were written with keys in other letter cases, and nulls where
// nothing was known.
constexpr JsonReadRules kCacheFileRules{JsonKeys::anyCase, JsonNull::leaves, JsonMismatch::failsDocument};

std::string cacheReadError(const JsonReadFailure& failure) {
  switch (failure.cause) {
    case JsonReadFailure::Cause::mismatch:
      if (failure.atRoot) return fmt::format("json: cannot unmarshal {} into the metadata cache", failure.valueKind);
      return fmt::format("json: cannot unmarshal {} into a field of another type", failure.valueKind);
    case JsonReadFailure::Cause::syntax:
    case JsonReadFailure::Cause::badText:
    case JsonReadFailure::Cause::refused:
    case JsonReadFailure::Cause::unknownKey:
      break;
  }
  return failure.text.empty() ? std::string("invalid JSON") : failure.text;
}

}  // namespace

template <>
struct WireRecord<StoredLibraryMetadataCache> {
  static constexpr std::string_view name = "libraryMetadataCache";
  static constexpr auto fields = std::tuple{
      wire::field("version", &StoredLibraryMetadataCache::version),
      wire::field("entries", &StoredLibraryMetadataCache::entries),
  };
};

std::expected<LibraryCacheInstant, std::string> readStoredLibraryCacheInstant(std::string_view text) {
  if (auto instant = parseLibraryCacheInstant(text)) return *instant;
  return std::unexpected(fmt::format("parsing time \"{}\" as RFC 3339 failed", text));
}

std::string encodeLibraryMetadataCache(const LibraryMetadataCache& cache) {
  // With the index of where each folder's entries lie, so that a listing
  // reads only its folder's.
  return encodeIndexedLibraryMetadataCache(cache);
}

namespace {

std::expected<LibraryMetadataCache, Error> takeStored(StoredLibraryMetadataCache& stored, const JsonReadResult& read) {
  if (!read) return std::unexpected(Error(cacheReadError(read.error()), ErrorKind::corrupt));
  if (!stored.entries || stored.version < 4 || stored.version > kLibraryMetadataCacheVersion) {
    return std::unexpected(Error("unsupported cache structure", ErrorKind::unsupported));
  }
  LibraryMetadataCache cache;
  cache.version = static_cast<int>(stored.version);
  cache.entries = std::move(*stored.entries);
  if (stored.version == 4) {
    // The older files knew nothing of nanoseconds and probe outcomes, so
    // every such file is probed once more.
    for (auto& [key, entry] : cache.entries) {
      entry.modifiedAtNano = 0;
      entry.probeStatus.clear();
      entry.probeFailure.clear();
      entry.probeRetryAfter = LibraryCacheInstant{};
    }
  }
  return cache;
}

}  // namespace

std::expected<LibraryMetadataCache, Error> decodeLibraryMetadataCache(std::string_view bytes) {
  StoredLibraryMetadataCache stored;
  const JsonReadResult read = readJsonText(bytes, stored, kCacheFileRules);
  return takeStored(stored, read);
}

std::expected<LibraryMetadataCache, Error> decodeLibraryMetadataCache(json_scan::Input& input) {
  StoredLibraryMetadataCache stored;
  const JsonReadResult read = readJsonStream(input, stored, kCacheFileRules);
  return takeStored(stored, read);
}

std::string encodeLibraryMetadataCacheEntry(const libraryMetadataCacheEntry& entry) {
  return dumpJson(documentJson(entry));
}

std::optional<libraryMetadataCacheEntry> decodeLibraryMetadataCacheEntry(std::string_view text) {
  if (auto plain = readPlainLibraryCacheEntry(text)) return plain;
  libraryMetadataCacheEntry entry;
  const JsonReadResult read = readJsonText(text, entry, kCacheFileRules);
  if (!read || *read != JsonDocument::object) return std::nullopt;
  return entry;
}

}  // namespace kavrin
