/*
 * Turns the raw text of a failed yt-dlp run into a SourceErrorInfo with a code, German wording and
 * retry flags. ClassifySourceError cuts the decisive error out with sourceErrorFailureText,
 * normalises it, tries the phrase lists in a fixed order and then the named technical causes, and
 * lets recordFor fill the record from two constant tables. Other entry points build a record from
 * a known code or answer narrower questions about tool text. Phrases and patterns are mostly
 * matched against lower-case text, so new ones must be written in lower case. The only shared
 * state is the lazily built lists and patterns, which do not change afterwards.
 */
#include "media/source_errors.h"

#include <re2/re2.h>

#include <array>
#include <vector>

#include <fmt/format.h>

#include "base/ytdlp_modules.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// One row of the error tables. The two flags are independent: retryable can be true while
// autoRetryable is false, as for an error that may succeed later but must not be repeated without
// the user.
struct CodeTexts {
  SourceErrorCode code;
  std::string_view title;
  std::string_view message;
  bool retryable;
  bool autoRetryable;
};

// The row for kErrUnknownSource has to stay: recordFor falls back to it and uses the result
// without a null check. It is also the only row of this table with the automatic retry flag set.
constexpr std::array<CodeTexts, 10> kCodeTable = {{
    {kErrYouTubeBotCheck, "YouTube fordert eine Prüfung an",
     "YouTube hat diese Anfrage als automatisiert eingestuft. Warte etwas und versuche es später erneut. "
     "YouTube kann Anfragen für deine öffentliche IP-Adresse vorübergehend begrenzen. Bleibt die Meldung "
     "bestehen, kannst du deinen Router neu starten.",
     true, false},
    {kErrDRMProtected, "DRM-geschützter Inhalt",
     "Dieser Inhalt ist DRM-geschützt und kann nicht heruntergeladen werden.", false, false},
    {kErrGeoBlocked, "Inhalt regional nicht verfügbar",
     "Dieser Inhalt ist an deinem aktuellen Standort nicht verfügbar.", false, false},
    {kErrContentRemoved, "Inhalt entfernt", "Dieser Inhalt wurde entfernt und ist nicht mehr verfügbar.", false, false},
    {kErrAgeRestricted, "Jugendschutz-Sperre",
     "Dieser Inhalt ist aufgrund einer Altersbeschränkung gesperrt. Bitte prüfe die Freigabebedingungen direkt "
     "beim Anbieter.",
     true, false},
    {kErrContentPrivate, "Privater Inhalt", "Dieser Inhalt ist privat oder nur für berechtigte Nutzer verfügbar.",
     false, false},
    {kErrYouTubeChannelNoVideos, "Keine Kanalvideos verfügbar",
     "Im Videobereich dieses Kanals stehen derzeit keine veröffentlichten Videos zum Download bereit.", true, false},
    {kErrCollectionIncomplete, "Sammlung unvollständig",
     "Die Sammlung konnte nicht vollständig aufgelöst werden. Es wurden keine Folgen zur Warteschleife "
     "hinzugefügt. Bitte analysiere den Link erneut.",
     true, false},
    {kErrComponentUnavailable, "Komponente nicht verfügbar",
     "Eine für KAVRIN erforderliche Komponente ist nicht verfügbar. Bitte starte KAVRIN erneut.", true, false},
    {kErrUnknownSource, "Quelle konnte nicht verarbeitet werden",
     "Beim Verarbeiten dieser Quelle ist ein unbekannter Fehler aufgetreten. Bitte versuche es erneut.", true, true},
}};

