// Decoding of yt-dlp info documents into mediaProbePayload. The document is
// read as a stream of JSON events straight into the record, so a playlist of
// thousands of entries is never held as a JSON tree beside its record; the
// same event handler also reads an already parsed JSON value, so both ways
// share one set of type rules. Values that no real media has count as
// unknown (media/media_value_limits.h).

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "media/media_value_limits.h"
#include "media/probe_payload.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

enum class Field : std::uint8_t {
  Unknown,
  // payload
  Type, IsLive, LiveStatus, Title, FullTitle, AltTitle, Track, Artist, Creator, Uploader, Channel, Album,
  UploadDate, Series, Season, Episode, SeasonNumber, EpisodeNumber, Playlist, PlaylistTitle, PlaylistIndex,
  PlaylistCount, WebpageUrlDomain, Extractor, ExtractorKey, IeKey, Id, Url, OriginalUrl, WebpageUrl, Thumbnail,
  Duration, Timestamp, Formats, Entries,
  // format
  FormatId, Format, FormatNote, Resolution, Ext, Protocol, VCodec, ACodec, Height, Fps, Abr, HasDrm, FormatUrl,
};

const std::unordered_map<std::string_view, Field>& payloadFields() {
  static const std::unordered_map<std::string_view, Field>& fields = *new std::unordered_map<std::string_view, Field>{
      {"_type", Field::Type},
      {"is_live", Field::IsLive},
      {"live_status", Field::LiveStatus},
      {"title", Field::Title},
      {"fulltitle", Field::FullTitle},
      {"alt_title", Field::AltTitle},
      {"track", Field::Track},
      {"artist", Field::Artist},
      {"creator", Field::Creator},
      {"uploader", Field::Uploader},
      {"channel", Field::Channel},
      {"album", Field::Album},
      {"upload_date", Field::UploadDate},
      {"series", Field::Series},
      {"season", Field::Season},
      {"episode", Field::Episode},
      {"season_number", Field::SeasonNumber},
      {"episode_number", Field::EpisodeNumber},
      {"playlist", Field::Playlist},
      {"playlist_title", Field::PlaylistTitle},
      {"playlist_index", Field::PlaylistIndex},
      {"playlist_count", Field::PlaylistCount},
      {"webpage_url_domain", Field::WebpageUrlDomain},
      {"extractor", Field::Extractor},
      {"extractor_key", Field::ExtractorKey},
      {"ie_key", Field::IeKey},
      {"id", Field::Id},
      {"url", Field::Url},
      {"original_url", Field::OriginalUrl},
      {"webpage_url", Field::WebpageUrl},
      {"thumbnail", Field::Thumbnail},
      {"duration", Field::Duration},
      {"timestamp", Field::Timestamp},
      {"formats", Field::Formats},
      {"entries", Field::Entries},
  };
  return fields;
}

const std::unordered_map<std::string_view, Field>& formatFields() {
  static const std::unordered_map<std::string_view, Field>& fields = *new std::unordered_map<std::string_view, Field>{
      {"format_id", Field::FormatId}, {"format", Field::Format},   {"format_note", Field::FormatNote},
      {"resolution", Field::Resolution}, {"ext", Field::Ext},      {"protocol", Field::Protocol},
      {"vcodec", Field::VCodec},     {"acodec", Field::ACodec},    {"height", Field::Height},
      {"fps", Field::Fps},           {"abr", Field::Abr},          {"has_drm", Field::HasDrm},
      {"url", Field::FormatUrl},
  };
  return fields;
}

