/*
 * Holds the quick reader to the general one: whatever it takes must come out equal to what the
 * general decoder makes of the same text, and anything outside the written form must be declined.
 * The first test runs single entries and lone key strings through both readers. The second encodes
 * a small cache, cuts out the text between the table's braces and feeds it to one entries reader
 * in pieces of many sizes, so that the place of a cut cannot change the result.
 */
#include "library/metadata_cache_plain_read.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "library/metadata_cache.h"

namespace kavrin {
namespace {

// The general reader's view of one entry.
std::optional<libraryMetadataCacheEntry> generalEntry(std::string_view text) {
  // The general decoder is reached through a whole cache document, so the entry is wrapped as the
  // one member of a table; a document that yields another number of entries counts as refused.
  auto cache = decodeLibraryMetadataCache("{\"version\":6,\"entries\":{\"/k\":" + std::string(text) + "}}");
  if (!cache || cache->entries.size() != 1) return std::nullopt;
  return cache->entries.begin()->second;
}

TEST(LibraryMetadataCachePlainRead, TakesTheWrittenFormAsTheGeneralReaderAndLeavesTheRestToIt) {
  libraryMetadataCacheEntry full;
  full.sizeBytes = 123456;
  full.modifiedAt = "2024-03-01T10:00:00Z";
  full.modifiedAtNano = 1709287200123456789;
  full.thumbnailPath = "/m/_thumbs/\xC3\xA4 \xF0\x9F\x8E\xB5.jpg";
  full.thumbnailSignature = "10:1709287200000000000";
  full.probe.FrameRate = 29.97002997002997;
  full.probe.Width = -1;
  // Quotes, a backslash, a tab and a line break must be escaped when written, while the two-byte
  // letter checks text beyond ASCII.
  full.probe.Title = "T\xC3\xAFtel \"quoted\" back\\slash / tab\tline\n";
  full.probeStatus = "failed";
  full.probeRetryAfter = {1709287260, 250000000};
  const std::string written = encodeLibraryMetadataCacheEntry(full);

  // taken: the quick reader answers (and must answer as the general one);
  // otherwise it declines and the general reader judges.
  struct Case {
    const char* what;
    std::string text;
    bool taken;
  } cases[] = {
      {"as written", written, true},
      {"empty", "{}", true},
      {"blanks everywhere", " {\r\n\t\"sizeBytes\" :\n-0 , \"probe\" : { \"FrameRate\" : 25 } }\n", true},
      {"every number form", R"({"probe":{"FrameRate":2.5E+1,"Height":0}})", true},
      {"a rate beyond 64 bits", R"({"probe":{"FrameRate":18446744073709551616}})", true},
      {"the highest size", R"({"sizeBytes":9223372036854775807})", true},
      {"short escapes", R"({"probeFailure":"\"\\\/\b\f\n\r\t"})", true},
      {"a \\u escape", R"({"probeFailure":"\u00e4"})", false},
      {"a key in another case", R"({"SIZEBYTES":1})", false},
      {"an unknown key", R"({"extra":1})", false},
      {"a null", R"({"modifiedAt":null})", false},
      {"a key twice", R"({"sizeBytes":1,"sizeBytes":2})", false},
      {"a fraction for an integer", R"({"sizeBytes":1.0})", false},
      {"a size beyond 64 bits", R"({"sizeBytes":9223372036854775808})", false},
      {"a rate beyond a double", R"({"probe":{"FrameRate":1e400}})", false},
      {"a leading zero", R"({"sizeBytes":01})", false},
      {"a bare point", R"({"probe":{"FrameRate":1.}})", false},
      {"bad UTF-8", "{\"probeFailure\":\"\xC3\x28\"}", false},
      {"an overlong form", "{\"probeFailure\":\"\xC0\xAF\"}", false},
      {"a surrogate in UTF-8", "{\"probeFailure\":\"\xED\xA0\x80\"}", false},
      {"a raw control character", "{\"probeFailure\":\"a\x01\"}", false},
      {"a bad retry time", R"({"probeRetryAfter":"soon"})", false},
      {"a trailing comma", R"({"sizeBytes":1,})", false},
      {"cut short", R"({"sizeBytes":1)", false},
      {"more after it", R"({"sizeBytes":1} x)", false},
  };
  for (const auto& c : cases) {
    const auto plain = readPlainLibraryCacheEntry(c.text);
    EXPECT_EQ(plain.has_value(), c.taken) << c.what;
    // A declined text ends here, since the general reader may accept it (a key in another case) or
    // refuse it (a text cut short). For a taken one it must accept as well, hence the assertion
    // before the comparison.
    if (!plain) continue;
    const auto general = generalEntry(c.text);
    ASSERT_TRUE(general) << c.what;
    EXPECT_EQ(*plain, *general) << c.what;
  }
  // Comparing with the entry that was encoded also catches a value which both readers would get
  // wrong alike.
  EXPECT_EQ(readPlainLibraryCacheEntry(written), full);