// The codes a download decides from what it got of the source.
constexpr std::array<CodeTexts, 14> kDownloadCodeTable = {{
    {kErrStreamIncomplete, "Stream unvollständig",
     "Ein Teil des Streams war beim Anbieter nicht verfügbar. Der Download wurde abgebrochen; es wurde keine "
     "unvollständige Datei gespeichert.",
     false, false},
    {kErrSourceAudioOnly, "Nur Audio verfügbar",
     "Diese Quelle enthält nur Audio und kann nicht als Video geladen werden. Bitte wähle den Audio-Modus.", false,
     false},
    {kErrSourceWithoutAudio, "Keine Tonspur",
     "Diese Quelle enthält keine Tonspur und kann nicht als Audio geladen werden. Bitte wähle den Video-Modus.", false,
     false},
    {kErrQualityUnavailable, "Qualität nicht verfügbar",
     "Die gewählte Qualität ist bei dieser Quelle nicht verfügbar. Bitte wähle eine andere Qualität.", false, false},
    {kErrSourceNotFound, "Nicht gefunden",
     "Unter diesem Link wurde nichts gefunden: Der Anbieter hat die Seite oder Datei nicht (mehr). Bitte prüfe den "
     "Link.",
     false, false},
    {kErrCertificateUntrusted, "Zertifikat nicht vertrauenswürdig",
     "Die Seite weist sich mit einem Zertifikat aus, dem dieses System nicht vertraut. Zu deinem Schutz wurde "
     "nichts geladen. Bitte prüfe, ob der Link auf die richtige Seite führt.",
     false, false},
    {kErrNoMediaFound, "Kein Medium gefunden",
     "Unter diesem Link wurde kein Video und kein Audio gefunden, das sich laden lässt.", false, false},
    {kErrDownloadEmpty, "Leere Datei", "Die Quelle hat eine leere Datei geliefert. Es wurde nichts gespeichert.", false,
     false},
    {kErrHostNotFound, "Server nicht gefunden",
     "Der Servername im Link lässt sich nicht auflösen. Bitte prüfe den Link auf Tippfehler und ob dein Rechner mit "
     "dem Internet verbunden ist.",
     true, false},
    {kErrConnectionRefused, "Verbindung abgelehnt",
     "Der Server hat die Verbindung abgelehnt: Unter dieser Adresse nimmt kein Dienst Anfragen an. Bitte prüfe den "
     "Link (Adresse und Port) oder versuche es später erneut.",
     true, false},
    {kErrAccessForbidden, "Zugriff verweigert",
     "Der Server verweigert den Zugriff auf diesen Inhalt (HTTP 403). Oft ist der Link abgelaufen oder nur mit "
     "Anmeldung gültig. Bitte analysiere den Link erneut oder öffne ihn im Browser.",
     true, false},
    {kErrTLSNotSpoken, "Keine sichere Verbindung",
     "Der Server spricht unter dieser Adresse kein HTTPS. Bitte prüfe den Link: Vielleicht beginnt er mit „http://“ "
     "statt „https://“ oder nennt den falschen Port.",
     false, false},
    {kErrServerError, "Störung beim Anbieter",
     "Der Server des Anbieters hat einen Fehler gemeldet (HTTP 5xx). Das vergeht meist von selbst: Ein Download wird "
     "automatisch erneut versucht. Klappt es auch dann nicht, versuche es später noch einmal.",
     true, true},
    {kErrConnectionLost, "Verbindung unterbrochen",
     "Die Verbindung zum Server ist während der Übertragung abgebrochen. Das vergeht meist von selbst: Ein Download "
     "wird automatisch erneut versucht. Klappt es auch dann nicht, prüfe deine Internetverbindung.",
     true, true},
}};

// Wording that recordFor uses in place of the general removal text when the link belongs to ARD.
constexpr std::string_view kARDRemovedTitle = "ARD-Link nicht mehr verfügbar";
constexpr std::string_view kARDRemovedMessage =
    "Die ARD Mediathek stellt den Inhalt unter diesem Link nicht mehr bereit.";

