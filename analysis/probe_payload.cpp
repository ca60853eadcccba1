/*
 * Decodes the probe tool's JSON output into payload structs and answers questions about the
 * formats in them. Text is first made readable (invalid UTF-8 and lone surrogate escapes are
 * replaced), then parsed, then copied member by member through key tables. Decoding is strict: a
 * known member of the wrong type fails the whole document, while unknown members are skipped and
 * null leaves the default. The format predicates at the end build on each other to decide whether
 * a format is worth downloading, and two helpers keep integer arithmetic within range.
 */
#include "analysis/probe_payload.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "analysis/unicode_text.h"
#include "download/text_helpers.h"

namespace kavrin {

namespace {

// ---- strict member decoding ------------------------------------------------

bool readText(const Json& v, std::string& out) {
  // Null counts as success and leaves the target untouched, so the struct's default stands; the
  // other readers do the same.
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

bool readInteger(const Json& v, std::int64_t& out) {
  if (v.is_null()) return true;
  // The JSON library reports unsigned values as integers too, so they are excluded here and get
  // their own range check below.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return true;
  }
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // A value above the signed maximum, such as 9223372036854775808, is refused; the cast would
    // turn it negative.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  return false;  // fractions, texts, booleans, lists
}

bool readNumber(const Json& v, double& out) {
  if (v.is_null()) return true;
  // Whole numbers are accepted here as well, so a duration of 180 and one of 180.5 both decode.
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

bool readBool(const Json& v, bool& out) {
  if (v.is_null()) return true;
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

// The enum lets the decoder look a key up once and then switch on it, instead of comparing the
// text with every name. A new member needs an entry here, in the table and in the switch.
enum class FormatKey { FormatId, Format, Note, Resolution, Ext, Protocol, VCodec, ACodec, Height, Fps, Abr, HasDrm };

const std::unordered_map<std::string_view, FormatKey>& formatKeys() {
  // Built on first use and shared afterwards. The keys are views of string literals, which live as
  // long as the program, so the views stay valid.
  static const std::unordered_map<std::string_view, FormatKey> keys = {
      {"format_id", FormatKey::FormatId}, {"format", FormatKey::Format},   {"format_note", FormatKey::Note},
      {"resolution", FormatKey::Resolution}, {"ext", FormatKey::Ext},     {"protocol", FormatKey::Protocol},
      {"vcodec", FormatKey::VCodec},     {"acodec", FormatKey::ACodec},   {"height", FormatKey::Height},
      {"fps", FormatKey::Fps},           {"abr", FormatKey::Abr},         {"has_drm", FormatKey::HasDrm},
  };
  return keys;
}

bool decodeFormat(const Json& value, formatEntry& out) {
  // A null format is accepted as an entry with default values, so it keeps its place in the list.
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  const auto& keys = formatKeys();
  for (const auto& [key, v] : value.get_ref<const Json::object_t&>()) {
    auto it = keys.find(key);
    // Unknown members are skipped before their value is looked at, so their type cannot fail the
    // document.
    if (it == keys.end()) continue;
    bool ok = true;
    switch (it->second) {
      case FormatKey::FormatId: ok = readText(v, out.format_id); break;
      case FormatKey::Format: ok = readText(v, out.format); break;
      case FormatKey::Note: ok = readText(v, out.format_note); break;
      case FormatKey::Resolution: ok = readText(v, out.resolution); break;
      case FormatKey::Ext: ok = readText(v, out.ext); break;
      case FormatKey::Protocol: ok = readText(v, out.protocol); break;
      case FormatKey::VCodec: ok = readText(v, out.vcodec); break;
      case FormatKey::ACodec: ok = readText(v, out.acodec); break;
      case FormatKey::Height: ok = readInteger(v, out.height); break;
      case FormatKey::Fps: ok = readNumber(v, out.fps); break;
      case FormatKey::Abr: ok = readNumber(v, out.abr); break;
      // Kept as raw JSON because the flag may be a boolean, a number or a text; formatHasDRM
      // interprets it later. This is the one member here that cannot fail.
      case FormatKey::HasDrm: out.has_drm = v; break;
    }
    if (!ok) return false;
  }
  return true;
}

enum class PayloadKey {
  Type, IsLive, LiveStatus, Title, FullTitle, AltTitle, Track, Artist, Creator, Uploader, Channel, Album,
  UploadDate, Series, Season, Episode, SeasonNumber, EpisodeNumber, Playlist, PlaylistTitle, PlaylistIndex,
  PlaylistCount, WebpageUrlDomain, Extractor, ExtractorKey, IeKey, Id, Url, OriginalUrl, WebpageUrl, Thumbnail,
  Duration, Formats, Entries
};

const std::unordered_map<std::string_view, PayloadKey>& payloadKeys() {
  static const std::unordered_map<std::string_view, PayloadKey> keys = {
      {"_type", PayloadKey::Type},
      {"is_live", PayloadKey::IsLive},
      {"live_status", PayloadKey::LiveStatus},
      {"title", PayloadKey::Title},
      {"fulltitle", PayloadKey::FullTitle},
      {"alt_title", PayloadKey::AltTitle},
      {"track", PayloadKey::Track},
      {"artist", PayloadKey::Artist},
      {"creator", PayloadKey::Creator},
      {"uploader", PayloadKey::Uploader},
      {"channel", PayloadKey::Channel},
      {"album", PayloadKey::Album},
      {"upload_date", PayloadKey::UploadDate},
      {"series", PayloadKey::Series},
      {"season", PayloadKey::Season},
      {"episode", PayloadKey::Episode},
      {"season_number", PayloadKey::SeasonNumber},
      {"episode_number", PayloadKey::EpisodeNumber},
      {"playlist", PayloadKey::Playlist},
      {"playlist_title", PayloadKey::PlaylistTitle},
      {"playlist_index", PayloadKey::PlaylistIndex},
      {"playlist_count", PayloadKey::PlaylistCount},
      {"webpage_url_domain", PayloadKey::WebpageUrlDomain},
      {"extractor", PayloadKey::Extractor},
      {"extractor_key", PayloadKey::ExtractorKey},
      {"ie_key", PayloadKey::IeKey},
      {"id", PayloadKey::Id},
      {"url", PayloadKey::Url},
      {"original_url", PayloadKey::OriginalUrl},
      {"webpage_url", PayloadKey::WebpageUrl},
      {"thumbnail", PayloadKey::Thumbnail},
      {"duration", PayloadKey::Duration},
      {"formats", PayloadKey::Formats},
      {"entries", PayloadKey::Entries},
  };
  return keys;
}

// Declared ahead because payloads and their entry lists decode each other recursively.
bool decodePayload(const Json& value, mediaProbePayload& out, int depth);

bool decodeFormats(const Json& v, std::vector<formatEntry>& out) {
  if (v.is_null()) return true;
  if (!v.is_array()) return false;
  // The list gets its full size first and is filled in place, so index i here is index i of the
  // JSON array.
  out.resize(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!decodeFormat(v[i], out[i])) return false;
  }
  return true;
}

bool decodeEntries(const Json& v, std::vector<mediaProbePayload>& out, int depth) {
  if (v.is_null()) return true;
  if (!v.is_array()) return false;
  // Bounds the recursion, so a deeply nested document cannot exhaust the stack. The root has depth
  // 0 and its entries depth 1; a list found at the limit fails the document even when it is empty,
  // while null is still accepted.
  if (depth >= kMaxPayloadNesting) return false;
  out.resize(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!decodePayload(v[i], out[i], depth + 1)) return false;
  }
  return true;
}

bool decodePayload(const Json& value, mediaProbePayload& out, int depth) {
  // A null inside an entry list becomes a payload with default values and keeps its position, so
  // later entries do not move up.
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  const auto& keys = payloadKeys();
  for (const auto& [key, v] : value.get_ref<const Json::object_t&>()) {
    auto it = keys.find(key);
    if (it == keys.end()) continue;
    bool ok = true;
    switch (it->second) {
      case PayloadKey::Type: ok = readText(v, out.type); break;
      case PayloadKey::IsLive: ok = readBool(v, out.is_live); break;
      case PayloadKey::LiveStatus: ok = readText(v, out.live_status); break;
      case PayloadKey::Title: ok = readText(v, out.title); break;
      case PayloadKey::FullTitle: ok = readText(v, out.fulltitle); break;
      case PayloadKey::AltTitle: ok = readText(v, out.alt_title); break;
      case PayloadKey::Track: ok = readText(v, out.track); break;
      case PayloadKey::Artist: ok = readText(v, out.artist); break;
      case PayloadKey::Creator: ok = readText(v, out.creator); break;
      case PayloadKey::Uploader: ok = readText(v, out.uploader); break;
      case PayloadKey::Channel: ok = readText(v, out.channel); break;
      case PayloadKey::Album: ok = readText(v, out.album); break;
      case PayloadKey::UploadDate: ok = readText(v, out.upload_date); break;
      case PayloadKey::Series: ok = readText(v, out.series); break;
      case PayloadKey::Season: ok = readText(v, out.season); break;
      case PayloadKey::Episode: ok = readText(v, out.episode); break;
      case PayloadKey::SeasonNumber: ok = readInteger(v, out.season_number); break;
      case PayloadKey::EpisodeNumber: ok = readInteger(v, out.episode_number); break;
      case PayloadKey::Playlist: ok = readText(v, out.playlist); break;
      case PayloadKey::PlaylistTitle: ok = readText(v, out.playlist_title); break;
      case PayloadKey::PlaylistIndex: ok = readInteger(v, out.playlist_index); break;
      case PayloadKey::PlaylistCount: ok = readInteger(v, out.playlist_count); break;
      case PayloadKey::WebpageUrlDomain: ok = readText(v, out.webpage_url_domain); break;
      case PayloadKey::Extractor: ok = readText(v, out.extractor); break;
      case PayloadKey::ExtractorKey: ok = readText(v, out.extractor_key); break;
      case PayloadKey::IeKey: ok = readText(v, out.ie_key); break;
      case PayloadKey::Id: ok = readText(v, out.id); break;
      case PayloadKey::Url: ok = readText(v, out.url); break;
      case PayloadKey::OriginalUrl: ok = readText(v, out.original_url); break;
      case PayloadKey::WebpageUrl: ok = readText(v, out.webpage_url); break;
      case PayloadKey::Thumbnail: ok = readText(v, out.thumbnail); break;
      case PayloadKey::Duration: ok = readNumber(v, out.duration); break;
      case PayloadKey::Formats: ok = decodeFormats(v, out.formats); break;
      // The depth is passed on unchanged; decodeEntries adds one when it descends.
      case PayloadKey::Entries: ok = decodeEntries(v, out.entries, depth); break;
    }
    if (!ok) return false;
  }
  return true;
}

// ---- JSON text ---------------------------------------------------------------

// Replaces \uD800-\uDFFF escapes that are not part of a valid pair with
// \uFFFD. Python writes such lone surrogates for undecodable names, and a
// strict JSON reader would otherwise reject the whole document.
std::string repairLoneSurrogateEscapes(std::string_view text) {
  // Reads exactly four hex digits in either case and reports false when the text ends early or
  // another character turns up. The value is meaningful only on success.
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
    // Ordinary characters are copied, and so is a backslash that ends the text, since nothing
    // follows it to form an escape.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    if (text[i + 1] != 'u') {  // any other escape: copy both characters
      // Both characters are taken together so that an escaped backslash followed by "ud800" is not
      // mistaken for a surrogate escape.
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    unsigned unit = 0;
    // Not four hex digits: copied as it is, which leaves the parser to reject the document.
    if (!hexAt(i + 2, unit)) {
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      unsigned low = 0;
      // A pair is two escapes of six characters, so its last character is at i + 11. The second
      // unit has to be a low surrogate, otherwise the first one stands alone.
      if (i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && hexAt(i + 8, low) &&
          low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        // Eleven here and one from the loop step over the twelve characters copied.
        i += 11;
        continue;
      }
      out.append("\\ufffd");
      i += 5;
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.append("\\ufffd");
      i += 5;
      continue;
    }
    out.append(text.substr(i, 6));
    i += 5;
  }
  return out;
}

// Invalid UTF-8 bytes become U+FFFD so one damaged title does not lose the
// whole document.
std::string validUtf8Copy(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    // The lead byte merely claims a length, with 0 for bytes that cannot start a character. The
    // next line checks that the whole sequence fits in the text and is valid.
    std::size_t len = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
    if (len > 0 && pos + len <= text.size() && isValidUtf8(text.substr(pos, len))) {
      out.append(text.substr(pos, len));
      pos += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // Moves on by one byte, not by the claimed length, so valid text behind the damage survives:
      // the byte C3 followed by "A" gives the replacement character and then "A".
      ++pos;
    }
  }
  return out;
}

