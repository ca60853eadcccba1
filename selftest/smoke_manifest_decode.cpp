#include "selftest/smoke_manifest_decode.h"

#include <functional>
#include <limits>
#include <span>
#include <string>

#include "base/json.h"
#include "text/unicode_text.h"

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

// ---- typed field readers: a JSON null leaves the field as it is.

using Reader = std::function<std::optional<std::string>(const Json&)>;

struct Field {
  std::string_view name;
  Reader read;
};

std::string typeError(const Json& value, std::string_view wanted) {
  return std::string("Wert vom Typ ") + value.type_name() + " statt " + std::string(wanted);
}

Reader intField(std::int64_t& target) {
  return [&target](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      target = v.get<std::int64_t>();
      return std::nullopt;
    }
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      target = static_cast<std::int64_t>(v.get<std::uint64_t>());
      return std::nullopt;
    }
    return typeError(v, "ganzer Zahl");
  };
}

Reader boolField(bool& target) {
  return [&target](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    if (!v.is_boolean()) return typeError(v, "true oder false");
    target = v.get<bool>();
    return std::nullopt;
  };
}

Reader optionalBoolField(std::optional<bool>& target) {
  return [&target](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    if (!v.is_boolean()) return typeError(v, "true oder false");
    target = v.get<bool>();
    return std::nullopt;
  };
}

Reader stringField(std::string& target) {
  return [&target](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) return typeError(v, "Text");
    target = v.get<std::string>();
    return std::nullopt;
  };
}

// The object's members into the fields. A key matches its field exactly or,
// failing that, without regard to letter case; any other key is refused.
std::optional<std::string> readObject(const Json& value, std::string_view where, std::span<const Field> fields) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return typeError(value, "Objekt") + " in " + std::string(where);
  for (const auto& [key, member] : value.items()) {
    const Field* match = nullptr;
    for (const auto& field : fields) {
      if (field.name == key) {
        match = &field;
        break;
      }
    }
    if (match == nullptr) {
      for (const auto& field : fields) {
        if (equalFoldText(field.name, key)) {
          match = &field;
          break;
        }
      }
    }
    if (match == nullptr) return "unbekanntes Feld \"" + key + "\" in " + std::string(where);
    if (auto error = match->read(member)) return "Feld \"" + key + "\" in " + std::string(where) + ": " + *error;
  }
  return std::nullopt;
}

std::optional<std::string> readExpectation(const Json& value, SmokeTestExpectation& e) {
  const Field fields[] = {
      {"analysisErrorCode", stringField(e.analysisErrorCode)},
      {"minCollectionEntries", intField(e.minCollectionEntries)},
      {"maxCollectionEntries", intField(e.maxCollectionEntries)},
      {"minSizeBytes", intField(e.minSizeBytes)},
      {"minDurationSeconds", intField(e.minDurationSeconds)},
      {"maxDurationSeconds", intField(e.maxDurationSeconds)},
      {"minHeight", intField(e.minHeight)},
      {"maxHeight", intField(e.maxHeight)},
      {"container", stringField(e.container)},
      {"requireMetadata", boolField(e.requireMetadata)},
      {"requireThumbnail", boolField(e.requireThumbnail)},
      {"requireEpisodeMetadata", boolField(e.requireEpisodeMetadata)},
      {"collectionTitleContains", stringField(e.collectionTitleContains)},
      {"titleContains", stringField(e.titleContains)},
  };
  return readObject(value, "expected", fields);
}

std::optional<std::string> readTest(const Json& value, SmokeTestCase& t) {
  const Field fields[] = {
      {"id", stringField(t.id)},
      {"skip", boolField(t.skip)},
      {"skipReason", stringField(t.skipReason)},
      {"source", stringField(t.source)},
      {"kind", stringField(t.kind)},
      {"url", stringField(t.url)},
      {"mode", stringField(t.mode)},
      {"videoQuality", stringField(t.videoQuality)},
      {"videoFormat", stringField(t.videoFormat)},
      {"mp4OlderMacCompatibility", optionalBoolField(t.mp4OlderMacCompatibility)},
      {"audioQuality", stringField(t.audioQuality)},
      {"audioFormat", stringField(t.audioFormat)},
      {"filenameOptionsEnabled", boolField(t.filenameOptionsEnabled)},
      {"filenameArtist", boolField(t.filenameArtist)},
      {"filenameQuality", boolField(t.filenameQuality)},
      {"filenameCompatibilityFilter", boolField(t.filenameCompatibilityFilter)},
      {"playlistOrderNumbering", boolField(t.playlistOrderNumbering)},
      {"timeoutSeconds", intField(t.timeoutSeconds)},
      {"expected", [&t](const Json& v) { return readExpectation(v, t.expected); }},
  };
  return readObject(value, "tests", fields);
}

Reader componentVersionsField(std::map<std::string, std::string>& target) {
  return [&target](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    if (!v.is_object()) return typeError(v, "Objekt");
    for (const auto& [key, member] : v.items()) {
      if (member.is_null()) {
        target[key];
        continue;
      }
      if (!member.is_string()) return "\"" + key + "\": " + typeError(member, "Text");
      target[key] = member.get<std::string>();
    }
    return std::nullopt;
  };
}

Reader testsField(std::vector<SmokeTestCase>& target) {
  return [&target](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    if (!v.is_array()) return typeError(v, "Liste");
    target.clear();
    for (const auto& entry : v) {
      SmokeTestCase test;
      if (auto error = readTest(entry, test)) return error;
      target.push_back(std::move(test));
    }
    return std::nullopt;
  };
}

std::optional<std::string> readManifest(const Json& value, SmokeManifest& m) {
  const Field fields[] = {
      {"schemaVersion", intField(m.schemaVersion)},
      {"suite", stringField(m.suite)},
      {"localOnly", boolField(m.localOnly)},
      {"maxDownloadsPerCollection", intField(m.maxDownloadsPerCollection)},
      {"expectedKavrinVersion", stringField(m.expectedKavrinVersion)},
      {"expectedComponentVersions", componentVersionsField(m.expectedComponentVersions)},
      {"tests", testsField(m.tests)},
  };
  return readObject(value, "Manifest", fields);
}

}  // namespace

std::optional<Error> decodeSmokeManifest(std::string_view text, SmokeManifest& manifest) {
  auto invalid = [](const std::string& cause) {
    return Error(cause).wrap("Smoke-Test-Manifest ist ungültig: " + cause);
  };
  std::size_t start = 0;
  while (start < text.size() && isJsonSpace(text[start])) ++start;
  const std::size_t end = firstValueEnd(text, start);
  Json value;
  if (end == std::string_view::npos) {
    // Not an object, or one that never closes: the parser says what is wrong.
    Json ignored;
    if (auto error = parseOne(text, ignored, /*strict=*/false)) return invalid(*error);
    // Only white space may stand before the object (a byte order mark too
    // is refused, though the parser would skip it).
    return invalid("der Inhalt beginnt nicht mit einem JSON-Objekt");
  }
  if (auto error = parseOne(text.substr(0, end), value, /*strict=*/true)) return invalid(*error);
  if (auto error = readManifest(value, manifest)) return invalid(*error);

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