// Searches both tables and returns a pointer to a constant row, so the caller owns nothing. A code
// without a row gives nullptr.
const CodeTexts* findCode(SourceErrorCode code) {
  for (const auto& row : kCodeTable) {
    if (row.code == code) return &row;
  }
  for (const auto& row : kDownloadCodeTable) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Builds the record of a code from the table; unknown codes become
// UNKNOWN_SOURCE_ERROR.
SourceErrorInfo recordFor(SourceErrorCode code, SourceProvider provider, std::string details) {
  const CodeTexts* row = findCode(code);
  if (row == nullptr) row = findCode(kErrUnknownSource);
  SourceErrorInfo info;
  // Taken from the row and not from the argument, so a code without a row is also reported as
  // unknown and matches the title and message beside it.
  info.Code = row->code;
  info.Title = std::string(row->title);
  info.Message = std::string(row->message);
  // This comparison has to come before provider is moved into the record below.
  if (row->code == kErrContentRemoved && provider == kProviderARD) {
    info.Title = std::string(kARDRemovedTitle);
    info.Message = std::string(kARDRemovedMessage);
  }
  info.Source = std::move(provider);
  info.TechnicalDetails = std::move(details);
  info.Retryable = row->retryable;
  info.AutoRetryable = row->autoRetryable;
  return info;
}

// Runs the phrases through the same normaliser as the searched text. Without this a phrase with
// different quotes, case or spacing could never be found by the plain substring search in
// containsAny.
std::vector<std::string> normalizedPhrases(std::initializer_list<std::string_view> phrases) {
  std::vector<std::string> out;
  out.reserve(phrases.size());
  for (auto p : phrases) out.push_back(normalizeSourceErrorSearchText(p));
  return out;
}

// Built once on the first call and shared from then on, like the other phrase lists below.
const std::vector<std::string>& drmPhrases() {
  static const auto list =
      normalizedPhrases({"this video is drm protected", "drm protected", "drm-protected", "widevine protected",
                         "widevine drm", "playready drm", "fairplay drm", "drm-geschützt", "drm-geschuetzt"});
  return list;
}

const std::vector<std::string>& regionPhrases() {
  static const auto list = normalizedPhrases({"not available in your country", "not available in your region",
                                              "not available from your location", "geo-restricted", "georestricted",
                                              "geo restriction", "blocked in your country", "blocked in your region",
                                              "in deinem land nicht verfügbar", "in ihrem land nicht verfügbar",
                                              "in deiner region nicht verfügbar", "in ihrer region nicht verfügbar"});
  return list;
}

const std::vector<std::string>& removalPhrases() {
  static const auto list = normalizedPhrases(
      {"video has been removed", "this video was removed", "this video has been removed", "content has been removed",
       "removed by the uploader", "deleted by the uploader", "video wurde entfernt", "inhalt wurde entfernt",
       "video wurde gelöscht", "video wurde geloescht"});
  return list;
}

const std::vector<std::string>& privatePhrases() {
  static const auto list =
      normalizedPhrases({"private video", "this video is private", "content is private", "members-only content",
                         "members only content", "login required", "requires login", "authentication required",
                         "sign in if you've been granted access", "sign in if you have been granted access",
                         "dieses video ist privat", "inhalt ist privat", "anmeldung erforderlich"});
  return list;
}

// These guard against agePhrases, which match parts of a sentence: "not age-restricted content"
// contains the phrase "age-restricted content", and only the negation keeps that line from
// counting as an age block.
const std::vector<std::string>& ageNegations() {
  static const auto list =
      normalizedPhrases({"not age-restricted", "not age restricted", "no age restriction", "nicht altersbeschränkt",
                         "keine altersbeschränkung", "keine jugendschutz"});
  return list;
}

// The phrases are fairly long on purpose of matching: the bare words "age restricted" are not
// enough, a line has to say that the video or content is restricted or that an age check is
// needed.
const std::vector<std::string>& agePhrases() {
  static const auto list = normalizedPhrases(
      {"only available for age verified users", "only available for age-verified users", "this video is age restricted",
       "this video is age-restricted", "this content is age restricted", "this content is age-restricted",
       "confirm your age", "age verification required", "age-restricted content", "jugendschutz-sperre",
       "jugendschutzsperre", "jugendschutz:", "aus jugendschutzgründen", "altersverifikation erforderlich"});
  return list;
}

// A channel without its videos tab ("does not have a videos tab", the tab
// name sometimes quoted): a listing of such a channel never has videos.
const std::vector<std::string>& noVideosTabPhrases() {
  static const auto list = normalizedPhrases({"does not have a videos tab", "does not have a 'videos' tab"});
  return list;
}

const std::vector<std::string>& botPhrases() {
  static const auto list =
      normalizedPhrases({"unusual traffic from your computer network", "automated queries from your computer network"});
  return list;
}

// Matches a terminal colour sequence such as the escape character followed by "[0;31m". Such a
// sequence in front of "ERROR:" would otherwise hide the start of the error line.
const RE2& colourSequencePattern() {
  static const RE2& re = *new RE2(R"(\x1b\[[0-9;]*m)");
  return re;
}

// Anchored at both ends, so the whole primary text must be this one line, with or without the
// "caused by" part. Any other ARD 404 misses it and is left to the general not-found pattern. The
// text is matched in lower case.
const RE2& ardRemovedPattern() {
  static const RE2& re = *new RE2(
      R"(^error: \[ardmediathekcollection\] [a-z0-9_=-]+: unable to download json metadata: http error 404: not found(?: \(caused by <httperror 404: not found>\))?$)");
  return re;
}

// Accepts "you are" and "you're", also with the apostrophe missing or damaged: as a question mark,
// as the replacement character U+FFFD, or as the three characters a UTF-8 apostrophe turns into
// when read in a Western single-byte encoding.
const RE2& botPattern() {
  static const RE2& re = *new RE2(R"(\bconfirm (?:you are|you(?:['?\x{FFFD}]|â€™)?re) not a bot\b)");
  return re;
}

// Expects both sides to be normalised already. It is a plain substring search without word
// boundaries, so a short phrase would also match inside longer words.
bool containsAny(std::string_view normalizedText, const std::vector<std::string>& phrases) {
  for (const auto& phrase : phrases) {
    if (normalizedText.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

// Does not look at the provider itself; the caller asks only for YouTube links.
bool hasYouTubeBotHint(std::string_view text) {
  const std::string normalized = normalizeSourceErrorSearchText(text);
  return RE2::PartialMatch(normalized, botPattern()) || containsAny(normalized, botPhrases());
}

// Works line by line on text that has not been normalised, because normalising would fold the line
// breaks away. A negation then cancels only its own line, and a real age block on another line
// still counts. The loop condition also covers an empty text, which is one empty line and matches
// nothing.
bool hasAgeRestrictionFailure(std::string_view primary) {
  std::size_t start = 0;
  while (start <= primary.size()) {
    auto end = primary.find('\n', start);
    if (end == std::string_view::npos) end = primary.size();
    const std::string line = normalizeSourceErrorSearchText(primary.substr(start, end - start));
    if (!containsAny(line, ageNegations()) && containsAny(line, agePhrases())) return true;
    start = end + 1;
  }
  return false;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

bool isTrimByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// In UTF-8 the second and later bytes of a character have the form 10xxxxxx, which the mask tests.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the head so that it does not end inside a multi-byte character.
// Only an incomplete sequence at the very end is cut off, so a stray invalid
// byte further in moves nothing.
std::size_t headOnBoundary(std::string_view text, std::size_t limit) {
  std::size_t end = limit;
  // Steps back over at most three continuation bytes, the most a UTF-8 character can have, to
  // reach the byte that starts the last character. The limit must not exceed the length of the
  // text, since the bytes before it are read.
  std::size_t back = 0;
  while (back < 3 && end > back && isContinuationByte(text[end - 1 - back])) ++back;
  // Nothing but continuation bytes before the limit: there is no lead byte to judge, so the cut
  // stays where it is.
  if (end <= back) return end;
  const auto lead = static_cast<unsigned char>(text[end - 1 - back]);
  std::size_t need = 1;
  if ((lead & 0xE0) == 0xC0)
    need = 2;
  else if ((lead & 0xF0) == 0xE0)
    need = 3;
  else if ((lead & 0xF8) == 0xF0)
    need = 4;
  // Example: the euro sign is E2 82 AC, and a cut after 82 gives back = 1 and need = 3. As 2 is
  // less than 3, the end moves back by two bytes, to just before E2.
  if (need > 1 && back + 1 < need) return end - 1 - back;  // incomplete: drop it
  return end;
}

}  // namespace

// Brings text into the form all phrase searches compare: lower case, straight apostrophes and
// single spaces. "You’re" and "you`re" both become "you're". Line breaks are folded as white space
// too, so split into lines before calling this if lines matter.
std::string normalizeSourceErrorSearchText(std::string_view text) {
  std::string lower = toLowerText(text);
  std::string replaced;
  replaced.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    std::string_view rest = std::string_view(lower).substr(i);
    if (rest.starts_with("\u2019") || rest.starts_with("\u2018")) {
      replaced.push_back('\'');
      // These quotes take three bytes in UTF-8: two are skipped here and the loop's own step takes
      // the third. The no-break space below has two bytes, hence its single skip.
      i += 2;
    } else if (rest.starts_with("\u00a0")) {
      replaced.push_back(' ');
      i += 1;
    } else if (lower[i] == '`') {
      replaced.push_back('\'');
    } else {
      replaced.push_back(lower[i]);
    }
  }
  // Has to come last, so that the plain spaces just put in for no-break spaces are collapsed as
  // well.
  return collapseWhiteSpace(replaced);
}

// Splits tool output into the last line that starts with "error:" and the plain lines that follow
// it. Without such a line the primary part is all plain lines joined, and the continuation is
// empty. Both parts come back in lower case, with trimmed lines but inner spacing kept.
SourceErrorFailureText sourceErrorFailureText(std::string_view text) {
  std::string cleaned(text);
  RE2::GlobalReplace(&cleaned, colourSequencePattern(), "");
  // yt-dlp ends its progress line with a carriage return right after
  // "ERROR: " when a transfer fails ("ERROR: \r[download] Got error: …"):
  // the failure is the rest of that line, not a line of its own.
  static const RE2& errorThenReturn = *new RE2(R"((?i)(error:[ \t]*)\r+)");
  // Must run before the remaining carriage returns become line breaks, or the error line would be
  // left with no text after "error:".
  RE2::GlobalReplace(&cleaned, errorThenReturn, "\\1");
  // The carriage returns that are left separate progress updates, so each update becomes a line of
  // its own. A Windows line end turns into an additional empty line, which is skipped below
  // without ending a continuation.
  for (char& c : cleaned) {
    if (c == '\r') c = '\n';
  }
  std::optional<std::string> primary;
  std::vector<std::string> collected;
  bool collecting = false;
  std::string_view all(cleaned);
  std::size_t start = 0;
  while (start <= all.size()) {
    auto end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string line = toLowerText(trimView(all.substr(start, end - start)));
    start = end + 1;
    if (line.starts_with("error:")) {
      // A later error replaces an earlier one along with its continuation, and also drops the
      // plain lines gathered before it. With two error lines in the output, the second one
      // decides.
      primary = std::move(line);
      collected.clear();
      collecting = true;
      continue;
    }
    if (line.empty()) continue;
    if (line.starts_with('[') || line.starts_with('{') || line.starts_with('"') || line.starts_with("warning:") ||
        line.starts_with("debug:") || line.starts_with("info:")) {
      // A log line, a JSON line or a warning ends the continuation: plain lines after it no longer
      // belong to the error and are dropped. Before the first error it is merely skipped.
      collecting = false;
      continue;
    }
    if (collecting) {
      if (line.starts_with("traceback (") || line.starts_with("exit status ")) {
        collecting = false;
        continue;
      }
      collected.push_back(std::move(line));
    } else if (!primary) {
      // Reached only while no error line has been seen; these lines serve as the primary part if
      // none ever comes.
      collected.push_back(std::move(line));
    }
  }
  if (primary) return {std::move(*primary), joinLines(collected)};
  return {joinLines(collected), std::string()};
}

// Keeps a short text whole apart from trimming. A longer one is reduced to its beginning and its
// end with a marker between them, and neither piece is cut inside a UTF-8 character.
std::string limitSourceErrorTechnicalDetails(std::string_view text) {
  std::string_view trimmed = trimView(text);
  if (trimmed.size() <= kTechnicalDetailsLimit) return std::string(trimmed);
  std::string_view head = trimmed.substr(0, headOnBoundary(trimmed, kTechnicalDetailsPiece));
  while (!head.empty() && isTrimByte(head.back())) head.remove_suffix(1);
  // The subtraction cannot wrap around as long as one piece is no larger than the limit, because
  // the text is longer than the limit here. Keep that relation if the constants are changed.
  std::size_t tailStart = trimmed.size() - kTechnicalDetailsPiece;
  // The tail moves forward, not back, so it never grows beyond its piece size. Three steps are
  // enough for valid UTF-8, and the bound keeps damaged text from eating further into the tail.
  for (int moved = 0; moved < 3 && tailStart < trimmed.size() && isContinuationByte(trimmed[tailStart]); ++moved) {
    ++tailStart;
  }
  std::string_view tail = trimmed.substr(tailStart);
  while (!tail.empty() && isTrimByte(tail.front())) tail.remove_prefix(1);
  std::string out;
  out.reserve(head.size() + kTechnicalDetailsCutMarker.size() + tail.size());
  out.append(head);
  out.append(kTechnicalDetailsCutMarker);
  out.append(tail);
  return out;
}

namespace {

// With -J a failed run prints the JSON value null for the item it could not
// read: a line that says nothing about the failure.
std::string withoutNullLines(std::string_view text) {
  // Quick way out for the usual text; the slower pass below runs only if the word occurs at all.
  if (text.find("null") == std::string_view::npos) return std::string(text);
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Only a line that is nothing but null is removed; a message that mentions null stays. Empty
    // lines at the very start get lost as well, since no break is written while the result is
    // empty, but the caller trims the text anyway.
    if (trimView(line) != "null") {
      if (!out.empty()) out.push_back('\n');
      out.append(line);
    }
    start = end + 1;
  }
  return out;
}

// The word boundary after the number keeps a longer digit run such as 4040 from matching.
const RE2& notFoundPattern() {
  static const RE2& re = *new RE2(R"(\bhttp error (?:404|410)\b)");
  return re;
}

const RE2& certificatePattern() {
  static const RE2& re = *new RE2(R"(certificate verify failed|certificate_verify_failed)");
  return re;
}

const RE2& noMediaPattern() {
  // A link no extractor takes, or a manifest that lists no rendition.
  static const RE2& re = *new RE2(R"(\bunsupported url\b|\bno video formats found\b)");
  return re;
}

const RE2& emptyDownloadPattern() {
  // A file of 0 bytes ("did not get any data blocks"), or a stream of which
  // every part was missing ("the downloaded file is empty").
  static const RE2& re = *new RE2(R"(\bthe downloaded file is empty\b|\bdid not get any data blocks\b)");
  return re;
}

const RE2& forbiddenPattern() {
  static const RE2& re = *new RE2(R"(\bhttp error 403\b)");
  return re;
}

// Covers the whole range from 500 to 599, which the message of kErrServerError speaks of as 5xx.
const RE2& serverErrorPattern() {
  static const RE2& re = *new RE2(R"(\bhttp error 5\d\d\b)");
  return re;
}

const RE2& hostNotFoundPattern() {
  // The resolver's words on glibc, macOS and Windows, as Python passes them on.
  static const RE2& re =
      *new RE2(R"(name or service not known|temporary failure in name resolution|no address associated with hostname)"
               R"(|nodename nor servname provided|failed to resolve ['"]|getaddrinfo failed|\[errno -[235]\])");
  return re;
}

// Either the words or one of the bracketed system error numbers is enough, so a line that carries
// only one of them is still recognised.
const RE2& connectionRefusedPattern() {
  static const RE2& re = *new RE2(R"(connection refused|\[errno 111\]|\[winerror 10061\])");
  return re;
}

const RE2& connectionLostPattern() {
  // A body that ended before its length ("downloaded 20012 bytes, expected
  // 500000 bytes"), a reset or closed connection, a read that timed out.
  static const RE2& re =
      *new RE2(R"(\bdownloaded \d+ bytes, expected \d+ bytes\b|connection reset|\[errno 104\]|incompleteread)"
               R"(|remote end closed connection|connection aborted|connection broken|\btimed out\b)"
               R"(|unexpected_eof_while_reading|eof occurred in violation of protocol)");
  return re;
}

// The group captures the module name, dots included, for the message and the package lookup in
// ClassifySourceError. It arrives in lower case because the searched text has been normalised.
const RE2& missingModulePattern() {
  // A step of yt-dlp's that needs an optional Python module it cannot
  // import ("module mutagen was not found. Please install using …").
  static const RE2& re = *new RE2(R"(\bmodule ([a-z0-9_.]+) was not found\b)");
  return re;
}

// Leaves out certificate errors, which also start with "ssl:" but have their own pattern and code,
// tested earlier.
const RE2& tlsProtocolPattern() {
  // A TLS protocol that the server does not speak (https to a plain port,
  // an outdated protocol).
  static const RE2& re = *new RE2(
      R"(\bssl: (?:wrong_version_number|unsupported_protocol|tlsv1_alert_protocol_version|record_layer_failure|)"
      R"(packet_length_too_long|http_request)\]|\bwrong version number\b)");
  return re;
}

// The cause the tool's decisive error line names, most telling first (a
// certificate or TLS failure names no HTTP status; an HTTP status beats the
// transport words the tool adds in its "caused by" part); nothing when it
// names none of them.
std::optional<SourceErrorCode> namedCauseCode(std::string_view failureText) {
  const auto failure = sourceErrorFailureText(failureText);
  // Only the primary part is examined, so a warning or a continuation line that mentions an HTTP
  // status does not decide the cause.
  const std::string primary = normalizeSourceErrorSearchText(failure.primary);
  if (RE2::PartialMatch(primary, certificatePattern())) return kErrCertificateUntrusted;
  if (RE2::PartialMatch(primary, tlsProtocolPattern())) return kErrTLSNotSpoken;
  if (RE2::PartialMatch(primary, notFoundPattern())) return kErrSourceNotFound;
  if (RE2::PartialMatch(primary, forbiddenPattern())) return kErrAccessForbidden;
  // Example: an error line with "http error 503" that goes on to say "connection reset" is a
  // server error, because this test comes before the one for lost connections.
  if (RE2::PartialMatch(primary, serverErrorPattern())) return kErrServerError;
  if (RE2::PartialMatch(primary, emptyDownloadPattern())) return kErrDownloadEmpty;
  if (RE2::PartialMatch(primary, noMediaPattern())) return kErrNoMediaFound;
  if (RE2::PartialMatch(primary, hostNotFoundPattern())) return kErrHostNotFound;
  if (RE2::PartialMatch(primary, connectionRefusedPattern())) return kErrConnectionRefused;
  if (RE2::PartialMatch(primary, connectionLostPattern())) return kErrConnectionLost;
  // Leaves the caller with the code it found by phrases, or with the unknown one.
  return std::nullopt;
}

}  // namespace

// Joins the tool's output and the separate error text into one detail text. The error text goes
// last, so if it has an error line of its own, that is the line sourceErrorFailureText picks. When
// both parts are equal after trimming, the text appears once.
std::string sourceErrorTechnicalDetails(std::string_view output, std::string_view errorText) {
  // Has to be a named variable: the views in parts point into it until the joining is done.
  const std::string keptOutput = withoutNullLines(output);
  std::string_view parts[2] = {trimView(keptOutput), trimView(errorText)};
  std::string joined;
  if (!parts[0].empty()) joined.append(parts[0]);
  if (!parts[1].empty() && parts[1] != parts[0]) {
    if (!joined.empty()) joined.push_back('\n');
    joined.append(parts[1]);
  }
  return limitSourceErrorTechnicalDetails(joined);
}

// Classifies the full text; only the copy kept as technical details is shortened. The order of the
// tests is the ranking of the causes, so moving one changes the code for texts that match several.
SourceErrorInfo ClassifySourceError(std::string_view link, std::string_view failureText) {
  SourceProvider provider = DetectSourceProvider(link);
  std::string details = limitSourceErrorTechnicalDetails(failureText);
  const auto failure = sourceErrorFailureText(failureText);
  const std::string primary = normalizeSourceErrorSearchText(failure.primary);
  // The program's own installation lacks a part: nothing the source or a
  // retry changes, and the message names what to install.
  if (std::string module; RE2::PartialMatch(primary, missingModulePattern(), &module)) {
    // The table row allows a manual retry and asks for a restart, which does not help with a
    // missing Python module, so both flags and the message are replaced below.
    SourceErrorInfo info = recordFor(kErrComponentUnavailable, std::move(provider), std::move(details));
    info.Message = fmt::format(
        "Dem von KAVRIN verwendeten yt-dlp fehlt das Python-Modul „{}“ (Paket {}). Installiere es und starte den "
        "Download danach erneut.",
        module, pythonModulePackage(module));
    info.Retryable = false;
    info.AutoRetryable = false;
    return info;
  }
  // Decided before provider is moved into the record at the end of the function.
  const bool youtube = provider == kProviderYouTube;

  SourceErrorCode code = kErrUnknownSource;
  // Looks through the whole text and not just the decisive error, so the hint also counts when it
  // stands in a warning or in an earlier error line.
  if (youtube && containsAny(normalizeSourceErrorSearchText(failureText), noVideosTabPhrases())) {
    code = kErrYouTubeChannelNoVideos;
  } else if (youtube && hasYouTubeBotHint(failure.primary)) {
    code = kErrYouTubeBotCheck;
  } else if (containsAny(primary, drmPhrases())) {
    code = kErrDRMProtected;
  } else if (containsAny(primary, regionPhrases())) {
    code = kErrGeoBlocked;
  } else if ((provider == kProviderARD && RE2::PartialMatch(failure.primary, ardRemovedPattern())) ||
             containsAny(primary, removalPhrases())) {
    // The ARD test runs on text that is only in lower case, as its anchored pattern expects.
    // Without this branch its 404 would be named by namedCauseCode and reported as not found,
    // without the ARD wording.
    code = kErrContentRemoved;
  } else if (hasAgeRestrictionFailure(failure.primary)) {
    // Gets the unnormalised primary part because the check needs its line breaks.
    code = kErrAgeRestricted;
  } else if (containsAny(primary, privatePhrases())) {
    code = kErrContentPrivate;
  } else if (youtube && !failure.continuation.empty() &&
             hasYouTubeBotHint(failure.primary + "\n" + failure.continuation)) {
    // Second chance for a hint that stands in the lines after the error or runs across the break,
    // hence the joined text. It comes last so that a clear cause in the error line itself wins.
    code = kErrYouTubeBotCheck;
  }
  // A cause the tool names is said as what it is, with its own retry
  // flags: only a server's failure and a dropped connection may pass by
  // themselves.
  const std::optional<SourceErrorCode> cause = namedCauseCode(failureText);
  // A phrase match is more specific and keeps its place: a "private video" error that also
  // contains HTTP error 403 stays kErrContentPrivate. The named cause only replaces the unknown
  // code.
  if (cause && code == kErrUnknownSource) code = *cause;
  SourceErrorInfo info = recordFor(code, std::move(provider), std::move(details));
  // Among the named causes, only these two may keep an automatic retry, whatever the row of the
  // chosen code says.
  if (cause && *cause != kErrServerError && *cause != kErrConnectionLost) info.AutoRetryable = false;
  return info;
}

// Classifies the joined and already shortened text, so for very long output the part cut from the
// middle has no say in the result.
SourceErrorInfo ClassifySourceError(std::string_view link, std::string_view toolOutput, std::string_view detailText) {
  return ClassifySourceError(link, sourceErrorTechnicalDetails(toolOutput, detailText));
}

SourceErrorInfo sourceErrorForCode(std::string_view link, SourceErrorCode code, std::string_view text) {
  SourceProvider provider = DetectSourceProvider(link);
  // The title and message of this code speak of YouTube, so for a link to another provider it
  // becomes the unknown error.
  if (code == kErrYouTubeBotCheck && provider != kProviderYouTube) code = kErrUnknownSource;
  return recordFor(code, std::move(provider), limitSourceErrorTechnicalDetails(text));
}

// Builds the message from the wish and the offer. "1440p" with "1080p" and "720p" on offer reads
// "Die gewählte Qualität 1440p ist bei dieser Quelle nicht verfügbar. Die Quelle bietet: 1080p,
// 720p." The offers are listed in the order given.
SourceErrorInfo qualityUnavailableSourceError(std::string_view link, std::string_view requested,
                                              const std::vector<std::string>& offered, std::string_view details) {
  SourceErrorInfo info =
      recordFor(kErrQualityUnavailable, DetectSourceProvider(link), limitSourceErrorTechnicalDetails(details));
  const std::string_view label = trimView(requested);
  // Without a label there is nothing to name, so the general sentence of the table stays, and the
  // offers are not listed either.
  if (label.empty()) return info;
  info.Message = "Die gewählte Qualität ";
  info.Message.append(label);
  info.Message.append(" ist bei dieser Quelle nicht verfügbar.");
  if (!offered.empty()) {
    info.Message.append(" Die Quelle bietet: ");
    for (std::size_t i = 0; i < offered.size(); ++i) {
      if (i > 0) info.Message.append(", ");
      info.Message.append(offered[i]);
    }
    info.Message.append(".");
  }
  return info;
}

// Puts the name of the tool into the message; a blank name keeps the table's wording. Unlike the
// missing Python module in ClassifySourceError, this keeps the row's flags, so a manual retry
// remains possible.
SourceErrorInfo componentUnavailableSourceError(std::string_view link, std::string_view toolName,
                                                std::string_view errorText) {
  SourceErrorInfo info =
      recordFor(kErrComponentUnavailable, DetectSourceProvider(link), limitSourceErrorTechnicalDetails(errorText));
  std::string_view name = trimView(toolName);
  if (!name.empty()) {
    info.Message = "Die für KAVRIN erforderliche Komponente ";
    info.Message.append(name);
    info.Message.append(" ist nicht verfügbar. Bitte starte KAVRIN erneut.");
  }
  return info;
}

}  // namespace kavrin