Json parseDocument(std::string_view text) {
  std::string repaired;
  if (!isValidUtf8(text)) {
    repaired = validUtf8Copy(text);
    // The view now points into the local string, which is declared outside this block so that it
    // lives until parsing is done.
    text = repaired;
  }
  Json doc = parseJsonText(text);
  if (doc.is_discarded() && text.find("\\u") != std::string_view::npos) {
    doc = parseJsonText(repairLoneSurrogateEscapes(text));
  }
  return doc;
}

std::optional<mediaProbePayload> decodeText(std::string_view text) {
  Json doc = parseDocument(text);
  if (doc.is_discarded()) return std::nullopt;
  return decodeMediaProbePayload(doc);
}

std::string joinedFormatWords(const formatEntry& f) {
  std::string joined;
  for (const std::string* part : {&f.format, &f.format_note, &f.resolution, &f.ext, &f.protocol}) {
    // Compares addresses, not contents: just the first part goes without a leading space. Empty
    // parts still add theirs, which keeps neighbouring fields from running together into a false
    // word.
    if (part != &f.format) joined.push_back(' ');
    joined.append(trimView(*part));
  }
  return toLowerText(joined);
}

// A codec text has three states: named, declared "none", or blank. Blank means unknown, so it is
// neither real here nor declared none in the next function.
bool isRealCodec(std::string_view codec) {
  std::string_view c = trimView(codec);
  return !c.empty() && !equalFoldText(c, "none");
}

