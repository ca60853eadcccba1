// The metadata cache file's JSON. Reading goes as a stream of JSON events
// straight into the entries, so a cache of many thousand files (with the
// thumbnails' data URLs) is never held a second time as a JSON tree.
#include <array>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "library/metadata_cache.h"

namespace kavrin {
namespace {

enum class Field : std::uint8_t {
  Unknown,
  // the file
  Version, Entries,
  // an entry
  SizeBytes, ModifiedAt, ModifiedAtNano, ThumbnailPath, ThumbnailSignature, ThumbnailData, Probe, ProbeStatus,
  ProbeFailure, ProbeRetryAfter,
  // the probe
  YouTubeID, DownloadQuality, TrackNumber, DurationSeconds, Width, Height, FrameRate, Quality, Title, Artist,
  Album, AlbumArtist, Genre, MetadataYear, Source, Provider, Series, Season, Episode, SeasonNumber,
  EpisodeNumber, EpisodeLabel,
};

struct FieldName {
  std::string_view lower;
  Field field;
};

constexpr std::array kFileFields = {FieldName{"version", Field::Version}, FieldName{"entries", Field::Entries}};
constexpr std::array kEntryFields = {
    FieldName{"sizebytes", Field::SizeBytes},
    FieldName{"modifiedat", Field::ModifiedAt},
    FieldName{"modifiedatnano", Field::ModifiedAtNano},
    FieldName{"thumbnailpath", Field::ThumbnailPath},
    FieldName{"thumbnailsignature", Field::ThumbnailSignature},
    FieldName{"thumbnaildata", Field::ThumbnailData},
    FieldName{"probe", Field::Probe},
    FieldName{"probestatus", Field::ProbeStatus},
    FieldName{"probefailure", Field::ProbeFailure},
    FieldName{"proberetryafter", Field::ProbeRetryAfter},
};
constexpr std::array kProbeFields = {
    FieldName{"youtubeid", Field::YouTubeID},         FieldName{"downloadquality", Field::DownloadQuality},
    FieldName{"tracknumber", Field::TrackNumber},     FieldName{"durationseconds", Field::DurationSeconds},
    FieldName{"width", Field::Width},                 FieldName{"height", Field::Height},
    FieldName{"framerate", Field::FrameRate},         FieldName{"quality", Field::Quality},
    FieldName{"title", Field::Title},                 FieldName{"artist", Field::Artist},
    FieldName{"album", Field::Album},                 FieldName{"albumartist", Field::AlbumArtist},
    FieldName{"genre", Field::Genre},                 FieldName{"metadatayear", Field::MetadataYear},
    FieldName{"source", Field::Source},               FieldName{"provider", Field::Provider},
    FieldName{"series", Field::Series},               FieldName{"season", Field::Season},
    FieldName{"episode", Field::Episode},             FieldName{"seasonnumber", Field::SeasonNumber},
    FieldName{"episodenumber", Field::EpisodeNumber}, FieldName{"episodelabel", Field::EpisodeLabel},
};

// Keys match without regard to letter case; the names are short, so a scan
// of the lower-cased key over the few names of its object is quickest.
template <std::size_t N>
Field lookup(const std::array<FieldName, N>& names, std::string_view key) {
  char lower[32];
  if (key.size() > sizeof lower) return Field::Unknown;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view folded(lower, key.size());
  for (const auto& name : names) {
    if (name.lower == folded) return name.field;
  }
  return Field::Unknown;
}

enum class Kind : std::uint8_t { File, Entries, Entry, Probe };

std::string* probeText(localMediaProbeInfo& p, Field f) {
  switch (f) {
    case Field::YouTubeID: return &p.YouTubeID;
    case Field::DownloadQuality: return &p.DownloadQuality;
    case Field::Quality: return &p.Quality;
    case Field::Title: return &p.Title;
    case Field::Artist: return &p.Artist;
    case Field::Album: return &p.Album;
    case Field::AlbumArtist: return &p.AlbumArtist;
    case Field::Genre: return &p.Genre;
    case Field::MetadataYear: return &p.MetadataYear;
    case Field::Source: return &p.Source;
    case Field::Provider: return &p.Provider;
    case Field::Series: return &p.Series;
    case Field::Season: return &p.Season;
    case Field::Episode: return &p.Episode;
    case Field::EpisodeLabel: return &p.EpisodeLabel;
    default: return nullptr;
  }
}

std::int64_t* probeInteger(localMediaProbeInfo& p, Field f) {
  switch (f) {
    case Field::TrackNumber: return &p.TrackNumber;
    case Field::DurationSeconds: return &p.DurationSeconds;
    case Field::Width: return &p.Width;
    case Field::Height: return &p.Height;
    case Field::SeasonNumber: return &p.SeasonNumber;
    case Field::EpisodeNumber: return &p.EpisodeNumber;
    default: return nullptr;
  }
}

std::string* entryText(libraryMetadataCacheEntry& e, Field f) {
  switch (f) {
    case Field::ModifiedAt: return &e.modifiedAt;
    case Field::ThumbnailPath: return &e.thumbnailPath;
    case Field::ThumbnailSignature: return &e.thumbnailSignature;
    case Field::ThumbnailData: return &e.thumbnailData;
    case Field::ProbeStatus: return &e.probeStatus;
    case Field::ProbeFailure: return &e.probeFailure;
    default: return nullptr;
  }
}

std::int64_t* entryInteger(libraryMetadataCacheEntry& e, Field f) {
  switch (f) {
    case Field::SizeBytes: return &e.sizeBytes;
    case Field::ModifiedAtNano: return &e.modifiedAtNano;
    default: return nullptr;
  }
}

// The SAX handler. Null leaves a member as it is; a value of another type
// than its member's ends the parse as a type error.
class CacheReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  LibraryMetadataCache cache;
  bool entriesPresent = false;
  std::int64_t version = 0;
  std::string typeError;
  std::string parseError;