namespace kavrin {

namespace {

// yt-dlp words these failures after the extractor's own text, e.g.
// "unable to download webpage: http error 404: not found (caused by ...)"
// or "... [errno -2] name or service not known (caused by transporterror(...))".
const RE2& unreachablePattern() {
  // Wider than the patterns used for classifying: every HTTP status from 400 to 599 counts, along
  // with failed name lookups and refused connections. Timeouts and dropped connections do not. The
  // text must already be in lower case.
  static const RE2& re =
      *new RE2(R"(\bhttp error [45]\d\d\b)"
               R"(|name or service not known|temporary failure in name resolution|no address associated with hostname)"
               R"(|nodename nor servname provided|failed to resolve ['"]|getaddrinfo failed)"
               R"(|connection refused|\[errno 111\])");
  return re;
}

// "fragment 3 not found, unable to continue"
const RE2& unavailableFragmentPattern() {
  // Ignores case by itself because toolTextShows hands it the raw text.
  static const RE2& re = *new RE2(R"((?i)\bfragment \d+ not found, unable to continue\b)");
  return re;
}

// The phrase must be given in lower case, since only the text is converted; a capital letter in it
// would make the search fail every time.
bool lowerTextHas(std::string_view text, std::string_view lowerPhrase) {
  return toLowerText(text).find(lowerPhrase) != std::string::npos;
}

}  // namespace

