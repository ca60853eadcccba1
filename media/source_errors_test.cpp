/*
 * Pins down how the raw output of a download tool, together with the link it ran for, becomes one
 * error record: a code, texts for the user, two retry flags and technical details. Two tables of
 * sample outputs run through ClassifySourceError, the first checking which code wins, the second
 * also flags, wording and details. Further tests cover single records, the length limit of the
 * details, records built straight from a code, and the JSON form. The tests share constant links
 * and sample texts only, so their order does not matter. User texts are compared literally, so
 * rewording a message means changing it here too.
 */
#include "media/source_errors.h"

#include <gtest/gtest.h>

#include "text/unicode_text.h"

namespace kavrin {
namespace {

// The host decides the provider, and some rules hold for one provider only, so most rows depend on
// which of these links they use. The ORF link sits on a subdomain and must still count as ORF; the
// neutral one belongs to no known provider and yields "generic".
constexpr const char* kYouTube = "https://www.youtube.com/watch?v=kavrin-smoke-test";
constexpr const char* kARD = "https://www.ardmediathek.de/video/kavrin-smoke-test";
constexpr const char* kZDF = "https://www.zdf.de/video/kavrin-smoke-test";
constexpr const char* kORF = "https://on.orf.at/video/kavrin-smoke-test";
constexpr const char* kArte = "https://www.arte.tv/de/videos/kavrin-smoke-test";
constexpr const char* kNeutral = "https://example.org/video";

// The tool's real wording, as the self-test feeds it too.
const std::string kBotText =
    "ERROR: [youtube] smoke-test: Video unavailable\n"
    "Sign in to confirm you're not a bot. Use --cookies-from-browser for authentication.";
// The three escaped bytes are U+FFFD in UTF-8, the replacement character left where the apostrophe
// was lost. The last escape ends before "re" because "r" is no hex digit; a letter from a to f
// there would be read as part of it. The bot check must still be found, and the 429 of the warning
// must not decide the code.
const std::string kDamagedBotText =
    "WARNING: [youtube] smoke-test: Unable to download webpage: HTTP Error 429: Too Many Requests\n"
    "ERROR: [youtube] smoke-test: Sign in to confirm you\xEF\xBF\xBDre not a bot.\n"
    "exit status 1";

// Rules tied to a platform are tested in pairs: the same bot text gives YOUTUBE_BOT_CHECK for a
// YouTube link and UNKNOWN_SOURCE_ERROR for an Arte link, and the same ARD 404 line means removed
// content on ARD but SOURCE_NOT_FOUND on ZDF. A rule that loses its provider condition fails the
// second row of its pair.
TEST(SourceErrors, ClassificationRules) {
  struct Case {
    const char* name;
    const char* link;
    // Several texts name more than one cause or deny one. A text with both a DRM and a country
    // phrase must give DRM_PROTECTED, so DRM is tested first. "not age-restricted" and a question
    // about age beside "keine Jugendschutz-Sperre" must not count as an age block.
    std::string text;
    // The word form of the code, which is also the value the JSON form writes, so renaming one
    // here would change stored or transmitted records as well.
    const char* code;
  };
  // The lines that count start at the last error line and run on until a warning or an exit
  // status. With "ERROR: a", "confirm you're not a bot", "ERROR: b", only "b" is judged and the
  // result is unknown; without the second error the middle line would count as a continuation, as
  // in the first row. Only when there is no error line at all do the plain lines decide. Colour
  // codes, carriage returns, repeated blanks and no-break spaces must not hide a phrase.
  const std::vector<Case> cases = {
      {"bot in continuation", kYouTube, kBotText, "YOUTUBE_BOT_CHECK"},
      {"bot text off the platform", kArte, kBotText, "UNKNOWN_SOURCE_ERROR"},
      {"typographic apostrophe", kYouTube, "ERROR: [youtube] x: Sign in to confirm you\u2019re not a bot",
       "YOUTUBE_BOT_CHECK"},
      {"same on arte", kArte, "ERROR: [youtube] x: Sign in to confirm you\u2019re not a bot", "UNKNOWN_SOURCE_ERROR"},
      {"cp1252 apostrophe byte", kYouTube, "ERROR: confirm you\x92re not a bot", "YOUTUBE_BOT_CHECK"},
      {"unusual traffic", kYouTube, "ERROR: We have detected unusual traffic from your computer network",
       "YOUTUBE_BOT_CHECK"},
      {"drm before region", kYouTube, "ERROR: This video is DRM protected and not available in your country",
       "DRM_PROTECTED"},
      {"region", kZDF, "ERROR: [zdf] 123: This video is not available from your location", "GEO_BLOCKED"},
      {"missing python module", kYouTube,
       "[EmbedThumbnail] Adding thumbnail\nERROR: Postprocessing: module mutagen was not found. Please install using "
       "`python3 -m pip install mutagen`",
       "COMPONENT_UNAVAILABLE"},
      {"removed", kNeutral, "ERROR: This video has been removed by the uploader", "CONTENT_REMOVED"},
      {"ard 404 line", kARD,
       "ERROR: [ARDMediathekCollection] Y3JpZDovL2FyZA==: Unable to download JSON metadata: HTTP Error 404: "
       "Not Found (caused by <HTTPError 404: Not Found>)",
       "CONTENT_REMOVED"},
      // Off the broadcaster it is a plain missing address.
      {"ard 404 line on zdf", kZDF,
       "ERROR: [ARDMediathekCollection] Y3JpZDovL2FyZA==: Unable to download JSON metadata: HTTP Error 404: "
       "Not Found",
       "SOURCE_NOT_FOUND"},
      {"age", kYouTube, "ERROR: This video is only available for age verified users or after 22:00.", "AGE_RESTRICTED"},
      {"age negated", kYouTube, "ERROR: this video is not age-restricted", "UNKNOWN_SOURCE_ERROR"},
      {"age phrase beside a negation", kORF, "ERROR: confirm your age? no, keine Jugendschutz-Sperre",
       "UNKNOWN_SOURCE_ERROR"},
      {"age warning then unavailable", kYouTube,
       "WARNING: This video is age-restricted. Some formats may be missing.\nERROR: Video unavailable",
       "UNKNOWN_SOURCE_ERROR"},
      {"age without error line", kARD,
       "This video is only available for age verified users or after 22:00. Use --cookies for the "
       "authentication.",
       "AGE_RESTRICTED"},
      {"private", kYouTube, "ERROR: [youtube] x: Private video. Sign in if you've been granted access",
       "CONTENT_PRIVATE"},
      {"lines before the error line are dropped", kNeutral, "This video has been removed\nERROR: timeout",
       "UNKNOWN_SOURCE_ERROR"},
      {"plain lines without an error line", kNeutral, "[generic] x: something\nThis video has been removed",
       "CONTENT_REMOVED"},
      {"second error drops the continuation", kYouTube, "ERROR: a\nconfirm you're not a bot\nERROR: b",
       "UNKNOWN_SOURCE_ERROR"},
      {"warning ends collecting", kYouTube, "ERROR: a\nWARNING: x\nconfirm you're not a bot", "UNKNOWN_SOURCE_ERROR"},
      {"exit status ends collecting", kYouTube, "ERROR: a\nexit status 1\nconfirm you're not a bot",
       "UNKNOWN_SOURCE_ERROR"},
      {"colour and carriage returns", kNeutral,
       "progress\r\x1b[0;31mERROR:\x1b[0m Video unavailable. This   video has been\u00a0removed", "CONTENT_REMOVED"},
      {"channel without videos tab", kYouTube,
       "ERROR: [youtube:tab] @leer: This channel does not have a videos tab\nexit status 1",
       "YOUTUBE_CHANNEL_NO_VIDEOS"},
      {"quoted tab name", kYouTube, "ERROR: This channel does not have a ‘Videos’ tab", "YOUTUBE_CHANNEL_NO_VIDEOS"},
      {"videos tab words off the platform", kArte, "ERROR: This channel does not have a videos tab",
       "UNKNOWN_SOURCE_ERROR"},
      {"empty", kYouTube, "", "UNKNOWN_SOURCE_ERROR"},
  };
  // A failed expectation does not end the loop, so one run reports each broken row, identified by
  // its name.
  for (const auto& c : cases) {
    auto info = ClassifySourceError(c.link, c.text);
    EXPECT_EQ(sourceErrorCodeWord(info.Code), c.code) << c.name;
  }
}

TEST(SourceErrors, RecordsCarryTableTextsAndFlags) {
  // A bot check may be retried by hand but not by the queue: Retryable is true while AutoRetryable
  // is false. The two flags are independent fields, and callers need to read the right one.
  auto bot = ClassifySourceError(kYouTube, kBotText);
  // Guards the sample itself: 47 bytes for the first line with its line break and 83 for the
  // second make 130. An accidental edit of the text shows up here instead of as a puzzling
  // classification.
  EXPECT_EQ(kBotText.size(), 130u);
  EXPECT_EQ(bot.Source, "youtube");
  EXPECT_EQ(bot.Title, "YouTube fordert eine Prüfung an");
  EXPECT_TRUE(bot.Retryable);
  EXPECT_FALSE(bot.AutoRetryable);
  EXPECT_EQ(bot.TechnicalDetails, kBotText);
  // Lower-cased because the words searched below are lower case, and "Anmeldung" would otherwise
  // slip past "anmeld". The line break keeps the end of the title and the start of the message
  // from forming a word together. The tool's advice about cookies and signing in may stay in
  // TechnicalDetails but must not reach the title or message.
  const std::string publicText = toLowerText(bot.Title + "\n" + bot.Message);
  EXPECT_NE(publicText.find("router"), std::string::npos);
  for (const char* word : {"cookie", "browser", "anmeld", "sign in"}) {
    EXPECT_EQ(publicText.find(word), std::string::npos) << word;
  }

  // Written in lower case throughout, so it also proves that matching ignores case. The provider
  // changes the wording as well: content removed from ARD has its own title and message, while the
  // neutral link below gets the general title.
  auto ardRemoved = ClassifySourceError(
      kARD, "error: [ardmediathekcollection] abc: unable to download json metadata: http error 404: not found");
  EXPECT_EQ(ardRemoved.Title, "ARD-Link nicht mehr verfügbar");
  EXPECT_EQ(ardRemoved.Message, "Die ARD Mediathek stellt den Inhalt unter diesem Link nicht mehr bereit.");
  auto otherRemoved = ClassifySourceError(kNeutral, "ERROR: video has been removed");
  EXPECT_EQ(otherRemoved.Title, "Inhalt entfernt");
  EXPECT_FALSE(otherRemoved.Retryable);

  // Empty output is no success and no special case: it yields the unknown record, which the queue
  // may retry, with empty details instead of a filler text.
  auto unknown = ClassifySourceError(kNeutral, "");
  EXPECT_TRUE(unknown.AutoRetryable);
  EXPECT_TRUE(unknown.TechnicalDetails.empty());
  EXPECT_EQ(unknown.Source, "generic");
}

TEST(SourceErrors, OutputAndDetailTextApart) {
  // The replacement character counts as three bytes here, since size() counts bytes and not
  // characters.
  EXPECT_EQ(kDamagedBotText.size(), 174u);
  // The output is empty and the text arrives only as the detail argument, so classification has to
  // read both parts. The details must then equal that part exactly, with no leading line break
  // from the empty one.
  auto damaged = ClassifySourceError(kYouTube, "", kDamagedBotText);
  EXPECT_EQ(damaged.Code, kErrYouTubeBotCheck);
  EXPECT_EQ(damaged.TechnicalDetails, kDamagedBotText);

  // Both parts land in the details once each; identical parts once.
  auto both = ClassifySourceError(kNeutral, "  out  ", "detail");
  EXPECT_EQ(both.TechnicalDetails, "out\ndetail");
  // Both parts are trimmed before they are compared; comparing the raw strings would see "same"
  // and " same " as different and list the text twice.
  EXPECT_EQ(ClassifySourceError(kNeutral, "same", " same ").TechnicalDetails, "same");

  // The age rules hold for every provider with one message.
  for (const char* link : {kARD, kYouTube, kZDF, kORF, kArte, kNeutral}) {
    auto age =
        ClassifySourceError(link, "", "ERROR: This video is only available for age verified users or after 22:00.");
    EXPECT_EQ(age.Code, kErrAgeRestricted) << link;
    EXPECT_EQ(age.Source, DetectSourceProvider(link));
    EXPECT_EQ(age.Message,
              "Dieser Inhalt ist aufgrund einer Altersbeschränkung gesperrt. Bitte prüfe die Freigabebedingungen "
              "direkt beim Anbieter.");
  }
}

// Each cause the tool's last error line names gets its code, with the retry
// flags the cause allows: only a server's own failure and a dropped
// connection pass by themselves, are retried by the queue and say so; what
// answers the same on every try (nothing at the address, no media, an empty
// file, a refused certificate, https to a plain port) offers no retry at
// all. The details name the cause and leave out the "null" that -J prints
// for the item it could not read. yt-dlp's own wording, as it prints it.
TEST(SourceErrors, NamedCausesCarryTheirCodeAndRetryFlags) {
  struct Case {
    const char* name;
    std::string output;
    SourceErrorCode code;
    bool retryable;
    bool autoRetryable;
    // A fragment of the cause that must survive in the technical details, checked in its original
    // spelling.
    const char* named;
  };
  // Rows with several lines show which one decides. In "empty stream" a fragment's 404 comes
  // before the error line, so the result is an empty download and not a missing address. In "body
  // cut short" the carriage return follows "ERROR: " directly, and the text behind it must still
  // belong to that error.
  const Case cases[] = {
      {"404",
       "ERROR: [generic] nope: Unable to download webpage: HTTP Error 404: Not Found (caused by "
       "<HTTPError 404: Not Found>)\nnull",
       kErrSourceNotFound, false, false, "HTTP Error 404"},
      {"410", "ERROR: [generic] gone: Unable to download webpage: HTTP Error 410: Gone\nnull", kErrSourceNotFound,
       false, false, "HTTP Error 410"},
      {"no media",
       "WARNING: [generic] Falling back on generic information extractor\n"
       "ERROR: Unsupported URL: https://example.org/page.html\nnull",
       kErrNoMediaFound, false, false, "Unsupported URL"},
      {"certificate",
       "ERROR: [generic] Unable to download webpage: [SSL: CERTIFICATE_VERIFY_FAILED] certificate "
       "verify failed: self-signed certificate (_ssl.c:992)\nnull",
       kErrCertificateUntrusted, false, false, "CERTIFICATE_VERIFY_FAILED"},
      // Every part of a stream missing, a file of 0 bytes.
      {"empty stream",
       "[download] Got error: HTTP Error 404: File not found. Retrying fragment 1 (1/10)...\n"
       "ERROR: The downloaded file is empty",
       kErrDownloadEmpty, false, false, "downloaded file is empty"},
      {"empty file", "[info] leer: Downloading 1 format(s): mp4\nERROR: Did not get any data blocks", kErrDownloadEmpty,
       false, false, "data blocks"},
      {"tls to a plain port",
       "ERROR: [generic] media: Unable to download webpage: [SSL: WRONG_VERSION_NUMBER] wrong version number "
       "(_ssl.c:992) (caused by SSLError('[SSL: WRONG_VERSION_NUMBER] wrong version number (_ssl.c:992)'))",
       kErrTLSNotSpoken, false, false, "WRONG_VERSION_NUMBER"},
      {"tls protocol refused",
       "ERROR: [generic] x: Unable to download webpage: [SSL: TLSV1_ALERT_PROTOCOL_VERSION] tlsv1 alert protocol "
       "version (_ssl.c:1000)",
       kErrTLSNotSpoken, false, false, "TLSV1_ALERT_PROTOCOL_VERSION"},
      {"no variants",
       "ERROR: [generic] master: No video formats found!; please report this issue on  "
       "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template.",
       kErrNoMediaFound, false, false, "No video formats found"},
      {"host not found",
       "ERROR: [generic] a: Unable to download webpage: [Errno -2] Name or service not known (caused by "
       "TransportError('[Errno -2] Name or service not known'))",
       kErrHostNotFound, true, false, "Name or service not known"},
      {"no name server",
       "ERROR: [generic] a: Unable to download webpage: [Errno -3] Temporary failure in name resolution",
       kErrHostNotFound, true, false, "name resolution"},
      {"refused",
       "ERROR: [generic] a: Unable to download webpage: [Errno 111] Connection refused (caused by "
       "TransportError('[Errno 111] Connection refused'))",
       kErrConnectionRefused, true, false, "Connection refused"},
      {"403",
       "ERROR: [generic] 403: Unable to download webpage: HTTP Error 403: Forbidden (caused by <HTTPError 403: "
       "Forbidden>)",
       kErrAccessForbidden, true, false, "HTTP Error 403"},
      {"403 of the media", "ERROR: unable to download video data: HTTP Error 403: Forbidden", kErrAccessForbidden, true,
       false, "HTTP Error 403"},
      {"500",
       "ERROR: [generic] 500: Unable to download webpage: HTTP Error 500: Internal Server Error (caused by "
       "<HTTPError 500: Internal Server Error>)",
       kErrServerError, true, true, "HTTP Error 500"},
      {"503", "ERROR: [generic] x: Unable to download webpage: HTTP Error 503: Service Unavailable\nnull",
       kErrServerError, true, true, "HTTP Error 503"},
      // yt-dlp writes its progress line's carriage return after "ERROR: ".
      {"body cut short",
       "[download] Got error: Downloaded 20012 bytes, expected 500000 bytes. Retrying (1/1)...\n"
       "ERROR: \r[download] Got error: Downloaded 20012 bytes, expected 500000 bytes. Giving up after 1 retries",
       kErrConnectionLost, true, true, "expected 500000 bytes"},
      {"tls reset",
       "ERROR: [generic] x: Unable to download webpage: [SSL: UNEXPECTED_EOF_WHILE_READING] EOF occurred "
       "in violation of protocol (_ssl.c:1006)",
       kErrConnectionLost, true, true, "UNEXPECTED_EOF_WHILE_READING"},
      {"reset", "ERROR: unable to download video data: [Errno 104] Connection reset by peer", kErrConnectionLost, true,
       true, "Connection reset"},
      {"timeout", "ERROR: [generic] x: Unable to download webpage: The read operation timed out", kErrConnectionLost,
       true, true, "timed out"},
      // A 404 of a warning only (a thumbnail, a subtitle) is no verdict on the item.
      {"warning 404",
       "WARNING: [generic] Unable to download thumbnail: HTTP Error 404: Not Found\n"
       "ERROR: [generic] x: The read operation timed out",
       kErrConnectionLost, true, true, "timed out"},
      // Output that names no cause stays unknown (and may be retried).
      {"nothing named", "ERROR: [generic] x: something odd happened", kErrUnknownSource, true, true, "something odd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The exit status comes as separate detail here, so it must not displace the cause named in
    // the output. The neutral link keeps rules bound to a provider out of these rows.
    const SourceErrorInfo info = ClassifySourceError(kNeutral, c.output, "exit status 1");
    EXPECT_EQ(sourceErrorCodeWord(info.Code), sourceErrorCodeWord(c.code));
    // Building the record from the code alone must give the same title as classifying the output,
    // which keeps both ways into the texts in step.
    EXPECT_EQ(sourceErrorForCode(kNeutral, c.code, "").Title, info.Title);
    EXPECT_EQ(info.Retryable, c.retryable);
    // The unknown code is the exception in the next check: it is retried by the queue, yet its
    // message must not contain the promise, so the expected value for that row is true && false,
    // which is false.
    EXPECT_EQ(info.AutoRetryable, c.autoRetryable);
    // A text promises an automatic retry exactly where one comes; a named
    // cause never says "unknown".
    EXPECT_EQ(info.Message.find("automatisch erneut") != std::string::npos,
              c.autoRetryable && c.code != kErrUnknownSource)
        << info.Message;
    if (c.code != kErrUnknownSource) {
      EXPECT_EQ(info.Message.find("unbekannt"), std::string::npos) << info.Message;
    }
    EXPECT_NE(info.TechnicalDetails.find(c.named), std::string::npos) << info.TechnicalDetails;
    // The added line breaks let one search find a "null" line at the start, middle or end: details
    // of "ERROR: x\nnull" become "\nERROR: x\nnull\n" and would match. A "null" inside a longer
    // line does not.
    EXPECT_EQ(("\n" + info.TechnicalDetails + "\n").find("\nnull\n"), std::string::npos) << info.TechnicalDetails;
  }
}

TEST(SourceErrors, TechnicalDetailsLimit) {
  const std::string exact(8192, 'x');
  // The limit is inclusive: 8192 bytes pass unchanged and 8193 are cut. The next check shows that
  // short text is trimmed at both ends too, while inner blanks stay.
  EXPECT_EQ(limitSourceErrorTechnicalDetails(exact), exact);
  EXPECT_EQ(limitSourceErrorTechnicalDetails("  \n a b \t"), "a b");

  struct Case {
    const char* name;
    std::string text;
  };
  // Grows by two bytes from 1, so it stops at 9001. Each character starts at an odd offset, and a
  // head of 4074 bytes would end after the first half of one, so the head has to shrink to 4073.
  std::string multibyte = "a";
  while (multibyte.size() < 9000) multibyte += "\xC3\xA4";  // ä, so the cuts fall inside characters
  std::string earlyInvalid(9000, 'y');
  // One bad byte near the start must not pull the cut back to it. A search for the longest valid
  // prefix would keep 5 bytes here, far below the lower bound checked further down.
  earlyInvalid[5] = '\xFF';
  std::string blanksAtCut(8193, 'z');
  // Fills offsets 4060 to 4073, the last 14 bytes of a full head. Trimming them leaves 4060 bytes,
  // still within the lower bound.
  for (std::size_t i = 4060; i < 4074; ++i) blanksAtCut[i] = ' ';
  const Case cases[] = {
      {"one byte over", std::string(8193, 'x')},
      {"multi-byte characters at both cuts", multibyte},
      {"invalid byte far from the cut", earlyInvalid},
      {"blanks before the cut", blanksAtCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = limitSourceErrorTechnicalDetails(c.text);
    auto marker = out.find(kTechnicalDetailsCutMarker);
    // Has to be the fatal form: with npos the offset for the tail would wrap around to 43, and the
    // checks below would compare meaningless pieces.
    ASSERT_NE(marker, std::string::npos);
    EXPECT_EQ(kTechnicalDetailsCutMarker.size(), 44u);
    const std::string head = out.substr(0, marker);
    const std::string tail = out.substr(marker + kTechnicalDetailsCutMarker.size());
    // Two halves of 4074 bytes plus the marker of 44 make exactly 8192, so a longer marker needs
    // smaller halves to keep the total within the limit.
    EXPECT_LE(head.size(), 4074u);
    EXPECT_LE(tail.size(), 4074u);
    EXPECT_GE(head.size(), 4059u);  // only the cut itself moves
    EXPECT_TRUE(c.text.starts_with(head));
    EXPECT_TRUE(c.text.ends_with(tail));
    EXPECT_NE(head.back(), ' ');
    // Cutting must not break valid text, but it does not repair invalid text either, so the row
    // with the 0xFF byte is left out of this check.
    if (isValidUtf8(c.text)) {
      EXPECT_TRUE(isValidUtf8(head));
      EXPECT_TRUE(isValidUtf8(tail));
    }
  }
}

TEST(SourceErrors, RecordsForKnownCodes) {
  // Asking for a code does not guarantee that code. The bot check exists for YouTube links only
  // and turns into the unknown record elsewhere, and the same happens below to a code that is no
  // source error. Callers should read Code from the result instead of assuming the one they
  // passed.
  auto botOffPlatform = sourceErrorForCode(kArte, kErrYouTubeBotCheck, "x");
  EXPECT_EQ(botOffPlatform.Code, kErrUnknownSource);
  EXPECT_TRUE(botOffPlatform.AutoRetryable);
  EXPECT_EQ(sourceErrorForCode(kYouTube, kErrYouTubeBotCheck, "x").Code, kErrYouTubeBotCheck);
  EXPECT_EQ(sourceErrorForCode(kARD, kErrContentRemoved, "").Title, "ARD-Link nicht mehr verfügbar");
  EXPECT_EQ(sourceErrorForCode(kNeutral, kErrQuickTimeMP4Failed, "").Code, kErrUnknownSource);
  auto drm = sourceErrorForCode(kYouTube, kErrDRMProtected, " yt-dlp meldet ausschließlich DRM-geschützte Formate. ");
  EXPECT_EQ(drm.TechnicalDetails, "yt-dlp meldet ausschließlich DRM-geschützte Formate.");
  EXPECT_FALSE(drm.Retryable);
  EXPECT_EQ(sourceErrorForCode(kNeutral, kErrComponentUnavailable, "").Message,
            "Eine für KAVRIN erforderliche Komponente ist nicht verfügbar. Bitte starte KAVRIN erneut.");

  // The component name is trimmed and set into the message. A blank name falls back to the general
  // sentence, so no gap appears where the name would stand.
  auto named = componentUnavailableSourceError(kZDF, "  yt-dlp ", "exec failed");
  EXPECT_EQ(named.Code, kErrComponentUnavailable);
  EXPECT_EQ(named.Source, "zdf");
  EXPECT_EQ(named.Message,
            "Die für KAVRIN erforderliche Komponente yt-dlp ist nicht verfügbar. Bitte starte KAVRIN erneut.");
  EXPECT_EQ(named.TechnicalDetails, "exec failed");
  EXPECT_EQ(componentUnavailableSourceError(kZDF, " ", "").Message,
            "Eine für KAVRIN erforderliche Komponente ist nicht verfügbar. Bitte starte KAVRIN erneut.");
}

TEST(SourceErrors, JsonForm) {
  auto info = sourceErrorForCode(kORF, kErrGeoBlocked, "");
  // Compared as text, so the order of the keys is part of the contract. With empty details the key
  // technicalDetails is left out altogether, not written as an empty string.
  EXPECT_EQ(dumpJson(Json(info)), R"({"code":"GEO_BLOCKED","source":"orf","title":"Inhalt regional nicht verfügbar",)"
                                  R"("message":"Dieser Inhalt ist an deinem aktuellen Standort nicht verfügbar.",)"
                                  R"("retryable":false,"autoRetryable":false})");
  auto withDetails = ClassifySourceError(kYouTube, kBotText);
  Json j = withDetails;
  // Sorted keys would put "autoRetryable" first; "code" in front shows that the order of writing
  // is kept.
  EXPECT_EQ(j.begin().key(), "code");
  EXPECT_EQ(j["technicalDetails"], kBotText);
  EXPECT_EQ(recordFromJson<SourceErrorInfo>(j), withDetails);
  // Reading back is strict: an object that has a title but no code gives no record, not one filled
  // with defaults.
  EXPECT_FALSE(recordFromJson<SourceErrorInfo>(parseJsonText(R"({"title":"x"})")).has_value());
}

}  // namespace
}  // namespace kavrin