  bool null() {
    if (skipDepth_ > 0) return true;
    if (frames_.empty()) {
      done_ = true;  // a document of null decodes to nothing
      return true;
    }
    Frame& top = frames_.back();
    if (top.kind == Kind::File && top.field == Field::Entries) {
      entriesPresent = false;
      cache.entries.clear();
    } else if (top.kind == Kind::Entries) {
      storeEntry(libraryMetadataCacheEntry{});
    }
    return true;
  }

  bool boolean(bool) { return mismatch("bool"); }

  bool number_integer(number_integer_t value) { return integer(value, "number"); }

  bool number_unsigned(number_unsigned_t value) {
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      if (floatTarget()) return setFloat(static_cast<double>(value));
      return mismatch("number");
    }
    return integer(static_cast<std::int64_t>(value), "number");
  }

  bool number_float(number_float_t value, const string_t&) {
    if (floatTarget()) return setFloat(value);
    return mismatch("number");
  }

  bool string(string_t& value) {
    if (skipDepth_ > 0) return true;
    if (frames_.empty()) return mismatch("string");
    Frame& top = frames_.back();
    if (top.field == Field::Unknown && top.kind != Kind::Entries) return true;
    if (top.kind == Kind::Entry) {
      if (std::string* target = entryText(entry_, top.field)) {
        *target = std::move(value);
        return true;
      }
      if (top.field == Field::ProbeRetryAfter) {
        auto instant = parseLibraryCacheInstant(value);
        if (!instant) {
          typeError = fmt::format("parsing time \"{}\" as RFC 3339 failed", value);
          return false;
        }
        entry_.probeRetryAfter = *instant;
        return true;
      }
    } else if (top.kind == Kind::Probe) {
      if (std::string* target = probeText(entry_.probe, top.field)) {
        *target = std::move(value);
        return true;
      }
    }
    return mismatch("string");
  }

  bool binary(binary_t&) { return mismatch("binary"); }