bool isDeclaredNone(std::string_view codec) { return equalFoldText(trimView(codec), "none"); }

}  // namespace

std::optional<mediaProbePayload> decodeMediaProbePayload(const Json& value) {
  // Checked here because decodePayload accepts null, which would otherwise turn a bare null
  // document into a payload with default values.
  if (!value.is_object()) return std::nullopt;
  mediaProbePayload payload;
  if (!decodePayload(value, payload, 0)) return std::nullopt;
  return payload;
}

// Looks for the payload from the last line upwards, since the tool may print other lines around
// it. With "note", an object line and "done", the last line is skipped and the object decoded. A
// line that opens with a brace but does not decode is passed over as well.
std::optional<mediaProbePayload> parseMediaProbePayload(std::string_view output) {
  std::string_view trimmed = trimView(output);
  if (trimmed.empty()) return std::nullopt;
  std::size_t end = trimmed.size();
  while (true) {
    // The search starts one before the end, so the newline that closed the previous step is not
    // found again.
    std::size_t nl = end == 0 ? std::string_view::npos : trimmed.rfind('\n', end - 1);
    std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    std::string_view line = trimView(trimmed.substr(begin, end - begin));
    if (line.starts_with('{')) {
      if (auto payload = decodeText(line)) return payload;
    }
    if (nl == std::string_view::npos) break;
    end = nl;
  }
  // No single line decoded, so the text is tried as one document; this is what reads an object
  // spread over several lines.
  return decodeText(trimmed);
}