std::string* payloadText(mediaProbePayload& p, Field f) {
  switch (f) {
    case Field::Type: return &p.type;
    case Field::LiveStatus: return &p.live_status;
    case Field::Title: return &p.title;
    case Field::FullTitle: return &p.fulltitle;
    case Field::AltTitle: return &p.alt_title;
    case Field::Track: return &p.track;
    case Field::Artist: return &p.artist;
    case Field::Creator: return &p.creator;
    case Field::Uploader: return &p.uploader;
    case Field::Channel: return &p.channel;
    case Field::Album: return &p.album;
    case Field::UploadDate: return &p.upload_date;
    case Field::Series: return &p.series;
    case Field::Season: return &p.season;
    case Field::Episode: return &p.episode;
    case Field::Playlist: return &p.playlist;
    case Field::PlaylistTitle: return &p.playlist_title;
    case Field::WebpageUrlDomain: return &p.webpage_url_domain;
    case Field::Extractor: return &p.extractor;
    case Field::ExtractorKey: return &p.extractor_key;
    case Field::IeKey: return &p.ie_key;
    case Field::Id: return &p.id;
    case Field::Url: return &p.url;
    case Field::OriginalUrl: return &p.original_url;
    case Field::WebpageUrl: return &p.webpage_url;
    case Field::Thumbnail: return &p.thumbnail;
    default: return nullptr;
  }
}

std::int64_t* payloadInteger(mediaProbePayload& p, Field f) {
  switch (f) {
    case Field::SeasonNumber: return &p.season_number;
    case Field::EpisodeNumber: return &p.episode_number;
    case Field::PlaylistIndex: return &p.playlist_index;
    case Field::PlaylistCount: return &p.playlist_count;
    default: return nullptr;
  }
}

std::string* formatText(formatEntry& f, Field field) {
  switch (field) {
    case Field::FormatId: return &f.format_id;
    case Field::FormatUrl: return &f.url;
    case Field::Format: return &f.format;
    case Field::FormatNote: return &f.format_note;
    case Field::Resolution: return &f.resolution;
    case Field::Ext: return &f.ext;
    case Field::Protocol: return &f.protocol;
    case Field::VCodec: return &f.vcodec;
    case Field::ACodec: return &f.acodec;
    default: return nullptr;
  }
}

// What a null leaves in a member: its empty value, whatever came before
// under a repeated key.
void resetPayloadField(mediaProbePayload& p, Field f) {
  if (std::string* text = payloadText(p, f)) {
    text->clear();
  } else if (std::int64_t* integer = payloadInteger(p, f)) {
    *integer = 0;
  } else {
    switch (f) {
      case Field::IsLive: p.is_live = false; break;
      case Field::Duration: p.duration = 0; break;
      case Field::Timestamp: p.timestamp = 0; break;
      case Field::Formats: p.formats.clear(); break;
      case Field::Entries: p.entries.clear(); break;
      default: break;
    }
  }
}

void resetFormatField(formatEntry& format, Field f) {
  if (std::string* text = formatText(format, f)) {
    text->clear();
    return;
  }
  switch (f) {
    case Field::Height: format.height = 0; break;
    case Field::Fps: format.fps = 0; break;
    case Field::Abr: format.abr = 0; break;
    case Field::HasDrm: format.has_drm = nullptr; break;
    default: break;
  }
}

static_assert(static_cast<unsigned>(Field::FormatUrl) < 64, "a frame keeps its refused keys in 64 bits");

