#include "selftest/smoke_manifest_decode.h"

#include <string>

#include "base/json.h"
#include "base/json_document.h"

namespace kavrin {
namespace {

// Builds the value like the plain parser but keeps the parser's error text,
// which the non-throwing parse call drops.
class DomParser {
 public:
  explicit DomParser(Json& root) : dom_(root, /*allow_exceptions=*/false) {}
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return dom_.start_object(n); }
  bool key(string_t& v) { return dom_.key(v); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    error = ex.what();
    return false;
  }

  std::string error;

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
};

// Parses one JSON value from the start of the text; with `strict` nothing
// but white space may follow it. Answers the parser's error text, or none.
std::optional<std::string> parseOne(std::string_view text, Json& out, bool strict) {
  DomParser parser(out);
  if (Json::sax_parse(text, &parser, nlohmann::json::input_format_t::json, strict)) return std::nullopt;
  if (parser.error.empty()) parser.error = "ungültiges JSON";
  return parser.error;
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the first top-level value when it is an object (by its
// balanced braces, strings skipped) or null; npos when there is none.
std::size_t firstValueEnd(std::string_view text, std::size_t start) {
  if (text.substr(start).starts_with("null")) return start + 4;
  if (start >= text.size() || text[start] != '{') return std::string_view::npos;
  int depth = 0;
  bool inString = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// The manifest's records. A key matches its field in any letter case; a key
// no table names, or a value of the wrong type, makes the manifest invalid;
// a null leaves its field as it is.
template <>
struct WireRecord<SmokeTestExpectation> {
  static constexpr std::string_view name = "SmokeTestExpectation";
  static constexpr auto fields = std::tuple{
      wire::field("analysisErrorCode", &SmokeTestExpectation::analysisErrorCode),
      wire::field("minCollectionEntries", &SmokeTestExpectation::minCollectionEntries),
      wire::field("maxCollectionEntries", &SmokeTestExpectation::maxCollectionEntries),
      wire::field("minSizeBytes", &SmokeTestExpectation::minSizeBytes),
      wire::field("minDurationSeconds", &SmokeTestExpectation::minDurationSeconds),
      wire::field("maxDurationSeconds", &SmokeTestExpectation::maxDurationSeconds),
      wire::field("minHeight", &SmokeTestExpectation::minHeight),
      wire::field("maxHeight", &SmokeTestExpectation::maxHeight),
      wire::field("container", &SmokeTestExpectation::container),
      wire::field("requireMetadata", &SmokeTestExpectation::requireMetadata),
      wire::field("requireThumbnail", &SmokeTestExpectation::requireThumbnail),
      wire::field("requireEpisodeMetadata", &SmokeTestExpectation::requireEpisodeMetadata),
      wire::field("collectionTitleContains", &SmokeTestExpectation::collectionTitleContains),
      wire::field("titleContains", &SmokeTestExpectation::titleContains),
  };
};

template <>
struct WireRecord<SmokeTestCase> {
  static constexpr std::string_view name = "SmokeTestCase";
  static constexpr auto fields = std::tuple{
      wire::field("id", &SmokeTestCase::id),
      wire::field("skip", &SmokeTestCase::skip),
      wire::field("skipReason", &SmokeTestCase::skipReason),
      wire::field("source", &SmokeTestCase::source),
      wire::field("kind", &SmokeTestCase::kindWord),
      wire::field("url", &SmokeTestCase::url),
      wire::field("mode", &SmokeTestCase::modeWord),
      wire::field("videoQuality", &SmokeTestCase::videoQuality),
      wire::field("videoFormat", &SmokeTestCase::videoFormat),
      wire::field("mp4OlderMacCompatibility", &SmokeTestCase::mp4OlderMacCompatibility),
      wire::field("audioQuality", &SmokeTestCase::audioQuality),
      wire::field("audioFormat", &SmokeTestCase::audioFormat),
      wire::field("filenameOptionsEnabled", &SmokeTestCase::filenameOptionsEnabled),
      wire::field("filenameArtist", &SmokeTestCase::filenameArtist),
      wire::field("filenameQuality", &SmokeTestCase::filenameQuality),
      wire::field("filenameCompatibilityFilter", &SmokeTestCase::filenameCompatibilityFilter),
      wire::field("playlistOrderNumbering", &SmokeTestCase::playlistOrderNumbering),
      wire::field("timeoutSeconds", &SmokeTestCase::timeoutSeconds),
      wire::field("expected", &SmokeTestCase::expected),
  };
};

template <>
struct WireRecord<SmokeManifest> {
  static constexpr std::string_view name = "SmokeManifest";
  static constexpr auto fields = std::tuple{
      wire::field("schemaVersion", &SmokeManifest::schemaVersion),
      wire::field("suite", &SmokeManifest::suite),
      wire::field("localOnly", &SmokeManifest::localOnly),
      wire::field("maxDownloadsPerCollection", &SmokeManifest::maxDownloadsPerCollection),
      wire::field("expectedKavrinVersion", &SmokeManifest::expectedKavrinVersion),
      wire::field("expectedComponentVersions", &SmokeManifest::expectedComponentVersions),
      wire::field("tests", &SmokeManifest::tests),
  };
};

namespace {

constexpr JsonReadRules kManifestRules{JsonKeys::anyCase, JsonNull::leaves, JsonMismatch::failsDocument,
                                       JsonUnknownKeys::failDocument};

// Why the manifest's object was refused, in the self-test's words.
std::string readFailure(const JsonReadFailure& failure) {
  const std::string where = failure.path.empty() ? std::string("Manifest") : failure.path;
  switch (failure.cause) {
    case JsonReadFailure::Cause::unknownKey:
      return "unbekanntes Feld \"" + failure.text + "\" in " + where;
    case JsonReadFailure::Cause::mismatch:
      return "Feld \"" + failure.path + "\": Wert vom Typ " + std::string(failure.valueKind) + " statt " +
             std::string(failure.wanted);
    case JsonReadFailure::Cause::syntax:
    case JsonReadFailure::Cause::badText:
    case JsonReadFailure::Cause::refused:
      break;
  }
  return failure.text.empty() ? std::string("ungültiges JSON") : failure.text;
}

}  // namespace

std::optional<Error> decodeSmokeManifest(std::string_view text, SmokeManifest& manifest) {
  auto invalid = [](const std::string& cause) {
    return Error(cause).wrap("Smoke-Test-Manifest ist ungültig: " + cause);
  };
  std::size_t start = 0;
  while (start < text.size() && isJsonSpace(text[start])) ++start;
  const std::size_t end = firstValueEnd(text, start);
  if (end == std::string_view::npos) {
    // Not an object, or one that never closes: the parser says what is wrong.
    Json ignored;
    if (auto error = parseOne(text, ignored, /*strict=*/false)) return invalid(*error);
    // Only white space may stand before the object (a byte order mark too
    // is refused, though the parser would skip it).
    return invalid("der Inhalt beginnt nicht mit einem JSON-Objekt");
  }
  if (auto read = readJsonText(text.substr(0, end), manifest, kManifestRules); !read) {
    return invalid(readFailure(read.error()));
  }

  std::string_view rest = text.substr(end);
  std::size_t next = 0;
  while (next < rest.size() && isJsonSpace(rest[next])) ++next;
  if (next == rest.size()) return std::nullopt;
  Json second;
  if (auto error = parseOne(rest.substr(next), second, /*strict=*/false)) {
    return Error(*error).wrap("Smoke-Test-Manifest enthält ungültige Folgedaten: " + *error);
  }
  return Error("Smoke-Test-Manifest enthält zusätzliche JSON-Daten");
}

}  // namespace kavrin