bool formatHasDRM(const formatEntry& format) {
  const Json& v = format.has_drm;
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return v.get<double>() != 0;
    case Json::value_t::string: {
      const std::string t = toLowerText(trimView(v.get_ref<const std::string&>()));
      // "maybe" counts as protected. Other texts, "false" and the empty one among them, count as
      // unprotected.
      return t == "true" || t == "yes" || t == "1" || t == "maybe";
    }
    default:
      return true;  // a list or object always prints as something
  }
}

// Searches the joined, lower-cased descriptive fields for the words as substrings, so one hit in
// the note or the extension is enough, whatever the codecs say.
bool formatLooksLikeImageOnlyOrPlaceholder(const formatEntry& format) {
  static constexpr std::string_view kWords[] = {"storyboard", "images", "image", "thumbnail", "mhtml",
                                                "jpg",        "jpeg",   "png",   "webp"};
  const std::string joined = joinedFormatWords(format);
  for (auto word : kWords) {
    if (joined.find(word) != std::string::npos) return true;
  }
  return false;
}

bool formatIsPlainMediaFile(const formatEntry& format) {
  // Both codecs must be declared "none" to rule the format out; blank ones pass, since a plain
  // file often comes without codec details.
  if (isDeclaredNone(format.vcodec) && isDeclaredNone(format.acodec)) return false;
  std::string_view ext = trimView(format.ext);
  if (ext.empty()) return false;
  std::string dotted = ".";
  dotted.append(ext);
  if (!isMediaExtension(dotted)) return false;
  const std::string protocol = toLowerText(trimView(format.protocol));
  // The protocol must match exactly. Streaming protocols, even those carried over HTTP, do not
  // describe a single file and return false.
  return protocol == "http" || protocol == "https";
}

bool formatLooksLikeDownloadableMedia(const formatEntry& format) {
  // The exclusions come first and outweigh a real codec: a protected format is refused however
  // complete its details are.
  if (formatHasDRM(format) || formatLooksLikeImageOnlyOrPlaceholder(format)) return false;
  return isRealCodec(format.vcodec) || isRealCodec(format.acodec) || formatIsPlainMediaFile(format);
}

bool payloadHasOnlyImageLikeFormats(const mediaProbePayload& payload) {
  // An empty list gives false, because having no formats is not the same as having only images.
  if (payload.formats.empty()) return false;
  for (const auto& f : payload.formats) {
    if (!formatLooksLikeImageOnlyOrPlaceholder(f)) return false;
  }
  return true;
}

std::int64_t saturatingInt64(double value) {
  // Handled first because every comparison with NaN is false, so it would reach the cast, whose
  // result is undefined.
  if (std::isnan(value)) return 0;
  constexpr double kMax = 9223372036854775807.0;  // rounds to 2^63
  // The constant is 2^63, one more than the largest integer, so an equal value must be caught here
  // as well. The negated constant is exactly the minimum. What remains is cut towards zero: 1.9
  // becomes 1.
  if (value >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    // A sum overflows only when both operands have the same sign, so the sign of b alone gives the
    // direction: maximum plus 1 stays at the maximum, minimum plus -1 at the minimum.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

}  // namespace kavrin