// Reads JSON events into one payload. A value of the wrong type for a known
// key (or a list element that is no object) fails the whole decode, unless
// a later value of the same key in the same object replaces it: with a
// repeated key the last value counts, as in a parsed JSON tree, so both
// ways of reading agree on every document.
class PayloadReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit PayloadReader(mediaProbePayload& root) : root_(root) {}

  bool finished() const { return done_; }

  bool null() {
    if (skipping()) return true;
    Frame* top = current();
    if (top == nullptr) return false;
    switch (top->kind) {
      case Kind::FormatList: top->formats->emplace_back(); return true;
      case Kind::EntryList: top->entries->emplace_back(); return true;
      case Kind::Format: resetFormatField(*top->format, top->field); return accepted(top);
      case Kind::Payload: resetPayloadField(*top->payload, top->field); return accepted(top);
    }
    return true;
  }

  bool boolean(bool value) {
    if (skipping()) return true;
    Frame* top = current();
    if (top == nullptr) return false;
    if (isList(top)) return refused();
    if (top->kind == Kind::Payload && top->field == Field::IsLive) {
      top->payload->is_live = value;
      return accepted(top);
    }
    if (top->kind == Kind::Format && top->field == Field::HasDrm) {
      top->format->has_drm = value;
      return accepted(top);
    }
    return top->field == Field::Unknown || refused();
  }

  bool number_integer(number_integer_t value) { return integer(value, static_cast<double>(value), Json(value)); }

  bool number_unsigned(number_unsigned_t value) {
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      // Too large for an integer member; still a number for fractional ones.
      return number(static_cast<double>(value), Json(value));
    }
    return integer(static_cast<std::int64_t>(value), static_cast<double>(value), Json(value));
  }

  bool number_float(number_float_t value, const string_t& /*text*/) {
    return number(value, Json(value));
  }

  bool string(string_t& value) {
    if (skipping()) return true;
    Frame* top = current();
    if (top == nullptr) return false;
    if (isList(top)) return refused();
    if (top->kind == Kind::Payload) {
      if (std::string* target = payloadText(*top->payload, top->field)) {
        *target = std::move(value);
        return accepted(top);
      }
    } else {
      if (std::string* target = formatText(*top->format, top->field)) {
        *target = std::move(value);
        return accepted(top);
      }
      if (top->field == Field::HasDrm) {
        top->format->has_drm = std::move(value);
        return accepted(top);
      }
    }
    return top->field == Field::Unknown || refused();
  }

  bool binary(binary_t& /*value*/) { return false; }

  bool start_object(std::size_t /*elements*/) {
    if (skipping()) {
      ++skipDepth_;
      return true;
    }
    Frame* top = current();
    if (top == nullptr) {
      if (done_) return false;
      frames_.push_back({Kind::Payload, Field::Unknown, 0, &root_});
      return true;
    }
    switch (top->kind) {
      case Kind::FormatList:
        top->formats->emplace_back();
        frames_.push_back(Frame::forFormat(&top->formats->back()));
        return true;
      case Kind::EntryList: {
        top->entries->emplace_back();
        const int depth = top->depth;
        frames_.push_back({Kind::Payload, Field::Unknown, depth, &top->entries->back()});
        return true;
      }
      default:
        return startContainerValue(top, Json::object());
    }
  }

  bool key(string_t& name) {
    if (skipping()) return true;
    Frame* top = current();
    if (top == nullptr || isList(top)) return false;
    const auto& table = top->kind == Kind::Payload ? payloadFields() : formatFields();
    auto it = table.find(name);
    top->field = it == table.end() ? Field::Unknown : it->second;
    return true;
  }

  bool end_object() {
    if (skipping()) {
      --skipDepth_;
      return true;
    }
    const bool failed = frames_.back().refusedKeys != 0;
    frames_.pop_back();
    if (frames_.empty()) {
      done_ = true;
      return !failed;
    }
    // A failed format or entry fails the key of the list it stands in.
    return !failed || refused();
  }

  bool start_array(std::size_t /*elements*/) {
    if (skipping()) {
      ++skipDepth_;
      return true;
    }
    Frame* top = current();
    if (top == nullptr) return false;
    if (isList(top)) {  // lists of lists have no place here
      skipDepth_ = 1;
      return refused();
    }
    if (top->kind == Kind::Payload && top->field == Field::Formats) {
      top->payload->formats.clear();
      Frame list{Kind::FormatList, Field::Unknown, top->depth, nullptr};
      list.formats = &top->payload->formats;
      accepted(top);
      frames_.push_back(list);
      return true;
    }
    if (top->kind == Kind::Payload && top->field == Field::Entries) {
      if (top->depth >= kMaxPayloadNesting) {
        skipDepth_ = 1;
        return refused();
      }
      top->payload->entries.clear();
      Frame list{Kind::EntryList, Field::Unknown, top->depth + 1, nullptr};
      list.entries = &top->payload->entries;
      accepted(top);
      frames_.push_back(list);
      return true;
    }
    return startContainerValue(top, Json::array());
  }

  bool end_array() {
    if (skipping()) {
      --skipDepth_;
      return true;
    }
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const nlohmann::detail::exception& /*e*/) {
    return false;
  }

 private:
  enum class Kind : std::uint8_t { Payload, Format, FormatList, EntryList };

  struct Frame {
    Kind kind;
    Field field;
    int depth;  // nesting of entries
    mediaProbePayload* payload;
    formatEntry* format = nullptr;
    std::vector<formatEntry>* formats = nullptr;
    std::vector<mediaProbePayload>* entries = nullptr;
    std::uint64_t refusedKeys = 0;  // known keys whose last value had the wrong type

    static Frame forFormat(formatEntry* f) {
      Frame frame{Kind::Format, Field::Unknown, 0, nullptr};
      frame.format = f;
      return frame;
    }
  };

  static bool isList(const Frame* f) { return f->kind == Kind::FormatList || f->kind == Kind::EntryList; }

  static std::uint64_t bitOf(Field f) { return std::uint64_t{1} << static_cast<unsigned>(f); }

  bool skipping() const { return skipDepth_ > 0; }

  Frame* current() { return frames_.empty() ? nullptr : &frames_.back(); }

  // The current key took a value of its type: an earlier refused value of
  // the same key no longer counts.
  static bool accepted(Frame* top) {
    top->refusedKeys &= ~bitOf(top->field);
    return true;
  }

  // The current value does not fit its key: noted on the object that holds
  // the key (for a list element, the object whose key the list is).
  bool refused() {
    Frame* owner = current();
    if (owner != nullptr && isList(owner)) owner = &frames_[frames_.size() - 2];
    if (owner != nullptr) owner->refusedKeys |= bitOf(owner->field);
    return true;
  }

  // An object or list as the value of a key: skipped for unknown keys,
  // kept as an empty marker of its kind for has_drm (any list or object
  // counts as DRM), refused for every other known key.
  bool startContainerValue(Frame* top, Json marker) {
    skipDepth_ = 1;
    if (top->kind == Kind::Format && top->field == Field::HasDrm) {
      top->format->has_drm = std::move(marker);
      return accepted(top);
    }
    return top->field == Field::Unknown || refused();
  }

  bool integer(std::int64_t value, double asDouble, Json raw) {
    if (skipping()) return true;
    Frame* top = current();
    if (top == nullptr) return false;
    if (isList(top)) return refused();
    if (top->kind == Kind::Payload) {
      if (std::int64_t* target = payloadInteger(*top->payload, top->field)) {
        *target = pageSafeInteger(value);
        return accepted(top);
      }
    } else if (top->field == Field::Height) {
      top->format->height = plausibleVideoHeight(value);
      return accepted(top);
    }
    return number(asDouble, std::move(raw));
  }

  // A number for a member that takes fractions (or for has_drm); integer
  // members refuse fractions and oversized values.
  bool number(double value, Json raw) {
    if (skipping()) return true;
    Frame* top = current();
    if (top == nullptr) return false;
    if (isList(top)) return refused();
    if (top->kind == Kind::Payload) {
      if (top->field == Field::Duration) {
        top->payload->duration = plausibleDuration(value);
        return accepted(top);
      }
      if (top->field == Field::Timestamp) {
        top->payload->timestamp = plausibleTimestamp(value);
        return accepted(top);
      }
      return top->field == Field::Unknown || refused();
    }
    switch (top->field) {
      case Field::Fps: top->format->fps = plausibleFrameRate(value); return accepted(top);
      case Field::Abr: top->format->abr = value; return accepted(top);
      case Field::HasDrm: top->format->has_drm = std::move(raw); return accepted(top);
      case Field::Unknown: return true;
      default: return refused();
    }
  }

  mediaProbePayload& root_;
  std::vector<Frame> frames_;
  int skipDepth_ = 0;
  bool done_ = false;
};

