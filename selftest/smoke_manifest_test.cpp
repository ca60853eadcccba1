/*
 * Writes manifest texts to files in a scoped test directory and loads them with
 * loadSmokeManifestWithHash, so the file checks, hashing, decoding and validation run together as
 * one call. One test is a table of texts with the message each must give, one reads back
 * normalised values and defaults, and one covers paths, sizes and file types. The small builders
 * at the top supply a valid manifest into which a case puts a single deviation. Loads under the
 * default name overwrite the same m.json, and the symbolic link check later relies on that file
 * still being there.
 */
#include "selftest/smoke_manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "selftest/smoke_runner.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Holds the two required top-level fields without braces, so that manifestWith can append more
// fields behind them.
const std::string kHead = R"("schemaVersion":1,"expectedKavrinVersion":"V1.9.24")";
// A complete enabled test that passes validation. The duplicate case depends on its id: " YT-1 "
// is trimmed and lower-cased to the same "yt-1".
const std::string kTest =
    R"({"id":"yt-1","source":"youtube","kind":"single","mode":"video","url":"https://www.youtube.com/watch?v=x"})";

// `extra` must bring its own leading comma, as it is pasted directly behind kHead; `tests` is the
// bare list of objects without brackets.
std::string manifestWith(const std::string& tests, const std::string& extra = "") {
  return "{" + kHead + extra + R"(,"tests":[)" + tests + "]}";
}

// `fields` also starts with a comma and may repeat a key already written here. The table relies on
// the later value winning: with "source":"arte" appended, the object holds two sources and the
// message must name "arte". The fixed id is why these messages begin with "Test t1: ".
std::string testWith(const std::string& fields) {
  return R"({"id":"t1","source":"youtube","kind":"single","mode":"video","url":"https://youtu.be/x")" + fields + "}";
}

// Keeps the whole load result, so a case can check manifest and hash besides the message. An empty
// message stands for a load without an error.
struct Loaded {
  SmokeManifestLoad load;
  std::string message() const { return load.error ? load.error->message() : ""; }
};

// `name` is there for the extension rule. With the default name each call replaces the previous
// m.json, so a case must read its result from the returned value and not from the file.
Loaded loadText(const testing::ScopedTestEnv& env, const std::string& text, const std::string& name = "m.json") {
  const fs::path path = env.root() / "manifests" / name;
  testing::writeFile(path, text);
  return {loadSmokeManifestWithHash(path.string())};
}