// Answers one yes-or-no question about raw tool output. Most signs may stand anywhere in the text,
// warnings included, while sourceUnreachable accepts only the last error line.
bool toolTextShows(std::string_view text, ToolTextSign sign) {
  switch (sign) {
    case ToolTextSign::noAllowedFormat:
      return lowerTextHas(text, "requested format is not available");
    case ToolTextSign::fragmentUnavailable:
      return RE2::PartialMatch(text, unavailableFragmentPattern());
    case ToolTextSign::fileWithoutAudio:
      return lowerTextHas(text, "unable to obtain file audio codec");
    case ToolTextSign::noSourceThumbnail:
      // The one comparison here that depends on case: the phrase has to appear exactly as written.
      return text.find("There are no video thumbnails to download") != std::string_view::npos;
    case ToolTextSign::sourceUnreachable: {
      const SourceErrorFailureText failure = sourceErrorFailureText(text);
      // Without an "ERROR:" line the primary part is only the plain lines.
      return failure.primary.starts_with("error:") && RE2::PartialMatch(failure.primary, unreachablePattern());
    }
  }
  // Reached only for a value outside the listed signs. The switch has no default, which lets a
  // compiler warn when a new sign is not handled.
  return false;
}

// Exact prefixes only: a line with leading spaces, a colour sequence or lower-case letters does
// not count, unlike in sourceErrorFailureText.
bool isToolMessageLine(std::string_view line) { return line.starts_with("WARNING:") || line.starts_with("ERROR:"); }

