/*
 * Pins down how the tags that ffprobe reports for a local file become library metadata: source and
 * provider, season and episode numbers, year and series texts. Several tests are tables whose rows
 * run through one function, with a text streamed into the expectation so that a failure names its
 * row. The tag sets in those tables pass through normalizeFFprobeTags first, while
 * collectFFprobeTags builds one set from a whole ffprobe payload. The last test hands a partly
 * filled localMediaProbeInfo to applyLibraryIdentityMetadata and checks the three texts that come
 * out.
 */
#include "media/library_identity.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

struct Identity {
  std::string source;
  std::string provider;
  bool operator==(const Identity&) const = default;
};

// Normalizes before the lookup, so a row may write its keys and values as a file would:
// "KAVRIN_PROVIDER" with " ard " still yields the provider "ard".
Identity identityOf(const FFprobeTagSet& tags) {
  auto got = librarySourceAndProviderFromMetadata(normalizeFFprobeTags(tags));
  return {got.source, got.provider};
}

// GoogleTest prints a failed comparison through this operator. It has to sit in the namespace of
// Identity, because the lookup from inside the test library goes by the argument's type.
std::ostream& operator<<(std::ostream& os, const Identity& i) { return os << i.source << "|" << i.provider; }

// An expected source is a bare host and an expected provider a short key, and the two need not
// come from the same tag. In the first row the provider tag "ard" overrides the example.org link
// and also sets the source to ardmediathek.de. A link to an unknown site gives "generic", and no
// usable origin gives an empty source with "local".
TEST(LibraryIdentity, SourceAndProviderFromTags) {
  struct Case {
    const char* what;
    FFprobeTagSet tags;
    Identity want;
  } cases[] = {
      {"own tags: the provider tag decides",
       {{"kavrin_source", "https://example.org/x"}, {"KAVRIN_PROVIDER", " ard "}},
       {"ardmediathek.de", "ard"}},
      {"own source tag of a known site", {{"kavrin_source", "https://www.zdf.de/a"}}, {"zdf.de", "zdf"}},
      {"own source tag of an unknown site",
       {{"kavrin_source", "https://WWW.Example.org./a"}},
       {"example.org", "generic"}},
      {"own source tag without a host", {{"kavrin_source", "no host here"}}, {"", "local"}},
      {"comment link of an unknown site", {{"comment", "https://www.Example.com/watch"}}, {"example.com", "generic"}},
      {"comment with text before the link", {{"comment", "see https://example.com"}}, {"", "local"}},
      {"bare host in source", {{"source", "example.net"}}, {"example.net", "generic"}},
      {"bare host in webpage_url is no link", {{"webpage_url", "example.net"}}, {"", "local"}},
      {"provider tag alone", {{"provider", "ZDF"}}, {"zdf.de", "zdf"}},
      {"provider word through detection", {{"provider", "ardmediathek"}}, {"ardmediathek.de", "ard"}},
      {"purl of the video platform", {{"purl", "https://youtu.be/abcdefghijk"}}, {"youtube.com", "youtube"}},
      {"host from source, provider from a later link",
       {{"source", "example.org"}, {"webpage_url", "https://on.orf.at/video/1"}},
       {"on.orf.at", "orf"}},
      {"no origin at all", {{"title", "x"}}, {"", "local"}},
  };
  for (const auto& c : cases) EXPECT_EQ(identityOf(c.tags), c.want) << c.what;
}

// An empty result means "not recognized" in these helpers. The provider "generic" is a valid key
// and still has no source, since it stands for no particular site.
TEST(LibraryIdentity, ProviderAndHostHelpers) {
  EXPECT_EQ(normalizeLibraryProvider(" Local "), "local");
  EXPECT_EQ(normalizeLibraryProvider("generic"), "generic");
  EXPECT_EQ(normalizeLibraryProvider("something else"), "");
  EXPECT_EQ(librarySourceForProvider("ORF"), "on.orf.at");
  EXPECT_EQ(librarySourceForProvider("arte"), "arte.tv");
  EXPECT_EQ(librarySourceForProvider("generic"), "");
  struct Case {
    const char* value;
    const char* host;
  } hosts[] = {
      {"https://www.Example.COM:8443/x", "example.com"},
      {"example.com.", "example.com"},
      {"HTTP://sub.example.org", "sub.example.org"},
      {"ftp://example.org", ""},
      {"localhost", ""},
      {"exa mple.com", ""},
      {"", ""},
      {"https://", ""},
  };
  // A bare host and an http or https link give the same kind of result: lower case, without port,
  // path or trailing dot. "localhost" gives nothing although it is a well-formed host name.
  for (const auto& c : hosts) EXPECT_EQ(libraryHostFromMetadataValue(c.value), c.host) << c.value;
  // Blanks before the scheme are tolerated and its case is ignored, but other text in front of the
  // link makes the check fail.
  EXPECT_TRUE(libraryMetadataValueHasHTTPURL("  HTTPS://x"));
  EXPECT_FALSE(libraryMetadataValueHasHTTPURL("x https://y"));
}

