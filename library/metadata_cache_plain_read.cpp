#include "library/metadata_cache_plain_read.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <tuple>

#include "base/plain_json_bytes.h"
#include "base/utf8_lead.h"

namespace kavrin {
namespace {

// How a step of reading ended: the value read, the text ended before it
// did, or the text leaves the written form.
enum class Step : std::uint8_t { read, cut, leaves };

enum class Kind : std::uint8_t { text, integer, fraction, probe, instant };

template <typename R>
struct PlainField {
  std::string_view name;
  Kind kind;
  std::string R::* text = nullptr;
  std::int64_t R::* integer = nullptr;
  double R::* fraction = nullptr;
};

template <typename R>
constexpr PlainField<R> text(std::string_view name, std::string R::* member) {
  return {name, Kind::text, member};
}
template <typename R>
constexpr PlainField<R> integer(std::string_view name, std::int64_t R::* member) {
  return {name, Kind::integer, nullptr, member};
}

using Entry = libraryMetadataCacheEntry;
using Probe = localMediaProbeInfo;

// The keys as the tables in library/metadata_cache.h and
// media/local_media_probe_info.h write them; a key missing here is read by
// the general reader.
constexpr std::array kEntryFields{
    integer("sizeBytes", &Entry::sizeBytes),
    text("modifiedAt", &Entry::modifiedAt),
    integer("modifiedAtNano", &Entry::modifiedAtNano),
    text("thumbnailPath", &Entry::thumbnailPath),
    text("thumbnailSignature", &Entry::thumbnailSignature),
    PlainField<Entry>{"probe", Kind::probe},
    text("probeStatus", &Entry::probeStatus),
    text("probeFailure", &Entry::probeFailure),
    PlainField<Entry>{"probeRetryAfter", Kind::instant},
};
static_assert(kEntryFields.size() == std::tuple_size_v<decltype(WireRecord<Entry>::fields)>);

constexpr std::array kProbeFields{
    text("YouTubeID", &Probe::YouTubeID),
    text("DownloadQuality", &Probe::DownloadQuality),
    integer("TrackNumber", &Probe::TrackNumber),
    integer("DurationSeconds", &Probe::DurationSeconds),
    integer("Width", &Probe::Width),
    integer("Height", &Probe::Height),
    PlainField<Probe>{"FrameRate", Kind::fraction, nullptr, nullptr, &Probe::FrameRate},
    text("Quality", &Probe::Quality),
    text("Title", &Probe::Title),
    text("Artist", &Probe::Artist),
    text("Album", &Probe::Album),
    text("AlbumArtist", &Probe::AlbumArtist),
    text("Genre", &Probe::Genre),
    text("MetadataYear", &Probe::MetadataYear),
    text("Source", &Probe::Source),
    text("Provider", &Probe::Provider),
    text("Series", &Probe::Series),
    text("Season", &Probe::Season),
    text("Episode", &Probe::Episode),
    integer("SeasonNumber", &Probe::SeasonNumber),
    integer("EpisodeNumber", &Probe::EpisodeNumber),
    text("EpisodeLabel", &Probe::EpisodeLabel),
};
static_assert(kProbeFields.size() == std::tuple_size_v<decltype(WireRecord<Probe>::fields)>);
static_assert(kProbeFields.size() <= 32 && kEntryFields.size() <= 32);

// The bytes a string holds as they are: printable ASCII but the quote and
// the backslash.
constexpr auto kPlainInString = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// A text reused from value to value, so that reading one allocates only
// what it keeps.
struct Scratch {
  std::string text;
};

constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;

std::uint64_t wordAt(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

struct Cursor {
  const char* p;
  const char* end;

  bool atEnd() const { return p == end; }
  unsigned char byte() const { return static_cast<unsigned char>(*p); }
  void skipSpace() {
    // The written form indents by runs of spaces: eight at a time.
    for (;;) {
      while (end - p >= 8 && wordAt(p) == kSpaces) p += 8;
      if (p == end || (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t')) return;
      ++p;
    }
  }
  // Past the bytes that go over as they are, eight at a time where it can.
  void skipPlain() {
    while (end - p >= static_cast<std::ptrdiff_t>(kPlainJsonWordBytes) && plainJsonWord(p)) p += kPlainJsonWordBytes;
    while (p != end && kPlainInString[byte()]) ++p;
  }
  // Skips blanks, then takes `c`.
  Step expect(char c) {
    skipSpace();
    if (p == end) return Step::cut;
    if (*p != c) return Step::leaves;
    ++p;
    return Step::read;
  }
};

// The rest of a string after its opening quote. The general reader's rules:
// well-formed UTF-8, the short escapes; a \u escape is left to it.
Step readString(Cursor& c, std::string& out) {
  out.clear();
  const char* run = c.p;
  for (;;) {
    c.skipPlain();
    if (c.atEnd()) return Step::cut;
    const unsigned char b = c.byte();
    if (b == '"') {
      if (c.p != run) out.append(run, static_cast<std::size_t>(c.p - run));
      ++c.p;
      return Step::read;
    }
    if (b == '\\') {
      out.append(run, static_cast<std::size_t>(c.p - run));
      ++c.p;
      if (c.atEnd()) return Step::cut;
      char unescaped = 0;
      switch (*c.p) {
        case '"':
          unescaped = '"';
          break;
        case '\\':
          unescaped = '\\';
          break;
        case '/':
          unescaped = '/';
          break;
        case 'b':
          unescaped = '\b';
          break;
        case 'f':
          unescaped = '\f';
          break;
        case 'n':
          unescaped = '\n';
          break;
        case 'r':
          unescaped = '\r';
          break;
        case 't':
          unescaped = '\t';
          break;
        default:
          return Step::leaves;
      }
      out.push_back(unescaped);
      ++c.p;
      run = c.p;
      continue;
    }
    if (b < 0x80) return Step::leaves;  // a control character
    const Utf8Lead lead = utf8Lead(b);
    if (lead.length == 0) return Step::leaves;
    if (c.end - c.p < lead.length) return Step::cut;
    int low = lead.low;
    int high = lead.high;
    for (int i = 1; i < lead.length; ++i) {
      const int next = static_cast<unsigned char>(c.p[i]);
      if (next < low || next > high) return Step::leaves;
      low = 0x80;
      high = 0xBF;
    }
    c.p += lead.length;
  }
}

// A number's text: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, which a
// blank, a comma or a brace must follow.
Step numberText(Cursor& c, std::string_view& out, bool& integral) {
  const char* start = c.p;
  auto digits = [&] {
    const char* from = c.p;
    while (c.p != c.end && *c.p >= '0' && *c.p <= '9') ++c.p;
    return c.p != from;
  };
  if (!c.atEnd() && *c.p == '-') ++c.p;
  if (c.atEnd()) return Step::cut;
  if (*c.p == '0') {
    ++c.p;
  } else if (!digits()) {
    return Step::leaves;
  }
  integral = true;
  if (!c.atEnd() && *c.p == '.') {
    integral = false;
    ++c.p;
    if (!digits()) return c.atEnd() ? Step::cut : Step::leaves;
  }
  if (!c.atEnd() && (*c.p == 'e' || *c.p == 'E')) {
    integral = false;
    ++c.p;
    if (!c.atEnd() && (*c.p == '+' || *c.p == '-')) ++c.p;
    if (!digits()) return c.atEnd() ? Step::cut : Step::leaves;
  }
  // The number may go on in bytes not yet there.
  if (c.atEnd()) return Step::cut;
  out = std::string_view(start, static_cast<std::size_t>(c.p - start));
  return Step::read;
}

// An integer within int64, as the general reader takes one for an integer
// member (no fraction, not even 3.0).
Step readInteger(Cursor& c, std::int64_t& out) {
  std::string_view number;
  bool integral = false;
  if (const Step s = numberText(c, number, integral); s != Step::read) return s;
  if (!integral) return Step::leaves;
  const char* last = number.data() + number.size();
  if (auto [at, ec] = std::from_chars(number.data(), last, out); ec != std::errc() || at != last) return Step::leaves;
  return Step::read;
}

// Any number, as the general reader takes one for a number member.
Step readFraction(Cursor& c, double& out) {
  std::string_view number;
  bool integral = false;
  if (const Step s = numberText(c, number, integral); s != Step::read) return s;
  const char* first = number.data();
  const char* last = first + number.size();
  if (integral) {
    if (number.front() == '-') {
      std::int64_t value = 0;
      if (auto [at, ec] = std::from_chars(first, last, value); ec == std::errc() && at == last) {
        out = static_cast<double>(value);
        return Step::read;
      }
    } else {
      std::uint64_t value = 0;
      if (auto [at, ec] = std::from_chars(first, last, value); ec == std::errc() && at == last) {
        out = static_cast<double>(value);
        return Step::read;
      }
    }
  }
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string terminated(number);
  char* stop = nullptr;
  const double value = ::strtod_l(terminated.c_str(), &stop, cLocale);
  if (stop != terminated.c_str() + terminated.size() || !std::isfinite(value)) return Step::leaves;
  out = value;
  return Step::read;
}

template <typename R, std::size_t N>
const PlainField<R>* findField(const std::array<PlainField<R>, N>& fields, std::string_view key, std::size_t& next,
                               std::uint32_t& seen) {
  std::size_t at = N;
  if (next < N && fields[next].name == key) {
    at = next;
  } else {
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].name == key) {
        at = i;
        break;
      }
    }
  }
  // A key met twice is left to the general reader.
  if (at == N || (seen & (1u << at)) != 0) return nullptr;
  seen |= 1u << at;
  next = at + 1;
  return &fields[at];
}

Step readObject(Cursor& c, Entry& entry, Scratch& scratch);
Step readObject(Cursor& c, Probe& probe, Scratch& scratch);

template <typename R>
Step readValue(Cursor& c, const PlainField<R>& field, R& record, Scratch& scratch) {
  switch (field.kind) {
    case Kind::text:
      if (const Step s = c.expect('"'); s != Step::read) return s;
      return readString(c, record.*field.text);
    case Kind::integer:
      c.skipSpace();
      return readInteger(c, record.*field.integer);
    case Kind::fraction:
      c.skipSpace();
      return readFraction(c, record.*field.fraction);
    case Kind::probe:
      if constexpr (std::is_same_v<R, Entry>) {
        if (const Step s = c.expect('{'); s != Step::read) return s;
        return readObject(c, record.probe, scratch);
      }
      return Step::leaves;
    case Kind::instant:
      if constexpr (std::is_same_v<R, Entry>) {
        if (const Step s = c.expect('"'); s != Step::read) return s;
        if (const Step s = readString(c, scratch.text); s != Step::read) return s;
        auto instant = parseLibraryCacheInstant(scratch.text);
        if (!instant) return Step::leaves;
        record.probeRetryAfter = *instant;
        return Step::read;
      }
      return Step::leaves;
  }
  return Step::leaves;
}

// The rest of an object after its opening brace, into `record`.
template <typename R, std::size_t N>
Step readFields(Cursor& c, const std::array<PlainField<R>, N>& fields, R& record, Scratch& scratch) {
  c.skipSpace();
  if (c.atEnd()) return Step::cut;
  if (*c.p == '}') {
    ++c.p;
    return Step::read;
  }
  std::size_t next = 0;
  std::uint32_t seen = 0;
  for (;;) {
    if (const Step s = c.expect('"'); s != Step::read) return s;
    // The tables' keys are plain ASCII, compared where they stand.
    const char* keyStart = c.p;
    c.skipPlain();
    if (c.atEnd()) return Step::cut;
    if (*c.p != '"') return Step::leaves;
    const std::string_view key(keyStart, static_cast<std::size_t>(c.p - keyStart));
    ++c.p;
    if (const Step s = c.expect(':'); s != Step::read) return s;
    const PlainField<R>* field = findField(fields, key, next, seen);
    if (field == nullptr) return Step::leaves;
    if (const Step s = readValue(c, *field, record, scratch); s != Step::read) return s;
    c.skipSpace();
    if (c.atEnd()) return Step::cut;
    const char after = *c.p++;
    if (after == '}') return Step::read;
    if (after != ',') return Step::leaves;
  }
}

Step readObject(Cursor& c, Entry& entry, Scratch& scratch) { return readFields(c, kEntryFields, entry, scratch); }
Step readObject(Cursor& c, Probe& probe, Scratch& scratch) { return readFields(c, kProbeFields, probe, scratch); }

}  // namespace

std::optional<std::size_t> LibraryCacheEntriesReader::take(std::string_view text, bool last) {
  Cursor c{text.data(), text.data() + text.size()};
  Scratch scratch;
  for (;;) {
    const char* start = c.p;
    c.skipSpace();
    if (c.atEnd()) {
      // A comma before the end of the table is no JSON.
      if (last && afterComma_) return std::nullopt;
      return last ? text.size() : static_cast<std::size_t>(start - text.data());
    }
    auto notYet = [&](Step s) -> std::optional<std::size_t> {
      if (s == Step::leaves || last) return std::nullopt;
      return static_cast<std::size_t>(start - text.data());
    };
    if (*c.p != '"') return std::nullopt;
    ++c.p;
    std::string key;
    if (const Step s = readString(c, key); s != Step::read) return notYet(s);
    if (const Step s = c.expect(':'); s != Step::read) return notYet(s);
    if (const Step s = c.expect('{'); s != Step::read) return notYet(s);
    // Written in byte order; a key out of it (or met again) is left to the
    // general reader.
    if (!into_.empty() && !(into_.rbegin()->first < key)) return std::nullopt;
    Entry entry;
    if (const Step s = readObject(c, entry, scratch); s != Step::read) return notYet(s);
    c.skipSpace();
    if (c.atEnd()) {
      // Whether a comma follows shows only with the bytes after these.
      if (!last) return static_cast<std::size_t>(start - text.data());
      into_.emplace_hint(into_.end(), std::move(key), std::move(entry));
      afterComma_ = false;
      return text.size();
    }
    if (*c.p != ',') return std::nullopt;
    ++c.p;
    into_.emplace_hint(into_.end(), std::move(key), std::move(entry));
    afterComma_ = true;
  }
}

std::optional<std::string> readPlainJsonString(std::string_view text) {
  Cursor c{text.data(), text.data() + text.size()};
  if (c.atEnd() || *c.p != '"') return std::nullopt;
  ++c.p;
  std::string out;
  if (readString(c, out) != Step::read || !c.atEnd()) return std::nullopt;
  return out;
}

std::optional<libraryMetadataCacheEntry> readPlainLibraryCacheEntry(std::string_view text) {
  Cursor c{text.data(), text.data() + text.size()};
  if (c.expect('{') != Step::read) return std::nullopt;
  Entry entry;
  Scratch scratch;
  if (readObject(c, entry, scratch) != Step::read) return std::nullopt;
  c.skipSpace();
  if (!c.atEnd()) return std::nullopt;
  return entry;
}

}  // namespace kavrin