  bool start_object(std::size_t) {
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    if (frames_.empty()) {
      if (done_) return false;
      frames_.push_back({Kind::File, Field::Unknown});
      return true;
    }
    Frame& top = frames_.back();
    switch (top.kind) {
      case Kind::File:
        if (top.field == Field::Entries) {
          entriesPresent = true;
          cache.entries.clear();
          frames_.push_back({Kind::Entries, Field::Unknown});
          return true;
        }
        break;
      case Kind::Entries:
        entry_ = libraryMetadataCacheEntry{};
        frames_.push_back({Kind::Entry, Field::Unknown});
        return true;
      case Kind::Entry:
        if (top.field == Field::Probe) {
          frames_.push_back({Kind::Probe, Field::Unknown});
          return true;
        }
        break;
      case Kind::Probe: break;
    }
    if (top.field == Field::Unknown) {
      skipDepth_ = 1;
      return true;
    }
    return mismatch("object");
  }

  bool key(string_t& name) {
    if (skipDepth_ > 0) return true;
    Frame& top = frames_.back();
    switch (top.kind) {
      case Kind::File: top.field = lookup(kFileFields, name); break;
      case Kind::Entries: entryKey_ = std::move(name); break;
      case Kind::Entry: top.field = lookup(kEntryFields, name); break;
      case Kind::Probe: top.field = lookup(kProbeFields, name); break;
    }
    return true;
  }

  bool end_object() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    const Kind ended = frames_.back().kind;
    frames_.pop_back();
    if (ended == Kind::Entry) storeEntry(std::move(entry_));
    if (frames_.empty()) done_ = true;
    return true;
  }

  bool start_array(std::size_t) {
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    if (!frames_.empty() && frames_.back().field == Field::Unknown && frames_.back().kind != Kind::Entries) {
      skipDepth_ = 1;
      return true;
    }
    return mismatch("array");
  }

  bool end_array() {
    --skipDepth_;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    parseError = e.what();
    return false;
  }

 private:
  struct Frame {
    Kind kind;
    Field field;
  };

  bool mismatch(std::string_view what) {
    if (skipDepth_ > 0) return true;
    if (frames_.empty()) {
      typeError = fmt::format("json: cannot unmarshal {} into the metadata cache", what);
      return false;
    }
    const Frame& top = frames_.back();
    if (top.field == Field::Unknown && top.kind != Kind::Entries) return true;  // unknown keys are ignored
    typeError = fmt::format("json: cannot unmarshal {} into a field of another type", what);
    return false;
  }

  bool integer(std::int64_t value, std::string_view what) {
    if (skipDepth_ > 0) return true;
    if (!frames_.empty()) {
      Frame& top = frames_.back();
      std::int64_t* target = nullptr;
      if (top.kind == Kind::File && top.field == Field::Version) {
        version = value;
        return true;
      }
      if (top.kind == Kind::Entry) target = entryInteger(entry_, top.field);
      if (top.kind == Kind::Probe) {
        target = probeInteger(entry_.probe, top.field);
        if (top.field == Field::FrameRate) return setFloat(static_cast<double>(value));
      }
      if (target != nullptr) {
        *target = value;
        return true;
      }
    }
    return mismatch(what);
  }

  bool floatTarget() const {
    return skipDepth_ == 0 && !frames_.empty() && frames_.back().kind == Kind::Probe &&
           frames_.back().field == Field::FrameRate;
  }

  bool setFloat(double value) {
    if (skipDepth_ > 0) return true;
    entry_.probe.FrameRate = value;
    return true;
  }

  void storeEntry(libraryMetadataCacheEntry&& entry) {
    auto& entries = cache.entries;
    // Our own files list their keys in order, so the end is the place.
    if (entries.empty() || entries.rbegin()->first < entryKey_) {
      entries.emplace_hint(entries.end(), std::move(entryKey_), std::move(entry));
    } else {
      entries.insert_or_assign(std::move(entryKey_), std::move(entry));
    }
    entryKey_.clear();
  }

  std::vector<Frame> frames_;
  int skipDepth_ = 0;
  bool done_ = false;
  libraryMetadataCacheEntry entry_;
  std::string entryKey_;
};