// Format tags are taken before stream tags, and an earlier stream before a later one, so "Format
// title" beats "stream" and "first/artist" beats "second". Normalizing also collapses inner
// blanks, turns a backslash into a slash and drops a tag whose value is blank, which is why
// "empty" is absent from the result.
TEST(LibraryIdentity, TagSetsPreferFormatAndEarlierStreams) {
  ffprobePayload payload;
  payload.format.tags = {{" Title ", "  Format   title "}, {"empty", "  "}};
  payload.streams.resize(2);
  payload.streams[0].tags = {{"title", "stream"}, {"ARTIST", "first\\artist"}};
  payload.streams[1].tags = {{"artist", "second"}, {"genre", "Jazz"}};
  FFprobeTagSet tags = collectFFprobeTags(payload);
  EXPECT_EQ(tags, (FFprobeTagSet{{"title", "Format title"}, {"artist", "first/artist"}, {"genre", "Jazz"}}));
  // The requested names are normalized like the keys, so " GENRE " finds "genre" after "missing"
  // has found nothing.
  EXPECT_EQ(firstFFprobeTag(tags, {"missing", " GENRE "}), "Jazz");
}

// A result of 0, 0 means that no identifier was found. A letter directly before the S rules a
// match out, including a non-ASCII one such as "Ä", while "_" and "(" do not. Season 0 or a number
// too large for 64 bits discards the whole identifier, not just the half concerned.
TEST(LibraryIdentity, SeasonEpisodeIdentifiers) {
  struct Case {
    const char* text;
    std::int64_t season;
    std::int64_t episode;
  } cases[] = {
      {"S01E05", 1, 5},  {"s1 e5", 1, 5},        {"Folge_S02E10.", 2, 10},
      {"XS01E05", 0, 0}, {"Show S00E03", 0, 0},  {"S1E99999999999999999999", 0, 0},
      {"ÄS01E05", 0, 0}, {"(S3E7) Titel", 3, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseSeasonEpisodeIdentifier(c.text), std::make_pair(c.season, c.episode)) << c.text;
  }
  // Numbers are padded to two digits and longer ones kept whole. Without a season the E part
  // stands alone, but without an episode there is no identifier at all.
  EXPECT_EQ(formatEpisodeIdentifier(2, 3), "S02E03");
  EXPECT_EQ(formatEpisodeIdentifier(0, 4), "E04");
  EXPECT_EQ(formatEpisodeIdentifier(5, 0), "");
  EXPECT_EQ(formatEpisodeIdentifier(1, 123), "S01E123");
}