// Replays a parsed JSON value as events, without recursion (the value may
// nest deeply under keys the reader skips).
bool replay(const Json& value, PayloadReader& reader) {
  struct Step {
    const Json* value;
    bool isObject;
    std::size_t next;
  };
  auto scalar = [&reader](const Json& v) {
    switch (v.type()) {
      case Json::value_t::null: return reader.null();
      case Json::value_t::boolean: return reader.boolean(v.get<bool>());
      case Json::value_t::number_integer: return reader.number_integer(v.get<std::int64_t>());
      case Json::value_t::number_unsigned: return reader.number_unsigned(v.get<std::uint64_t>());
      case Json::value_t::number_float: return reader.number_float(v.get<double>(), std::string());
      case Json::value_t::string: {
        std::string copy = v.get<std::string>();
        return reader.string(copy);
      }
      default: return false;
    }
  };
  std::vector<Step> stack;
  auto open = [&](const Json& v) {
    if (v.is_object()) {
      if (!reader.start_object(v.size())) return false;
      stack.push_back({&v, true, 0});
      return true;
    }
    if (v.is_array()) {
      if (!reader.start_array(v.size())) return false;
      stack.push_back({&v, false, 0});
      return true;
    }
    return scalar(v);
  };
  if (!open(value)) return false;
  while (!stack.empty()) {
    Step& step = stack.back();
    if (step.isObject) {
      const auto& object = step.value->get_ref<const Json::object_t&>();
      if (step.next == object.size()) {
        stack.pop_back();
        if (!reader.end_object()) return false;
        continue;
      }
      const auto& member = *(object.begin() + static_cast<std::ptrdiff_t>(step.next++));
      std::string name = member.first;
      if (!reader.key(name) || !open(member.second)) return false;
    } else {
      const auto& array = step.value->get_ref<const Json::array_t&>();
      if (step.next == array.size()) {
        stack.pop_back();
        if (!reader.end_array()) return false;
        continue;
      }
      if (!open(array[step.next++])) return false;
    }
  }
  return true;
}