// Sorts a failure into blocked or failed by substring. The fail markers are tested first, so
// "requested format is not available" gives failed even if the text also says "sign in". "HTTP
// Error 429: Too Many Requests" gives blocked, and "HTTP Error 404: Not Found" gives failed,
// because a text without a marker, the empty one included, ends there.
ProviderFailureRating rateProviderFailure(std::string_view text) {
  static constexpr std::array<std::string_view, 4> failMarkers = {"download-timeout", "analyse-timeout",
                                                                  "requested format is not available",
                                                                  "angefordertes format ist nicht verfügbar"};
  // Short markers such as "geo", "dns" and "region" also match inside longer words, and the whole
  // text is searched, not only its error line. Markers must be in lower case, umlauts included,
  // because the text is converted before the search.
  static constexpr std::array<std::string_view, 26> blockedMarkers = {"not a bot",
                                                                      "confirm you",
                                                                      "sign in",
                                                                      "cookies",
                                                                      "http error 403",
                                                                      "403 forbidden",
                                                                      "http error 429",
                                                                      "too many requests",
                                                                      "geo",
                                                                      "country",
                                                                      "region",
                                                                      "dieses video ist nicht verfügbar",
                                                                      "video unavailable",
                                                                      "private video",
                                                                      "removed",
                                                                      "temporarily unavailable",
                                                                      "vorübergehend",
                                                                      "connection timed out",
                                                                      "connection reset",
                                                                      "connection refused",
                                                                      "name resolution",
                                                                      "dns",
                                                                      "tls handshake",
                                                                      "drm",
                                                                      "live-stream",
                                                                      "live stream"};
  const std::string lower = toLowerText(trimSpace(text));
  for (auto marker : failMarkers) {
    if (lower.find(marker) != std::string::npos) return ProviderFailureRating::failed;
  }
  for (auto marker : blockedMarkers) {
    if (lower.find(marker) != std::string::npos) return ProviderFailureRating::blocked;
  }
  return ProviderFailureRating::failed;
}

}  // namespace kavrin