TEST(LibraryIdentity, NumbersFromTagsAndPath) {
  struct Case {
    const char* what;
    FFprobeTagSet tags;
    const char* path;
    std::int64_t season;
    std::int64_t episode;
  } cases[] = {
      {"number tags", {{"season_number", "2"}, {"episode_number", "7"}}, "/x.mp4", 2, 7},
      {"episode_sort after episode_number", {{"episode_sort", "09"}}, "/x.mp4", 0, 9},
      {"labels", {{"season", "Staffel 3"}, {"episode", "Folge: 12"}}, "/x.mp4", 3, 12},
      {"identifier inside a label tag", {{"kavrin_episode", "S04E02"}}, "/x.mp4", 0, 2},
      {"identifier in episode_id", {{"episode_id", "S03E07"}}, "/x.mp4", 3, 7},
      {"label in episode_id", {{"episode_id", "Folge 7"}}, "/x.mp4", 0, 7},
      {"plain text episode_id", {{"episode_id", "abc-77"}}, "/x.mp4", 0, 0},
      {"whole number episode_id", {{"episode_id", " 0012 "}}, "/x.mp4", 0, 12},
      {"file name", {}, "/m/Show S02E03 Title.mp4", 2, 3},
      {"tags win over the file name", {{"episode_number", "4"}}, "/m/Show S02E03.mp4", 2, 4},
  };
  // Season and episode are filled independently. In the last row the tag supplies episode 4 and
  // the file name still supplies season 2. An identifier in an episode tag gives up its episode
  // only, so "S04E02" in kavrin_episode yields 0, 2, whereas in episode_id it yields both numbers.
  for (const auto& c : cases) {
    EXPECT_EQ(episodeNumbersFromMetadata(normalizeFFprobeTags(c.tags), c.path), std::make_pair(c.season, c.episode))
        << c.what;
  }
  // Zero counts as no number, whether it stands alone or behind a label.
  EXPECT_EQ(parseLabeledMetadataNumber(" 0 ", &seasonLabelPattern()), 0);
  EXPECT_EQ(parseLabeledMetadataNumber("season 0", &seasonLabelPattern()), 0);
  EXPECT_EQ(parsePositiveMetadataNumber("Teil 3 von 5"), 3);
  // The last argument selects the number within the pair: 2 picks the 12 of " 3/12 ", and 3 finds
  // nothing and gives 0.
  EXPECT_EQ(positiveMatchNumber(numberPairPattern(), " 3/12 ", 2), 12);
  EXPECT_EQ(positiveMatchNumber(numberPairPattern(), "3/12", 3), 0);
}

// The order of the names decides, not the quality of the value: "Mai" from date is returned
// although year holds 2020. A full date is cut to its year, but "20201" is no year with something
// behind it and stays as it is.
TEST(LibraryIdentity, YearTag) {
  EXPECT_EQ(firstMetadataYearTag({{"date", "2019-05-01"}}, {"date", "year"}), "2019");
  EXPECT_EQ(firstMetadataYearTag({{"date", "Mai"}, {"year", "2020"}}, {"date", "year"}), "Mai");
  EXPECT_EQ(firstMetadataYearTag({{"year", "20201"}}, {"date", "year"}), "20201");
  EXPECT_EQ(firstMetadataYearTag({}, {"date", "year"}), "");
}

TEST(LibraryIdentity, SeriesSeasonAndEpisodeOfAProbedFile) {
  struct Case {
    const char* what;
    FFprobeTagSet tags;
    const char* album;
    const char* title;
    std::int64_t seasonNumber;
    std::int64_t episodeNumber;
    const char* series;
    const char* season;
    const char* episode;
  } cases[] = {
      {"broadcaster takes album and title",
       {{"kavrin_provider", "ard"}},
       "Tatort",
       "Der Fall",
       0,
       12,
       "Tatort",
       "",
       "Der Fall"},
      {"series tag wins over album",
       {{"provider", "zdf"}, {"show", "Die Show"}, {"episode", "Pilot"}},
       "Album",
       "Titel",
       0,
       0,
       "Die Show",
       "",
       "Pilot"},
      {"other providers keep no series", {{"comment", "https://example.com/v"}}, "Album", "Titel", 0, 5, "", "", "5"},
      {"season text from its number", {}, "", "", 2, 3, "", "2", "3"},
      {"episode id text", {{"episode_id", "abc-77"}}, "", "", 0, 0, "", "", "abc-77"},
      {"episode id of numbers only", {{"episode_id", "3/12"}}, "", "", 0, 0, "", "", ""},
  };
  // Album, title and the two numbers are inputs here. For the broadcaster row they become series
  // "Tatort" and episode "Der Fall", so the title wins over number 12. For a generic provider the
  // series stays empty and the episode falls back to the text "5".
  for (const auto& c : cases) {
    localMediaProbeInfo info;
    info.Album = c.album;
    info.Title = c.title;
    info.SeasonNumber = c.seasonNumber;
    info.EpisodeNumber = c.episodeNumber;
    applyLibraryIdentityMetadata(&info, normalizeFFprobeTags(c.tags));
    EXPECT_EQ(info.Series, c.series) << c.what;
    EXPECT_EQ(info.Season, c.season) << c.what;
    EXPECT_EQ(info.Episode, c.episode) << c.what;
  }
  // A null target has to be accepted without a crash.
  applyLibraryIdentityMetadata(nullptr, {});
}

}  // namespace
}  // namespace kavrin