// Replaces \uD800-\uDFFF escapes that are not part of a valid pair with
// \uFFFD. Python writes such lone surrogates for undecodable names, and a
// strict JSON reader would otherwise reject the whole document.
std::string repairLoneSurrogateEscapes(std::string_view text) {
  auto hexAt = [&](std::size_t pos, unsigned& value) {
    if (pos + 4 > text.size()) return false;
    value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = text[pos + k];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    unsigned unit = 0;
    if (text[i + 1] != 'u' || !hexAt(i + 2, unit)) {  // any other escape: copy both characters
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      unsigned low = 0;
      if (i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && hexAt(i + 8, low) && low >= 0xDC00 &&
          low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
      out.append("\\ufffd");
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.append("\\ufffd");
    } else {
      out.append(text.substr(i, 6));
    }
    i += 5;
  }
  return out;
}

std::optional<mediaProbePayload> readText(std::string_view text) {
  mediaProbePayload payload;
  PayloadReader reader(payload);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &reader) && reader.finished();
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return payload;
}

}  // namespace

std::optional<mediaProbePayload> decodeMediaProbePayload(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  mediaProbePayload payload;
  PayloadReader reader(payload);
  if (!replay(value, reader) || !reader.finished()) return std::nullopt;
  return payload;
}

std::optional<mediaProbePayload> decodeMediaProbePayloadText(std::string_view text) {
  std::string valid;
  if (!isValidUtf8(text)) {
    valid = toValidUTF8(text);  // one damaged title must not lose the document
    text = valid;
  }
  if (auto payload = readText(text)) return payload;
  if (text.find("\\u") == std::string_view::npos) return std::nullopt;
  return readText(repairLoneSurrogateEscapes(text));
}

}  // namespace kavrin