// Every rule of the format: what is refused, with which message, and what
// is accepted.
TEST(SmokeManifest, ValidationTable) {
  testing::ScopedTestEnv env;
  struct Case {
    std::string label;
    std::string text;
    std::string error;  // empty: accepted
  };
  // Two different map keys that both normalise to "ytdlp", so the clash appears only once the
  // names are compared in normalised form.
  const std::string aliasVersions = R"(,"expectedComponentVersions":{"yt-dlp":"1","YT_DLP":"2"})";
  // Despite the name, the loop builds 17 tests, s0 to s16, one more than kSmokeMaxTests. All are
  // skipped, which shows that skipped tests count towards the limit and that the count is checked
  // before the rule that some test must be enabled.
  std::string sixteen;
  for (int i = 0; i < 17; ++i) {
    sixteen += (i ? "," : "") + std::string(R"({"id":"s)") + std::to_string(i) + R"(","skip":true})";
  }
  // Nine enabled collections at the default of two downloads each plan 9 * 2 = 18, above the limit
  // of 16 per run. With maxDownloadsPerCollection set to 1 the same tests plan 9 and pass.
  std::string nineCollections;
  for (int i = 0; i < 9; ++i) {
    nineCollections += (i ? "," : "") + std::string(R"({"id":"c)") + std::to_string(i) +
                       R"(","source":"ard","kind":"collection","mode":"audio","url":"https://www.ardmediathek.de/x"})";
  }
  // Cuts at the comma before the last object, which leaves eight collections and 8 * 2 = 16
  // planned downloads, exactly the limit. The search is unambiguous because ",{" occurs only
  // between tests; inside an object a comma is followed by a quote.
  std::string eightCollections = nineCollections.substr(0, nineCollections.rfind(",{"));
  // Limits are tested on both sides where it matters: a suite name of 64 bytes passes and 65
  // fails, a timeout of 3600 passes and 3601 fails. The text "null" decodes without touching the
  // manifest, so schemaVersion stays 0 and the message equals that of a missing version; it also
  // shows that the schema is checked before expectedKavrinVersion. A maximum of 0 means no upper
  // bound, which is why minHeight 720 with maxHeight 0 is accepted while 360 is refused.
  const Case cases[] = {
      // top level
      {"minimal", manifestWith(kTest), ""},
      {"local only", R"({"schemaVersion":1,"expectedKavrinVersion":"V1.9.24","localOnly":true})", ""},
      {"local only with a live test", manifestWith(kTest, R"(,"localOnly":true)"),
       "localOnly darf keine aktivierten Live-Tests enthalten"},
      {"local only, only skipped", manifestWith(R"({"id":"a","skip":true})", R"(,"localOnly":true)"), ""},
      {"nothing enabled", manifestWith(""), "Smoke-Test-Manifest enthält keinen aktivierten Test"},
      {"schema 2", R"({"schemaVersion":2,"expectedKavrinVersion":"V1.9.24"})",
       "nicht unterstützte Manifestversion 2 (erwartet: 1)"},
      {"schema missing", R"({"expectedKavrinVersion":"V1.9.24"})",
       "nicht unterstützte Manifestversion 0 (erwartet: 1)"},
      {"version missing", R"({"schemaVersion":1})",
       "expectedKavrinVersion ist für einen Release-Smoke-Test erforderlich"},
      {"version blank", R"({"schemaVersion":1,"expectedKavrinVersion":" \t "})",
       "expectedKavrinVersion ist für einen Release-Smoke-Test erforderlich"},
      {"version 33 bytes", R"({"schemaVersion":1,"expectedKavrinVersion":"V1.9.2400000000000000000000000000"})",
       "expectedKavrinVersion ist zu lang"},
      {"version form", R"({"schemaVersion":1,"expectedKavrinVersion":"1.9.24"})",
       "expectedKavrinVersion muss die Form Vx.y.z oder Vx.y.z-Tn haben"},
      {"version T0", R"({"schemaVersion":1,"expectedKavrinVersion":"V1.9.24-T0"})",
       "expectedKavrinVersion muss die Form Vx.y.z oder Vx.y.z-Tn haben"},
      {"version T9999", R"({"schemaVersion":1,"expectedKavrinVersion":" V1.9.24-T9999 ","localOnly":true})", ""},
      {"suite 65 bytes", manifestWith(kTest, R"(,"suite":")" + std::string(65, 's') + "\""), "Suite-Name ist zu lang"},
      {"suite 64 bytes", manifestWith(kTest, R"(,"suite":")" + std::string(64, 's') + "\""), ""},
      {"3 per collection", manifestWith(kTest, R"(,"maxDownloadsPerCollection":3)"),
       "maxDownloadsPerCollection muss zwischen 1 und 2 liegen"},
      {"-1 per collection", manifestWith(kTest, R"(,"maxDownloadsPerCollection":-1)"),
       "maxDownloadsPerCollection muss zwischen 1 und 2 liegen"},
      {"17 tests", manifestWith(sixteen), "Smoke-Test-Manifest darf höchstens 16 Tests enthalten"},
      {"18 planned downloads", manifestWith(nineCollections),
       "Smoke-Test-Manifest plant höchstens 18 Downloads; erlaubt sind maximal 16 pro Lauf"},
      {"16 planned downloads", manifestWith(eightCollections), ""},
      {"one per collection", manifestWith(nineCollections, R"(,"maxDownloadsPerCollection":1)"), ""},
      // unknown keys at every level, and key case
      {"unknown top key", manifestWith(kTest, R"(,"extra":1)"), "Smoke-Test-Manifest ist ungültig: "},
      {"unknown test key", manifestWith(testWith(R"(,"speed":1)")), "Smoke-Test-Manifest ist ungültig: "},
      {"unknown expectation key", manifestWith(testWith(R"(,"expected":{"minWidth":1})")),
       "Smoke-Test-Manifest ist ungültig: "},
      {"unknown key in a skipped test", manifestWith(kTest + R"(,{"id":"b","skip":true,"x":1})"),
       "Smoke-Test-Manifest ist ungültig: "},
      {"keys in other case", R"({"SCHEMAVERSION":1,"expectedkavrinversion":"V1.9.24","LocalOnly":true})", ""},
      {"test keys in other case",
       manifestWith(R"({"ID":"a","Source":"zdf","KIND":"single","mode":"audio",)"
                    R"("URL":"https://zdf.de/x","Expected":{"MINHEIGHT":1}})"),
       ""},
      {"wrong type", R"({"schemaVersion":"1","expectedKavrinVersion":"V1.9.24"})",
       "Smoke-Test-Manifest ist ungültig: "},
      {"fraction", R"({"schemaVersion":1.5,"expectedKavrinVersion":"V1.9.24"})", "Smoke-Test-Manifest ist ungültig: "},
      {"not an object", "[1]", "Smoke-Test-Manifest ist ungültig: "},
      {"byte order mark", "\xEF\xBB\xBF" + manifestWith(kTest), "Smoke-Test-Manifest ist ungültig: "},
      {"null", "null", "nicht unterstützte Manifestversion 0 (erwartet: 1)"},
      {"broken JSON", R"({"schemaVersion":1,)", "Smoke-Test-Manifest ist ungültig: "},
      {"two objects", manifestWith(kTest) + "\n{}", "Smoke-Test-Manifest enthält zusätzliche JSON-Daten"},
      {"object and junk", manifestWith(kTest) + " x", "Smoke-Test-Manifest enthält ungültige Folgedaten: "},
      {"trailing blank lines", manifestWith(kTest) + "\n\n  \n", ""},
      // component versions
      {"alias versions", manifestWith(kTest, aliasVersions),
       "Komponente ist in expectedComponentVersions mehrfach oder als Alias vorhanden: "},
      {"unknown component", manifestWith(kTest, R"(,"expectedComponentVersions":{"python":"3"})"),
       "unbekannte Komponente in expectedComponentVersions: python"},
      {"blank component version", manifestWith(kTest, R"(,"expectedComponentVersions":{"FFmpeg":"  "})"),
       "erwartete Version für FFmpeg darf nicht leer sein"},
      {"component versions", manifestWith(kTest, R"(,"expectedComponentVersions":{"yt_dlp":"1","deno":"2"})"), ""},
      // ids
      {"id of 65", manifestWith(kTest + R"(,{"id":")" + std::string(65, 'a') + R"(","skip":true})"),
       "Test 2 hat eine ungültige ID"},
      {"id of 64", manifestWith(kTest + R"(,{"id":")" + std::string(64, 'a') + R"(","skip":true})"), ""},
      {"id starting with -", manifestWith(R"({"id":"-a","skip":true},)" + kTest), "Test 1 hat eine ungültige ID"},
      {"id with a dot", manifestWith(R"({"id":"a.b","skip":true},)" + kTest), "Test 1 hat eine ungültige ID"},
      {"duplicate id after lower-casing", manifestWith(kTest + R"(,{"id":" YT-1 ","skip":true})"),
       "Test-ID ist doppelt vorhanden: yt-1"},
      {"skipped test is not validated",
       manifestWith(kTest + R"(,{"id":"b","skip":true,"source":"vimeo","url":"http://x"})"), ""},
      // test fields
      {"source", manifestWith(testWith(R"(,"source":"arte")")), "Test t1: nicht unterstützte Quelle \"arte\""},
      {"kind", manifestWith(testWith(R"(,"kind":"channel")")), "Test t1: kind muss single oder collection sein"},
      {"mode", manifestWith(testWith(R"(,"mode":"both")")), "Test t1: mode muss video oder audio sein"},
      {"video format blank", manifestWith(testWith(R"(,"videoFormat":" ")")),
       "Test t1: videoFormat muss mp4, mkv oder avi sein"},
      {"video format MKV", manifestWith(testWith(R"(,"videoFormat":" MKV ")")), ""},
      {"audio format", manifestWith(testWith(R"(,"audioFormat":"flac")")),
       "Test t1: audioFormat muss mp3, m4a, opus oder wav sein"},
      {"video quality", manifestWith(testWith(R"(,"videoQuality":"240p")")),
       "Test t1: videoQuality muss best, 2160p, 1440p, 1080p, 720p, 480p oder 360p sein"},
      {"audio quality", manifestWith(testWith(R"(,"audioQuality":"256k")")),
       "Test t1: audioQuality muss best, 320K, 192K oder 128K sein"},
      {"timeout 29", manifestWith(testWith(R"(,"timeoutSeconds":29)")),
       "Test t1: timeoutSeconds muss zwischen 30 und 3600 liegen"},
      {"timeout 3601", manifestWith(testWith(R"(,"timeoutSeconds":3601)")),
       "Test t1: timeoutSeconds muss zwischen 30 und 3600 liegen"},
      {"timeout 3600", manifestWith(testWith(R"(,"timeoutSeconds":3600)")), ""},
      {"negative expectation", manifestWith(testWith(R"(,"expected":{"minSizeBytes":-1})")),
       "Test t1: Erwartungswerte dürfen nicht negativ sein"},
      {"max below min entries",
       manifestWith(testWith(R"(,"expected":{"minCollectionEntries":3,"maxCollectionEntries":2})")),
       "Test t1: maxCollectionEntries ist kleiner als minCollectionEntries"},
      {"max below min duration",
       manifestWith(testWith(R"(,"expected":{"minDurationSeconds":3,"maxDurationSeconds":2})")),
       "Test t1: maxDurationSeconds ist kleiner als minDurationSeconds"},
      {"max below min height", manifestWith(testWith(R"(,"expected":{"minHeight":720,"maxHeight":360})")),
       "Test t1: maxHeight ist kleiner als minHeight"},
      {"max 0 means none", manifestWith(testWith(R"(,"expected":{"minHeight":720,"maxHeight":0})")), ""},
      {"analysis error", manifestWith(testWith(R"(,"expected":{"analysisErrorCode":"CONTENT_REMOVED"})")), ""},
      {"analysis error in other case", manifestWith(testWith(R"(,"expected":{"analysisErrorCode":"content_removed"})")),
       "Test t1: nicht unterstützter erwarteter Analysefehler \"content_removed\""},
      {"analysis error with media expectations",
       manifestWith(testWith(R"(,"expected":{"analysisErrorCode":"CONTENT_REMOVED","minSizeBytes":1})")),
       "Test t1: ein erwarteter Analysefehler darf keine Medienerwartungen enthalten"},
      // URL rule
      {"url missing", manifestWith(testWith(R"(,"url":"  ")")), "Test t1: URL fehlt"},
      {"url control character", manifestWith(testWith(R"(,"url":"https://youtu.be/a\u0001b")")),
       "Test t1: URL enthält Steuerzeichen"},
      {"url DEL", manifestWith(testWith(R"(,"url":"https://youtu.be/a\u007fb")")),
       "Test t1: URL enthält Steuerzeichen"},
      {"url without scheme", manifestWith(testWith(R"(,"url":"youtu.be/x")")), "Test t1: URL ist ungültig"},
      {"url http", manifestWith(testWith(R"(,"url":"http://youtu.be/x")")),
       "Test t1: Smoke-Test-URLs müssen HTTPS verwenden"},
      {"url HTTPS upper case", manifestWith(testWith(R"(,"url":"HTTPS://YOUTU.BE./x")")), ""},
      {"url user info", manifestWith(testWith(R"(,"url":"https://a:b@youtu.be/x")")),
       "Test t1: Smoke-Test-URL darf keine Zugangsdaten enthalten"},
      {"url port 443", manifestWith(testWith(R"(,"url":"https://youtu.be:443/x")")),
       "Test t1: Smoke-Test-URL darf keinen eigenen Port verwenden"},
      {"url fragment", manifestWith(testWith(R"(,"url":"https://youtu.be/x#t=1")")),
       "Test t1: Smoke-Test-URL darf kein Fragment enthalten"},
      {"url foreign host", manifestWith(testWith(R"(,"url":"https://www.zdf.de/x")")),
       "Test t1: Host \"www.zdf.de\" gehört nicht zur Quelle youtube"},
      {"url look-alike host", manifestWith(testWith(R"(,"url":"https://youtube.com.evil.example/x")")),
       "Test t1: Host \"youtube.com.evil.example\" gehört nicht zur Quelle youtube"},
  };
  for (const auto& c : cases) {
    Loaded loaded = loadText(env, c.text);
    // An accepted case needs both an empty message and a manifest; the message alone would miss a
    // load that returned neither error nor manifest.
    if (c.error.empty()) {
      EXPECT_EQ(loaded.message(), "") << c.label;
      EXPECT_TRUE(loaded.load.manifest.has_value()) << c.label;
    } else if (c.error.ends_with(": ")) {
      // An expected text ending in ": " is only the fixed start of a message, so the table does
      // not depend on the wording of the cause behind it.
      EXPECT_TRUE(loaded.message().starts_with(c.error)) << c.label << ": " << loaded.message();
      // The prefix check alone would also pass for a message that stops after the colon.
      EXPECT_GT(loaded.message().size(), c.error.size()) << c.label << ": the cause is missing";
    } else {
      EXPECT_EQ(loaded.message(), c.error) << c.label;
    }
    // A refused load must not hand out its manifest, which may be only partly normalised because
    // validation stops at the first failure.
    EXPECT_FALSE(loaded.load.manifest.has_value() && !c.error.empty()) << c.label;
    // SHA-256 gives 32 bytes, hence 64 hex digits. This holds for the whole table because each
    // text is non-empty and within the size limit, so its bytes are read before anything is
    // refused.
    EXPECT_EQ(loaded.load.sha256.size(), 64u) << c.label;  // named even when invalid
  }
}

TEST(SmokeManifest, NormalisesValuesAndFillsDefaults) {
  testing::ScopedTestEnv env;
  // The first two tests are enabled and get normalised; the last two are skipped and keep their
  // words. The file name given at the end also checks that the extension is accepted in upper
  // case.
  Loaded loaded = loadText(env,
                           R"({"schemaVersion":1,"expectedKavrinVersion":" V1.9.24 ","suite":"  ",)"
                           R"("tests":[{"id":" Mixed_ID ","source":" ORF ","kind":" Collection ","mode":"AUDIO",)"
                           R"("url":" https://ON.ORF.AT./video/1 ","audioQuality":"320k","videoQuality":"1080P",)"
                           R"("mp4OlderMacCompatibility":false,"skipReason":" egal "},)"
                           R"({"id":"b","source":"ard","kind":"single","mode":"video","url":"https://ard.de/x",)"
                           R"("audioQuality":" BeSt ","videoQuality":" "},)"
                           R"({"id":"c","skip":true,"kind":"Collection","mode":" audio"},)"
                           R"({"id":"d","skip":true,"mode":"Tonspur"}]})",
                           "manifest.JSON");
  // Must be an ASSERT: the next line dereferences the optional.
  ASSERT_TRUE(loaded.load.manifest) << loaded.message();
  const SmokeManifest& m = *loaded.load.manifest;
  // The blank suite is trimmed to nothing and then replaced by the default name.
  EXPECT_EQ(m.suite, "quick");
  EXPECT_EQ(m.expectedKavrinVersion, "V1.9.24");
  // The field is absent from the text, so its 0 is taken as unset and becomes
  // kSmokeMaxDownloadsPerCollection; an explicit 3 or -1 is refused instead.
  EXPECT_EQ(m.maxDownloadsPerCollection, 2);
  ASSERT_EQ(m.tests.size(), 4u);
  const SmokeTestCase& a = m.tests[0];
  EXPECT_EQ(a.id, "mixed_id");
  EXPECT_EQ(a.source, "orf");
  EXPECT_EQ(a.kindWord, "collection");
  EXPECT_EQ(a.modeWord, "audio");
  EXPECT_EQ(a.kind, SmokeTestKind::collection);
  EXPECT_EQ(a.mode, DownloadMode::audio);
  // Only the outer spaces go. The host check ignores letter case and the trailing dot, but the
  // address itself is kept as written.
  EXPECT_EQ(a.url, "https://ON.ORF.AT./video/1");
  EXPECT_EQ(a.audioQuality, "320K");
  EXPECT_EQ(a.videoQuality, "1080p");
  // Both formats get their defaults whatever the mode is; this test is an audio one and still
  // receives a video format.
  EXPECT_EQ(a.videoFormat, "mp4");
  EXPECT_EQ(a.audioFormat, "mp3");
  EXPECT_EQ(a.timeoutSeconds, 1200);
  EXPECT_EQ(a.mp4OlderMacCompatibility, std::optional<bool>(false));
  // The reason is free text and is not trimmed, unlike the other words of an enabled test.
  EXPECT_EQ(a.skipReason, " egal ");
  // "best" is the exception to upper-casing: " BeSt " ends in lower case, while "320k" above
  // becomes "320K".
  EXPECT_EQ(m.tests[1].audioQuality, "best");
  // A blank quality falls back to the default. A blank videoFormat does not: the table above
  // expects it to be refused.
  EXPECT_EQ(m.tests[1].videoQuality, "360p");
  // An absent setting stays empty, so it can be told apart from the explicit false of the first
  // test.
  EXPECT_FALSE(m.tests[1].mp4OlderMacCompatibility.has_value());
  // A skipped test is not normalised: it keeps its words as written, and
  // only a word as it stands (in any case) names what labels it.
  const SmokeTestCase& skipped = m.tests[2];
  EXPECT_EQ(skipped.kindWord, "Collection");
  EXPECT_EQ(skipped.modeWord, " audio");
  // The capital letter does not stop the match, although the word itself stays as written.
  EXPECT_EQ(skipped.kind, SmokeTestKind::collection);
  EXPECT_FALSE(skipped.mode.has_value());
  // Without a recognised mode the label falls back to "Video", even though the written word
  // contains "audio".
  EXPECT_EQ(smokeTestProgressLabel(skipped), " · Sammlung · Video");
  // This test has no kind at all and a mode word that names neither value. In an enabled test
  // either would be an error; here both values just stay empty.
  EXPECT_FALSE(m.tests[3].kind.has_value());
  EXPECT_FALSE(m.tests[3].mode.has_value());
}

TEST(SmokeManifest, FileRules) {
  testing::ScopedTestEnv env;
  const std::string body = R"({"schemaVersion":1,"expectedKavrinVersion":"V1.9.24","localOnly":true})";
  // Exactly the limit is read; one byte more is refused by size.
  std::string atLimit = body + std::string(kSmokeManifestMaxBytes - body.size(), ' ');
  // The padding is white space behind the object, which the decoder allows, so size is the only
  // thing that differs from the shorter body.
  Loaded limit = loadText(env, atLimit);
  EXPECT_EQ(limit.message(), "");
  EXPECT_EQ(limit.load.sha256.size(), 64u);
  Loaded over = loadText(env, atLimit + " ");
  EXPECT_EQ(over.message(), "Smoke-Test-Manifest muss zwischen 1 und 262144 Bytes groß sein");
  EXPECT_EQ(over.load.sha256, "");  // refused before reading
  EXPECT_EQ(loadText(env, "").message(), "Smoke-Test-Manifest muss zwischen 1 und 262144 Bytes groß sein");

  // The hash is of the file's bytes.
  Loaded small = loadText(env, "{}");
  // "{}" decodes but fails validation for its missing schema version, and the hash is returned all
  // the same. It covers exactly these two bytes; even a trailing newline in the file would change
  // it.
  EXPECT_EQ(small.load.sha256, "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");

  EXPECT_EQ(loadText(env, body, "m.txt").message(), "Smoke-Test-Manifest muss eine JSON-Datei sein");
  // A file called just "json" has no extension, so comparing the last four letters of the name
  // would not be enough.
  EXPECT_EQ(loadText(env, body, "json").message(), "Smoke-Test-Manifest muss eine JSON-Datei sein");
  // Takes a bare path, because loadText always writes a regular file first and could not produce
  // the cases below.
  auto messageOf = [](const std::string& path) {
    auto load = loadSmokeManifestWithHash(path);
    return load.error ? load.error->message() : std::string();
  };
  EXPECT_EQ(messageOf("  "), "ungültiger Manifestpfad");
  // This path names a directory and no file, and is refused as a path before the extension is
  // considered.
  EXPECT_EQ(messageOf("./"), "ungültiger Manifestpfad");
  const fs::path dir = env.root() / "manifests";
  EXPECT_TRUE(
      messageOf((dir / "missing.json").string()).starts_with("Smoke-Test-Manifest konnte nicht gelesen werden: "));
  // The target is the regular m.json left by the loads above, so the refusal can only come from
  // the link itself. The link, the folder and the pipe all end in ".json" to get past the
  // extension rule.
  fs::create_symlink(dir / "m.json", dir / "link.json");
  EXPECT_EQ(messageOf((dir / "link.json").string()), "Smoke-Test-Manifest darf kein symbolischer Link sein");
  fs::create_directory(dir / "folder.json");
  EXPECT_EQ(messageOf((dir / "folder.json").string()), "Smoke-Test-Manifest ist keine reguläre Datei");
  // A pipe is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so a loader that did so
  // would hang this test instead of failing it.
  EXPECT_EQ(messageOf((dir / "pipe.json").string()), "Smoke-Test-Manifest ist keine reguläre Datei");
}

}  // namespace
}  // namespace kavrin
