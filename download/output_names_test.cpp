/*
 * Pins the naming code down with exact strings, from checking a pattern through building the
 * yt-dlp template to the base name expected on disk. The tests for placeholders and prefixes call
 * the string helpers directly. The later ones start from a whole request, resolve its name options
 * and compare both the template and the expected base name. Those two results must describe the
 * same file, so a change to one usually needs the matching change in the other column. Request and
 * payload fields that a case leaves unset count as unknown, which several expectations rely on.
 */
#include "download/output_names.h"

#include <gtest/gtest.h>

#include <string>

#include "download/file_prefixes.h"
#include "download/output_pattern.h"

namespace kavrin {
namespace {

// The messages are compared word for word, so rewording one in the validator breaks this test even
// when the rule stays the same.
TEST(OutputPattern, ValidationMessages) {
  struct Case {
    std::string pattern;
    std::string message;  // empty: valid
  };
  // The rows also fix which rule wins when several apply. "/x/{title}" breaks the folder rule too,
  // yet must report the absolute path, and "{title} {x}{y}" must name {x}, the first unknown
  // placeholder. "{title}.part" passes because only the listed media extensions are refused.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"{artist} - {title} [{date}] {quality} {source} {mode} {index} {playlist}", ""},
      {"{title}.part", ""},
      {"/x/{title}", "Dateimuster darf kein absoluter Pfad sein."},
      {"~{title}", "Dateimuster darf nicht mit ~ beginnen."},
      {"\\\\server\\{title}", "Dateimuster darf kein UNC-Pfad sein."},
      {"C:{title}", "Dateimuster darf kein Windows-Laufwerk enthalten."},
      {"a/b", "Dateimuster darf keine Ordner oder Pfadtrenner enthalten."},
      {"{title}/x", "Dateimuster darf keine Ordner oder Pfadtrenner enthalten."},
      {"a\\b", "Dateimuster darf keine Ordner oder Pfadtrenner enthalten."},
      {"{title}..x", "Dateimuster darf keine '..'-Segmente enthalten."},
      {"{title}.mp3", "Dateimuster bitte ohne Dateiendung eingeben; das gewählte Format wird automatisch ergänzt."},
      {"{title}.MKV. ", "Dateimuster bitte ohne Dateiendung eingeben; das gewählte Format wird automatisch ergänzt."},
      {"{Title}", "Unbekannter Platzhalter im Dateimuster: {Title}"},
      {"{title} {x}{y}", "Unbekannter Platzhalter im Dateimuster: {x}"},
      {"{title", "Dateimuster enthält unvollständige geschweifte Klammern."},
      {"title}", "Dateimuster enthält unvollständige geschweifte Klammern."},
      {"{{title}", "Dateimuster enthält unvollständige geschweifte Klammern."},
  };
  for (const auto& c : cases) {
    // The result is tested before error() is read, because std::expected has an error to read only
    // when it holds no value.
    auto result = validateOutputPattern(c.pattern);
    EXPECT_EQ(result ? std::string() : result.error().message(), c.message) << c.pattern;
  }
}

// Covers both ways an empty value can go: the placeholder is cut out of the pattern with its
// surroundings, or its surroundings move into a yt-dlp field that prints them only with a value.
TEST(OutputPattern, OptionalPlaceholdersTakeTheirSeparator) {
  EXPECT_EQ(replaceOptionalFilenamePlaceholder("{title} - {artist}", "{artist}", ""), "{title}");
  EXPECT_EQ(replaceOptionalFilenamePlaceholder("{artist} \u2013 {title}", "{artist}", ""), "{title}");
  // Both occurrences must go. The first has no separator next to it and vanishes alone, the second
  // takes the em dash before it along.
  EXPECT_EQ(replaceOptionalFilenamePlaceholder("{artist}{title} \u2014 {artist}", "{artist}", ""), "{title}");
  EXPECT_EQ(replaceOptionalFilenamePlaceholder("{artist} - {title}", "{artist}", "A"), "A - {title}");
  // No empty brackets and no stray blank either.
  EXPECT_EQ(replaceOptionalFilenamePlaceholder("{title} [{date}] x", "{date}", ""), "{title} x");
  // A blank at the edge of the name goes with the placeholder, here the leading one and in the
  // next check the trailing one.
  EXPECT_EQ(replaceOptionalFilenamePlaceholder("{date} {title}", "{date}", ""), "{title}");
  EXPECT_EQ(replaceOptionalFilenamePlaceholder("{title} {date}", "{date}", ""), "{title}");
  // The parentheses are counted as part of the placeholder first, and only then is the dash in
  // front of them found. Without that order "{title} - ()" or a loose dash would remain.
  EXPECT_EQ(replaceOptionalFilenamePlaceholder("{title} - ({date})", "{date}", ""), "{title}");
  // An underscore is not one of the optional separators, so it stays.
  EXPECT_EQ(replaceOptionalFilenamePlaceholder("{title}_{date}", "{date}", ""), "{title}_");

  // Switching an option on adds its placeholder only where it is missing, and switching it off
  // removes one that the pattern already had. If nothing is left, as with "{artist}" alone, the
  // name falls back to "{title}".
  EXPECT_EQ(applyFilenameOptionPattern("{title}", true, true), "{artist} - {title} - {quality}");
  EXPECT_EQ(applyFilenameOptionPattern("{artist} - {title} - {quality}", false, false), "{title}");
  EXPECT_EQ(applyFilenameOptionPattern("  ", false, false), "{title}");
  EXPECT_EQ(applyFilenameOptionPattern("{artist}", false, false), "{title}");

  // The separator follows the artist here, so it lands behind the {} of the token, while in the
  // next check it precedes the artist and lands in front. The placeholder itself stays in the
  // pattern for the later replacement.
  auto [before, beforeToken] =
      absorbOptionalFilenameSeparator("{artist} - {title}", "{artist}", "%(artist,creator&{}|)s");
  EXPECT_EQ(before, "{artist}{title}");
  EXPECT_EQ(beforeToken, "%(artist,creator&{} - |)s");
  auto [after, afterToken] =
      absorbOptionalFilenameSeparator("{title} - {artist}", "{artist}", "%(artist,creator&{}|)s");
  EXPECT_EQ(after, "{title}{artist}");
  EXPECT_EQ(afterToken, "%(artist,creator& - {}|)s");
}

TEST(OutputPattern, TemplatesForYtDlp) {
  struct Case {
    std::string pattern;
    std::string mode;
    std::string quality;
    outputTemplateLiterals literals;
    std::string want;
  };
  outputTemplateLiterals songTitle;
  songTitle.useTitle = true;
  songTitle.title = "Song: A/B";
  // A literal that is in use but empty means the value is known to be missing, so the placeholder
  // is dropped. With useArtist false the same pattern would leave the artist to a yt-dlp field.
  outputTemplateLiterals emptyArtist;
  emptyArtist.useArtist = true;
  // Percent signs in literal values must come out doubled, since yt-dlp would otherwise read them
  // as the start of a field.
  outputTemplateLiterals percent;
  percent.useTitle = percent.useArtist = true;
  percent.title = "100% live";
  percent.artist = "5%";
  // The audio rows show the two kinds of quality. "192 kbps" is known beforehand and becomes the
  // fixed text 192K with an ordinary dash, while "best" is known only to the tool and becomes an
  // abr field that carries the dash inside. In the {index} row only the source absorbs a blank,
  // because index and mode are not among the absorbing fields.
  const Case cases[] = {
      {"{artist} - {title}", "video", "best", {}, "%(artist,creator&{} - |)s%(title,fulltitle|Unbenannt)s.%(ext)s"},
      {"{title} - {artist} - {quality}",
       "video",
       "1080p",
       {},
       "%(title,fulltitle|Unbenannt)s%(artist,creator& - {}|)s%(kavrin_label_height& - {}p|)s.%(ext)s"},
      // A field the tool may leave empty prints its separator, brackets
      // or blank only with a value.
      {"{title} - {playlist}",
       "video",
       "",
       {},
       "%(title,fulltitle|Unbenannt)s%(playlist_title,playlist& - {}|)s.%(ext)s"},
      {"{title} [{date}] 100%",
       "video",
       "",
       {},
       "%(title,fulltitle|Unbenannt)s%(upload_date>%Y-%m-%d& [{}]|)s 100%%.%(ext)s"},
      {"{title} ({quality})",
       "video",
       "720p",
       {},
       "%(title,fulltitle|Unbenannt)s%(kavrin_label_height& ({}p)|)s.%(ext)s"},
      {"{date} {title}", "video", "", {}, "%(upload_date>%Y-%m-%d&{} |)s%(title,fulltitle|Unbenannt)s.%(ext)s"},
      {"{title} - {quality}", "audio", "192 kbps", {}, "%(title,fulltitle|Unbenannt)s - 192K.%(ext)s"},
      {"{title} - {quality}", "audio", "best", {}, "%(title,fulltitle|Unbenannt)s%(abr& - {}K|)s.%(ext)s"},
      {"{index} {source} {mode}",
       "video",
       "",
       {},
       "%(playlist_index|)s%(webpage_url_domain,extractor_key,extractor& {}|)s %(ext|)s.%(ext)s"},
      {"{title}", "video", "", songTitle, "Song - A-B.%(ext)s"},
      {"{artist} - {title}", "video", "", emptyArtist, "%(title,fulltitle|Unbenannt)s.%(ext)s"},
      {"{artist} - {title}", "video", "", percent, "5%% - 100%% live.%(ext)s"},
      {"", "video", "", {}, "%(title,fulltitle|Unbenannt)s.%(ext)s"},
      {"{title}.%(ext)s", "video", "", {}, "%(title,fulltitle|Unbenannt)s.%%(ext)s.%(ext)s"},
      // An inserted value is never scanned for placeholders again.
      {"{title}", "video", "",
       [] {
         // The title is itself the text of a placeholder, and it must appear unchanged in the name
         // instead of turning into an artist.
         outputTemplateLiterals l;
         l.useTitle = true;
         l.title = "{artist}";
         return l;
       }(),
       "{artist}.%(ext)s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildOutputTemplateWithLiterals(c.pattern, c.mode, c.quality, c.literals), c.want) << c.pattern;
  }
}

// The title holds no number, so it cannot be taken for an episode prefix that is already present,
// and both prefixes depend on the numbers and flags alone.
DownloadRequest numbered(std::int64_t season, std::int64_t episode, std::int64_t index, std::int64_t count,
                         bool episodeNumbering, bool orderNumbering) {
  DownloadRequest r;
  r.seasonNumber = season;
  r.episodeNumber = episode;
  r.playlistIndex = index;
  r.playlistCount = count;
  r.episodeNumbering = episodeNumbering;
  r.playlistOrderNumbering = orderNumbering;
  r.title = "Title";
  return r;
}

TEST(FilePrefixes, EpisodeAndPlaylistOrder) {
  struct Case {
    DownloadRequest request;
    std::string episode;
    std::string order;
  };
  // The episode prefix takes the playlist index when there is no episode number: season 2 with
  // index 4 gives S02E04, and index 7 without a season gives 07. The order prefix has at least
  // three digits and grows with the playlist count, so index 7 of 1234 becomes 0007.
  const Case cases[] = {
      {numbered(1, 2, 0, 0, true, false), "S01E02", ""},
      {numbered(0, 2, 0, 0, true, false), "E02", ""},
      {numbered(0, 0, 7, 0, true, false), "07", ""},
      {numbered(0, 0, 123, 0, true, false), "123", ""},
      {numbered(2, 0, 4, 0, true, false), "S02E04", ""},
      {numbered(1, 2, 7, 12, false, false), "", ""},
      {numbered(0, 0, 7, 12, false, true), "", "007"},
      {numbered(0, 0, 7, 1234, false, true), "", "0007"},
      {numbered(0, 0, 7, 0, false, true), "", "007"},
      // Both switched on without season or episode: only the playlist order.
      {numbered(0, 0, 7, 12, true, true), "", "007"},
      {numbered(1, 2, 3, 12, true, true), "S01E02", "003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.episode + "|" + c.order);
    EXPECT_EQ(episodeFilePrefix(c.request), c.episode);
    EXPECT_EQ(playlistOrderFilePrefix(c.request), c.order);
  }
}

TEST(FilePrefixes, ExistingPrefixesAreRecognised) {
  struct Case {
    std::string value;
    std::string prefix;
    bool contains;
  };
  // The match ignores case and leading zeros, so s1e2 counts as S01E02, but it needs a boundary
  // around it: TheE02 and 070 do not count. An empty value or an empty prefix gives false.
  const Case cases[] = {
      {"Show s1e2 Pilot", "S01E02", true},
      {"Show S01E02", "S01E02", true},
      {"Show S01E03", "S01E02", false},
      {"E02 - Pilot", "E02", true},
      {"Pilot (E02)", "E02", true},
      {"TheE02", "E02", false},
      {"07 - Pilot", "07", true},
      {"07 Pilot", "07", true},
      {"07:Pilot", "07", true},
      {"070 Pilot", "07", false},
      {"", "07", false},
      {"07", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valueContainsEpisodePrefix(c.value, c.prefix), c.contains) << c.value << " / " << c.prefix;
  }
}

TEST(FilePrefixes, TemplatesAndBaseNames) {
  const DownloadRequest both = numbered(1, 2, 3, 12, true, true);
  const std::string plain = "%(title,fulltitle|Unbenannt)s.%(ext)s";
  // The episode prefix is applied first and the order prefix second, which puts the order number
  // at the very front. Swapping the calls would swap the numbers in the name.
  EXPECT_EQ(applyPlaylistOrderOutputPrefix(applyEpisodeOutputPrefix(plain, both), both), "003 - S01E02 - " + plain);
  // Here the episode prefix takes the place of the index field, so the pattern's own blank follows
  // it and no extra dash is added.
  EXPECT_EQ(applyPlaylistOrderOutputPrefix(
                applyEpisodeOutputPrefix("%(playlist_index|)s %(title,fulltitle|Unbenannt)s.%(ext)s", both), both),
            "003 - S01E02 %(title,fulltitle|Unbenannt)s.%(ext)s");
  EXPECT_EQ(withDownloadFilePrefixes("Title", both), "003 - S01E02 - Title");

  DownloadRequest titled = both;
  // The title already says s1e2, so the prefix is left out even though the template text itself
  // contains no number.
  titled.title = "Show s1e2";
  EXPECT_EQ(applyEpisodeOutputPrefix(plain, titled), plain);
  EXPECT_EQ(withEpisodeFilePrefix("Show: s1e2", titled), "Show - s1e2");
  // An empty base name stays empty instead of becoming a bare number, whereas a blank template in
  // the next check is replaced by the default title template before the prefix goes on.
  EXPECT_EQ(withPlaylistOrderFilePrefix("", both), "");
  EXPECT_EQ(applyEpisodeOutputPrefix("  ", both), "S01E02 - " + plain);
  DownloadRequest none;
  // Without a prefix to add the template comes back untouched, including its outer blanks.
  EXPECT_EQ(applyEpisodeOutputPrefix("  x  ", none), "  x  ");
}

TEST(OutputNames, UploadDateAndExtension) {
  EXPECT_EQ(formatFilenameUploadDate("20240131"), "2024-01-31");
  // Only the date part of a timestamp is kept and outer blanks are ignored. A bare year is too
  // short for a date and gives an empty string.
  EXPECT_EQ(formatFilenameUploadDate(" 2024-01-31T10:00:00Z "), "2024-01-31");
  EXPECT_EQ(formatFilenameUploadDate("2024"), "");
  EXPECT_EQ(formatFilenameUploadDate(""), "");

  DownloadRequest r;
  r.mode = DownloadMode::audio;
  // The format is lowercased and loses its leading dot, and further down the outer blanks of " MKV
  // " go too. Each mode falls back to its own default when its format is empty.
  r.audioFormat = ".M4A";
  EXPECT_EQ(requestedOutputExtension(r), "m4a");
  r.audioFormat = "";
  EXPECT_EQ(requestedOutputExtension(r), "mp3");
  r.mode = DownloadMode::video;
  EXPECT_EQ(requestedOutputExtension(r), "mp4");
  r.videoFormat = " MKV ";
  EXPECT_EQ(requestedOutputExtension(r), "mkv");
}

// The video title already begins with the artist. Putting the artist option in front of it would
// give "Kite Harbour - Kite Harbour - ...", so the resolved title has to replace the full one.
TEST(OutputNames, MusicVideoNamedWithResolvedSongIdentity) {
  DownloadRequest r;
  r.mode = DownloadMode::video;
  r.filenameOptionsEnabled = true;
  r.filenameArtist = true;
  r.title = "Kite Harbour - Paper Lanterns (Official Video)";
  r.resolvedAudioTitle = "Paper Lanterns (Official Video)";
  r.resolvedAudioArtist = "Kite Harbour";
  mediaProbePayload none;
  EXPECT_EQ(renderExpectedOutputBase(false, "best", r, none), "Kite Harbour - Paper Lanterns (Official Video)");
  EXPECT_EQ(buildDownloadOutputTemplate(false, resolveDownloadFilenameOptions(r), "best", r, none),
            "Kite Harbour - %(title,fulltitle|Unbenannt)s.%(ext)s");

  // Without a music-video phrase and without artist metadata the video
  // keeps its own title and has no artist.
  r.title = "Kite Harbour - Paper Lanterns";
  r.resolvedAudioTitle = "Paper Lanterns";
  EXPECT_EQ(renderExpectedOutputBase(false, "best", r, none), "Kite Harbour - Paper Lanterns");
  EXPECT_EQ(resolveOutputFilenameValues(false, r, none).artist, "");
  // With the same title and resolved song, the artist metadata alone decides: empty gives false,
  // and an artist equal to the resolved one gives true.
  EXPECT_FALSE(shouldUseResolvedVideoFilenameIdentity(r.title, "", r.resolvedAudioTitle, r.resolvedAudioArtist));
  EXPECT_TRUE(
      shouldUseResolvedVideoFilenameIdentity(r.title, "Kite Harbour", r.resolvedAudioTitle, r.resolvedAudioArtist));
}

TEST(OutputNames, JobTemplatesAndExpectedNames) {
  struct Case {
    const char* name;
    DownloadRequest request;
    bool hasPayload;
    mediaProbePayload payload;
    std::string quality;
    std::string wantTemplate;
    std::string wantBase;
  };
  DownloadRequest plain;
  plain.mode = DownloadMode::video;
  plain.title = "Clip";

  DownloadRequest optioned = plain;
  optioned.filenameOptionsEnabled = true;
  optioned.filenameArtist = true;
  optioned.filenameQuality = true;
  optioned.artist = "Band";

  DownloadRequest compat = plain;
  compat.filenameOptionsEnabled = true;
  compat.filenameCompatibilityFilter = true;
  // The expected name drops the emoji together with its extra blank and turns the German quotes
  // into plain ones. The filtered title must then be written literally, because the tool's own
  // title field would bring the original characters back.
  compat.title = "Clip \U0001F3B5 \u201eLive\u201c";

  DownloadRequest custom = plain;
  custom.filenameOptionsEnabled = true;
  custom.filenameCustomPattern = true;
  custom.pattern = "{index}. {title} ({playlist}) {source} {date} {mode}";
  custom.playlistIndex = 4;
  custom.playlistTitle = "Mix";

  mediaProbePayload clip;
  clip.title = "Clip: Take 2";
  clip.webpage_url_domain = "example.org";
  clip.upload_date = "20240131";

  // What the request knows is written into the template, so the tool's
  // own date (a server's file time) or host with port never shows up; what
  // nobody knows leaves nothing behind.
  DownloadRequest dated = custom;
  dated.pattern = "{title} - {date} [{source}] {index}";
  dated.playlistIndex = 0;
  dated.source = "127.0.0.1";
  mediaProbePayload served;
  served.title = "Folge 2";
  served.webpage_url_domain = "127.0.0.1:19150";
  DownloadRequest undated = dated;
  undated.source = "";
  undated.pattern = "{date} {title} ({source})";
  mediaProbePayload bare;
  bare.title = "Folge 2";
  // The playlist index is still 0 from the copied request, but an episode number is set. The index
  // field therefore has to stay in the template, where the episode prefix later replaces it, which
  // gives E02 in the base name.
  DownloadRequest episode = dated;
  episode.pattern = "{index} {title} {date}";
  episode.episodeNumbering = true;
  episode.episodeNumber = 2;
  const Case cases[] = {
      {"no payload, no options", plain, false, {}, "best", "%(title,fulltitle|Unbenannt)s.%(ext)s", "Clip"},
      {"options put artist and quality around the title",
       optioned,
       false,
       {},
       "1080p60",
       "Band - %(title,fulltitle|Unbenannt)s%(kavrin_label_height& - {}p|)s.%(ext)s",
       "Band - Clip - 1080p60"},
      {"payload title is literal", plain, true, clip, "best", "Clip - Take 2.%(ext)s", "Clip - Take 2"},
      {"compatibility filter", compat, false, {}, "best", "Clip 'Live'.%(ext)s", "Clip 'Live'"},
      {"custom pattern with payload", custom, true, clip, "720p",
       "4. Clip - Take 2 (Mix) example.org 2024-01-31 mp4.%(ext)s",
       "4. Clip - Take 2 (Mix) example.org 2024-01-31 mp4"},
      {"the request's source, no date, no index", dated, true, served, "720p", "Folge 2 [127.0.0.1].%(ext)s",
       "Folge 2 [127.0.0.1]"},
      {"nothing known but the title", undated, true, bare, "720p", "Folge 2.%(ext)s", "Folge 2"},
      {"an episode prefix takes the index's place", episode, true, bare, "720p", "%(playlist_index|)s Folge 2.%(ext)s",
       "E02 Folge 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The template builder gets the resolved options as an argument, while the base name is
    // rendered from the request alone. Both must arrive at the same options.
    const auto options = resolveDownloadFilenameOptions(c.request);
    EXPECT_EQ(buildDownloadOutputTemplate(c.hasPayload, options, c.quality, c.request, c.payload), c.wantTemplate);
    EXPECT_EQ(renderExpectedOutputBase(c.hasPayload, c.quality, c.request, c.payload), c.wantBase);
  }
}

TEST(OutputNames, CustomAudioTemplateUsesDerivedSong) {
  DownloadRequest r;
  r.mode = DownloadMode::audio;
  r.filenameOptionsEnabled = true;
  r.filenameCustomPattern = true;
  r.pattern = "{artist} - {title} - {quality}";
  // The derived song supplies the title and artist, since neither the request nor the payload has
  // any here. The colon in the artist becomes a dash, and the third value must not show up in the
  // name.
  audioDownloadMetadata song{"Paper Lanterns", "Kite: Harbour", "x"};
  mediaProbePayload payload;
  EXPECT_EQ(buildCustomAudioOutputTemplate(song, resolveDownloadFilenameOptions(r), "320", r, payload),
            "Kite - Harbour - Paper Lanterns - 320K.%(ext)s");
  // An empty derived artist takes its dash with it and does not fall back to a yt-dlp artist
  // field.
  song.artist = "";
  EXPECT_EQ(buildCustomAudioOutputTemplate(song, resolveDownloadFilenameOptions(r), "best", r, payload),
            "Paper Lanterns%(abr& - {}K|)s.%(ext)s");
}

// The audio flags count only in audio mode and without the general switch, but a custom pattern
// needs that switch. After the change to video mode the same request must give no option at all.
TEST(OutputNames, OlderAudioFlagsApplyWithoutNameOptions) {
  DownloadRequest r;
  r.mode = DownloadMode::audio;
  r.audioFilenameArtist = true;
  r.audioCompatibilityFilter = true;
  r.filenameCustomPattern = true;
  auto o = resolveDownloadFilenameOptions(r);
  EXPECT_FALSE(o.enabled);
  EXPECT_TRUE(o.artist);
  EXPECT_TRUE(o.compatibilityFilter);
  EXPECT_FALSE(o.customPattern);
  r.mode = DownloadMode::video;
  o = resolveDownloadFilenameOptions(r);
  EXPECT_FALSE(o.artist || o.quality || o.compatibilityFilter || o.customPattern);
}

}  // namespace
}  // namespace kavrin