Json probeJson(const localMediaProbeInfo& p) {
  Json out = Json::object();
  out["YouTubeID"] = p.YouTubeID;
  out["DownloadQuality"] = p.DownloadQuality;
  out["TrackNumber"] = p.TrackNumber;
  out["DurationSeconds"] = p.DurationSeconds;
  out["Width"] = p.Width;
  out["Height"] = p.Height;
  out["FrameRate"] = p.FrameRate;
  out["Quality"] = p.Quality;
  out["Title"] = p.Title;
  out["Artist"] = p.Artist;
  out["Album"] = p.Album;
  out["AlbumArtist"] = p.AlbumArtist;
  out["Genre"] = p.Genre;
  out["MetadataYear"] = p.MetadataYear;
  out["Source"] = p.Source;
  out["Provider"] = p.Provider;
  out["Series"] = p.Series;
  out["Season"] = p.Season;
  out["Episode"] = p.Episode;
  out["SeasonNumber"] = p.SeasonNumber;
  out["EpisodeNumber"] = p.EpisodeNumber;
  out["EpisodeLabel"] = p.EpisodeLabel;
  return out;
}

Json entryJson(const libraryMetadataCacheEntry& e) {
  Json out = Json::object();
  out["sizeBytes"] = e.sizeBytes;
  out["modifiedAt"] = e.modifiedAt;
  if (e.modifiedAtNano != 0) out["modifiedAtNano"] = e.modifiedAtNano;
  putText(out, "thumbnailPath", e.thumbnailPath);
  putText(out, "thumbnailSignature", e.thumbnailSignature);
  putText(out, "thumbnailData", e.thumbnailData);
  out["probe"] = probeJson(e.probe);
  putText(out, "probeStatus", e.probeStatus);
  putText(out, "probeFailure", e.probeFailure);
  out["probeRetryAfter"] = formatLibraryCacheInstant(e.probeRetryAfter);
  return out;
}

}  // namespace

std::string encodeLibraryMetadataCache(const LibraryMetadataCache& cache) {
  Json entries = Json::object();
  // The keys are unique already, so each member is appended: a lookup by
  // key in the ordered object would scan every member added before.
  auto& members = entries.get_ref<Json::object_t&>();
  members.reserve(cache.entries.size());
  for (const auto& [key, entry] : cache.entries) members.emplace_back(key, entryJson(entry));
  Json file = Json::object();
  file["version"] = kLibraryMetadataCacheVersion;
  file["entries"] = std::move(entries);
  return dumpJson(file, 2);
}

std::expected<LibraryMetadataCache, Error> decodeLibraryMetadataCache(
    std::string_view bytes) {
  CacheReader reader;
  const bool ok = Json::sax_parse(bytes.begin(), bytes.end(), &reader);
  if (!ok) {
    if (!reader.typeError.empty()) {
      return std::unexpected(Error(reader.typeError, ErrorKind::corrupt));
    }
    return std::unexpected(
        Error(reader.parseError.empty() ? std::string("invalid JSON") : reader.parseError, ErrorKind::corrupt));
  }
  if (!reader.entriesPresent || (reader.version != 4 && reader.version != 5)) {
    return std::unexpected(Error("unsupported cache structure", ErrorKind::unsupported));
  }
  LibraryMetadataCache cache = std::move(reader.cache);
  if (reader.version == 4) {
    // The older files knew nothing of nanoseconds and probe outcomes, so
    // every such file is probed once more.
    for (auto& [key, entry] : cache.entries) {
      entry.modifiedAtNano = 0;
      entry.probeStatus.clear();
      entry.probeFailure.clear();
      entry.probeRetryAfter = LibraryCacheInstant{};
    }
  }
  cache.version = kLibraryMetadataCacheVersion;
  return cache;
}

}  // namespace kavrin