  // A key alone, as a line of the changes file holds it.
  for (const std::string_view key : {R"("/m/\"a\" \\ b.mp4")", "\"/m/\xC3\xA4.mp4\""}) {
    const auto plain = readPlainJsonString(key);
    ASSERT_TRUE(plain) << key;
    EXPECT_EQ(*plain, parseJsonText(key).get<std::string>()) << key;
  }
  // Blanks around a lone string are declined, though the entry reader takes them around its
  // braces; so are a missing quote and an empty text.
  for (const std::string_view key : {R"("\u00e4")", R"( "a")", R"("a" )", R"("a)", "a", ""}) {
    EXPECT_FALSE(readPlainJsonString(key)) << key;
  }
  // Plain bytes go over eight at a time: a byte that needs a look of its
  // own is seen wherever it stands in such a word.
  for (const char odd : {'\x00', '\x01', '\x1F', '"', '\\', '\x7F', '\x80', '\xC3', '\xFF'}) {
    // Positions 0 to 16 cover two words of eight bytes and the first byte after them. The
    // eighteenth byte stays 'a', so a backslash at 16 meets a letter and never escapes the closing
    // quote.
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text(18, 'a');
      text[at] = odd;
      const std::string key = "\"" + text + "\"";
      const auto plain = readPlainJsonString(key);
      // Declining is allowed for these bytes; what is checked is that a string taken equals the
      // general reader's.
      if (!plain) continue;
      const Json general = parseJsonText(key);
      ASSERT_TRUE(general.is_string()) << int(odd) << " at " << at;
      EXPECT_EQ(*plain, general.get<std::string>()) << int(odd) << " at " << at;
    }
  }
}

// The members of a written table as the index marks them: the text between
// the table's braces.
std::string writtenMembers(const LibraryMetadataCache& cache) {
  const std::string text = encodeLibraryMetadataCache(cache);
  const std::string opening = "\"entries\": {";
  const std::size_t start = text.find(opening) + opening.size();
  // The closing brace is found by its indentation of two spaces, so this depends on the encoder's
  // layout. The line break before it is left out, the one after the opening brace stays in.
  const std::size_t end = text.rfind("\n  }");
  return text.substr(start, end - start);
}

// Reads `members` as the file's stretch is read: `piece` bytes at a time,
// what was not taken offered again with the next ones.
std::optional<std::map<std::string, libraryMetadataCacheEntry>> readInPieces(std::string_view members,
                                                                             std::size_t piece) {
  std::map<std::string, libraryMetadataCacheEntry> out;
  // One reader serves all pieces because it carries state from call to call, such as whether a
  // comma came last. It fills `out` by reference, so `out` is declared first.
  LibraryCacheEntriesReader reader(out);
  std::string held;
  std::size_t at = 0;
  for (;;) {
    // `piece` must be at least 1, or a text that is not empty would never reach its end. An empty
    // text makes a single call with `last` set.
    const std::size_t n = std::min(piece, members.size() - at);
    held.append(members.substr(at, n));
    at += n;
    const bool last = at == members.size();
    auto took = reader.take(held, last);
    if (!took) return std::nullopt;
    if (last) return out;
    // Bytes of a member cut off stay at the front and grow with the next piece; with pieces of one
    // byte that takes many calls.
    held.erase(0, *took);
  }
}

TEST(LibraryMetadataCachePlainRead, AStretchReadsTheSameWhereverItsPiecesEnd) {
  LibraryMetadataCache cache;
  for (int i = 0; i < 4; ++i) {
    // The two-byte letter and the escaped quotes give small pieces a chance to end inside a
    // character or an escape.
    auto& entry = cache.entries["/m/Lib/\xC3\xA4 \"" + std::to_string(i) + "\".mp4"];
    entry.sizeBytes = 1000 + i;
    entry.modifiedAt = "2024-01-01T00:00:00Z";
    entry.probe.FrameRate = 25.0 + i / 3.0;
    entry.probe.Title = "Title \xF0\x9F\x8E\xB5 " + std::to_string(i);
  }
  const std::string members = writtenMembers(cache);
  std::vector<std::size_t> pieces{100, 333, 1000, members.size()};
  for (std::size_t piece = 1; piece <= 64; ++piece) pieces.push_back(piece);
  for (const std::size_t piece : pieces) {
    auto got = readInPieces(members, piece);
    ASSERT_TRUE(got) << "pieces of " << piece;
    EXPECT_EQ(*got, cache.entries) << "pieces of " << piece;
  }
  auto none = readInPieces("", 16);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // What the general reader would refuse, or read otherwise, is declined
  // however it is cut.
  const std::string first = members.substr(0, members.find("},\n") + 1);
  for (const std::string& bad : {members + ",", members + ",\n  ", first + "," + first, members + "}"}) {
    // Pieces of 7 bytes bring the fault after earlier calls have already succeeded; the full size
    // shows it all in one call with `last` set.
    for (std::size_t piece : {std::size_t{7}, bad.size()}) EXPECT_FALSE(readInPieces(bad, piece)) << bad;
  }
}

}  // namespace
}  // namespace kavrin
