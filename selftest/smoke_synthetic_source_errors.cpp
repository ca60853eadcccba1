// The offline test that opens every run: fixed yt-dlp failure texts and
// fixed links through the application's own source-error classification.

#include <fmt/format.h>

#include "media/source_provider.h"
#include "selftest/smoke_messages.h"
#include "selftest/smoke_runner.h"
#include "text/unicode_text.h"

namespace kavrin {

// Feeds fixed failure texts, each paired with a link, to a source-error classifier and turns the
// answers into pass or fail checks. The check functions take the classifier as a parameter and
// share only constants and small helpers, so each can run alone. runSyntheticSourceErrorTest calls
// them in turn, gathers their checks in one result, then derives the status from the whole list
// and the message from that status. The same bot text must be recognised for a YouTube link and
// must not be taken for a bot check on four broadcaster links.
const std::string_view kSmokeBotText =
    "ERROR: [youtube] smoke-test: Video unavailable\n"
    "Sign in to confirm you're not a bot. Use --cookies-from-browser for authentication.";
// A damaged Windows message: U+FFFD where the apostrophe was.
const std::string_view kSmokeDamagedBotText =
    "WARNING: [youtube] smoke-test: Unable to download webpage: HTTP Error 429: Too Many Requests\n"
    "ERROR: [youtube] smoke-test: Sign in to confirm you\xEF\xBF\xBDre not a bot.\n"
    "exit status 1";

namespace {

constexpr std::string_view kPlatformLink = "https://www.youtube.com/watch?v=kavrin-smoke-test";
constexpr std::string_view kARDLink = "https://www.ardmediathek.de/video/kavrin-smoke-test";
constexpr std::string_view kZDFLink = "https://www.zdf.de/video/kavrin-smoke-test";
constexpr std::string_view kORFLink = "https://on.orf.at/video/kavrin-smoke-test";
constexpr std::string_view kArteLink = "https://www.arte.tv/de/videos/kavrin-smoke-test";
constexpr std::string_view kNeutralLink = "https://example.com/video";

constexpr std::string_view kARDAgeText =
    "This video is only available for age verified users or after 22:00. Use --cookies for the authentication.";
constexpr std::string_view kAgeText = "ERROR: This video is only available for age verified users or after 22:00.";
// The age phrase sits on the WARNING line, while the ERROR line says only that the video is
// unavailable. The expected code is kErrUnknownSource, so a classifier that looks for age words
// without regard to the line fails here.
constexpr std::string_view kAgeWarning =
    "WARNING: This video is age-restricted. Some formats may be missing.\nERROR: Video unavailable";
// Compared with the classifier's Message as a whole, so one changed character in the application's
// wording fails the notice check until this text is changed too.
constexpr std::string_view kAgeMessage =
    "Dieser Inhalt ist aufgrund einer Altersbeschränkung gesperrt. Bitte prüfe die Freigabebedingungen direkt beim "
    "Anbieter.";

// Leaves TechnicalDetails out, because the raw failure is expected there. The result is lower
// case, so words searched in it must be lower case as well.
std::string publicText(const SourceErrorInfo& error) {
  return toLowerText(trimSpace(error.Title + "\n" + error.Message));
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

SmokeCheck check(std::string name, SmokeStatus status, std::string message) {
  return {std::move(name), status, std::move(message), ""};
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// The returned optional always holds a value here. The branches for an empty one in the checks
// apply only to other classifiers passed in.
SmokeSourceErrorClassifier smokeProductionClassifier() {
  return [](std::string_view link, std::string_view toolOutput, std::string_view detailText) {
    return std::optional<SourceErrorInfo>(ClassifySourceError(link, toolOutput, detailText));
  };
}

// Passes raw as tool output with an empty detail text. Without an answer the list holds a single
// failed check; otherwise it holds four, for code and source, retry flags, public wording and
// technical details, and a failure in one does not suppress the others.
std::vector<SmokeCheck> smokeSyntheticYouTubeBotChecks(std::string_view raw,
                                                       const SmokeSourceErrorClassifier& classify) {
  auto error = classify(kPlatformLink, raw, "");
  if (!error) {
    return {
        check("YouTube-Bot-Klassifizierung", SmokeStatus::fail, "Produktive Klassifizierung lieferte kein Ergebnis.")};
  }
  std::vector<SmokeCheck> out;
  if (error->Code == kErrYouTubeBotCheck && error->Source == kProviderYouTube) {
    out.push_back(check("YouTube-Bot-Klassifizierung", SmokeStatus::pass,
                        fmt::format("{} · Quelle {}", sourceErrorCodeWord(error->Code), error->Source)));
  } else {
    out.push_back(check("YouTube-Bot-Klassifizierung", SmokeStatus::fail,
                        fmt::format("erwartet {}/youtube, gefunden {}/{}", sourceErrorCodeWord(kErrYouTubeBotCheck),
                                    sourceErrorCodeWord(error->Code), error->Source)));
  }
  // Only Retryable true with AutoRetryable false passes: true/true would allow an automatic
  // repeat, false/false would rule out the manual one.
  if (error->Retryable && !error->AutoRetryable) {
    out.push_back(
        check("Wiederholungsverhalten", SmokeStatus::pass, "Manuell wiederholbar; keine automatische Wiederholung."));
  } else {
    out.push_back(
        check("Wiederholungsverhalten", SmokeStatus::fail,
              fmt::format("retryable={}, autoRetryable={}", flag(error->Retryable), flag(error->AutoRetryable))));
  }
  const std::string text = publicText(*error);
  const std::string rawLower = toLowerText(trimSpace(raw));
  const bool hint = containsAny(text, {"router", "öffentliche ip"});
  // Stems cover several word forms: "anmeld" matches "anmeldung" and "anmelden". kSmokeBotText
  // itself contains "sign in", "cookie", "browser" and "authent", so a public message that repeats
  // its advice is caught here.
  const bool login = containsAny(text, {"cookie", "browser", "login", "anmeld", "sign in", "authent"});
  // An empty string is found at position 0 of every text, so without the first test a blank raw
  // would count as leaked.
  const bool leaks = !rawLower.empty() && text.find(rawLower) != std::string::npos;
  if (hint && !login && !leaks) {
    out.push_back(check("Öffentliche Bot-Meldung", SmokeStatus::pass,
                        "Router-/IP-Hinweis vorhanden; keine Cookie- oder Browser-Anmeldung."));
  } else {
    out.push_back(check("Öffentliche Bot-Meldung", SmokeStatus::fail,
                        "Öffentliche Meldung ist nicht quellenkonform oder enthält Anmeldehinweise."));
  }
  // Searches for raw itself, not rawLower: the details must keep the text byte for byte, with its
  // case and line breaks.
  if (error->TechnicalDetails.find(raw) != std::string::npos) {
    out.push_back(check("Technische Details", SmokeStatus::pass,
                        "Rohfehler ist ausschließlich in den technischen Details erhalten."));
  } else {
    out.push_back(check("Technische Details", SmokeStatus::fail, "Rohfehler fehlt in den technischen Details."));
  }
  return out;
}

// Hands the text over as detail text with empty tool output, the reverse of the YouTube checks, so
// recognition has to work from that argument alone. The code must be the bot check and
// smokeCheckForSourceError must rate it blocked; otherwise the message of that rating explains the
// failure.
SmokeCheck smokeSyntheticDamagedBotCheck(const SmokeSourceErrorClassifier& classify) {
  auto error = classify(kPlatformLink, "", kSmokeDamagedBotText);
  SmokeCheck built = smokeCheckForSourceError("Analyse", error);
  if (error && error->Code == kErrYouTubeBotCheck && built.status == SmokeStatus::blocked) {
    return check("YouTube-Bot-Meldung mit beschädigtem Apostroph", SmokeStatus::pass,
                 "Windows-Meldung als YOUTUBE_BOT_CHECK erkannt und als BLOCKED gewertet.");
  }
  return check("YouTube-Bot-Meldung mit beschädigtem Apostroph", SmokeStatus::fail, built.message);
}

// The link has to outweigh the text. For the ZDF link a pass needs kErrUnknownSource, source
// kProviderZDF, no YouTube or router words in the public text, and raw intact in the details.
std::vector<SmokeCheck> smokeSyntheticMediathekIsolationChecks(std::string_view raw,
                                                               const SmokeSourceErrorClassifier& classify) {
  struct Case {
    const char* label;
    std::string_view link;
    std::string_view provider;
  };
  const Case cases[] = {{"ARD", kARDLink, kProviderARD},
                        {"ZDF", kZDFLink, kProviderZDF},
                        {"ORF", kORFLink, kProviderORF},
                        {"Arte", kArteLink, kProviderArte}};
  std::vector<SmokeCheck> out;
  for (const auto& c : cases) {
    auto error = classify(c.link, raw, "");
    const std::string name = std::string("Quellenabgrenzung ") + c.label;
    const bool passed = error && error->Code == kErrUnknownSource && error->Source == c.provider &&
                        !containsAny(publicText(*error), {"youtube", "router", "öffentliche ip"}) &&
                        error->TechnicalDetails.find(raw) != std::string::npos;
    if (passed) {
      out.push_back(check(name, SmokeStatus::pass,
                          fmt::format("{} · Quelle {} · keine YouTube-/Routerhinweise",
                                      sourceErrorCodeWord(kErrUnknownSource), c.provider)));
    } else if (!error) {
      out.push_back(
          check(name, SmokeStatus::fail, "Bot-Text wurde der Mediathek fälschlich als YouTube-Fehler zugeordnet."));
    } else {
      out.push_back(check(name, SmokeStatus::fail,
                          fmt::format("Code {} · Quelle {} · öffentliche Meldung nicht sauber getrennt",
                                      sourceErrorCodeWord(error->Code), error->Source)));
    }
  }
  return out;
}

// One ARD answer feeds the code, retry and report checks, while the loop over six links feeds the
// notice and confusion checks through two flags.
std::vector<SmokeCheck> smokeSyntheticAgeRestrictionChecks(const SmokeSourceErrorClassifier& classify) {
  const auto reference = classify(kARDLink, "", kARDAgeText);
  // Both flags start true and can only drop to false, so a single deviating link fails its check
  // whatever the later links return.
  bool uniformNotice = true;
  bool noConfusion = true;
  for (auto link : {kARDLink, kPlatformLink, kZDFLink, kORFLink, kArteLink, kNeutralLink}) {
    auto age = classify(link, "", kAgeText);
    if (!age || age->Code != kErrAgeRestricted || age->Source != DetectSourceProvider(link) ||
        age->Message != kAgeMessage) {
      uniformNotice = false;
    }
    auto warning = classify(link, "", kAgeWarning);
    if (!warning || warning->Code != kErrUnknownSource) noConfusion = false;
  }

  std::vector<SmokeCheck> out;
  if (reference && reference->Code == kErrAgeRestricted && reference->Source == kProviderARD) {
    out.push_back(check("Jugendschutz-Klassifizierung", SmokeStatus::pass, "AGE_RESTRICTED · ARD erkannt."));
  } else {
    out.push_back(check("Jugendschutz-Klassifizierung", SmokeStatus::fail, "Jugendschutz nicht korrekt erkannt."));
  }
  static constexpr SourceErrorCode stoppingCodes[] = {
      kErrGeoBlocked,          kErrDRMProtected,    kErrAgeRestricted,          kErrContentPrivate,
      kErrContentRemoved,      kErrYouTubeBotCheck, kErrYouTubeChannelNoVideos, kErrCollectionIncomplete,
      kErrComponentUnavailable};
  // Stays false when reference is empty or its retry flags are wrong; only then does the code list
  // count. The expected answer, Retryable true, AutoRetryable false and kErrAgeRestricted, matches
  // the third entry.
  bool stops = false;
  if (reference && reference->Retryable && !reference->AutoRetryable) {
    for (auto code : stoppingCodes) stops = stops || reference->Code == code;
  }
  if (stops) {
    out.push_back(check("Jugendschutz-Wiederholung", SmokeStatus::pass,
                        "Gesperrte Folge stoppt vor dem Download; nur manuell wiederholbar."));
  } else {
    out.push_back(
        check("Jugendschutz-Wiederholung", SmokeStatus::fail, "Gesperrte Folge könnte automatisch gestartet werden."));
  }
  // Blocked is the only rating accepted, so a plain fail is as wrong here as a pass. An empty
  // reference is passed on and rated too.
  if (smokeCheckForSourceError("Folge", reference).status == SmokeStatus::blocked) {
    out.push_back(
        check("Jugendschutz-Bericht", SmokeStatus::pass, "Jugendschutz wird als BLOCKED gewertet, nicht als PASS."));
  } else {
    out.push_back(check("Jugendschutz-Bericht", SmokeStatus::fail, "Jugendschutz wurde im Bericht falsch gewertet."));
  }
  if (uniformNotice) {
    out.push_back(check("Jugendschutz-Hinweis", SmokeStatus::pass,
                        "Einheitlicher Hinweis für alle Quellen, ohne unbestätigte Freigabezeit."));
  } else {
    out.push_back(check("Jugendschutz-Hinweis", SmokeStatus::fail,
                        "Öffentlicher Jugendschutz-Hinweis ist nicht quellenneutral."));
  }
  if (noConfusion) {
    out.push_back(check("Jugendschutz-Abgrenzung", SmokeStatus::pass,
                        "Allgemeine Nichtverfügbarkeit trotz Alterswarnung wird nicht als Jugendschutz eingestuft."));
  } else {
    out.push_back(check("Jugendschutz-Abgrenzung", SmokeStatus::fail,
                        "Alterswarnung wurde fälschlich als Fehlerursache verwendet."));
  }
  return out;
}

SmokeTestResult SmokeRunner::runSyntheticSourceErrorTest() {
  const auto start = SmokeClock::now();
  SmokeTestResult result{.id = std::string("synthetic-source-errors"),
                         .source = "local",
                         .kind = "synthetic",
                         .mode = "classification",
                         .status = SmokeStatus::pass,
                         .startedAtUtc = formatSmokeTimeUtc(start)};
  const SmokeSourceErrorClassifier& classify = classifySourceError;

  publishProgress({.kind = "stage",
                   .testId = result.id,
                   .phase = "Bot-Klassifizierung",
                   .detail = "YouTube-Bot-Rohfehler wird lokal klassifiziert."});
  // The returned list lives until the loop ends and c refers into it, so its strings can be moved
  // out instead of copied.
  for (auto& c : smokeSyntheticYouTubeBotChecks(kSmokeBotText, classify)) result.checks.push_back(std::move(c));
  result.checks.push_back(smokeSyntheticDamagedBotCheck(classify));

  publishProgress({.kind = "stage",
                   .testId = result.id,
                   .phase = "Quellenabgrenzung",
                   .detail = "ARD, ZDF, ORF und Arte werden auf YouTube-Hinweise geprüft."});
  for (auto& c : smokeSyntheticMediathekIsolationChecks(kSmokeBotText, classify)) result.checks.push_back(std::move(c));
  for (auto& c : smokeSyntheticAgeRestrictionChecks(classify)) result.checks.push_back(std::move(c));

  // Needs the complete list, so it follows the last group of checks, and it replaces the
  // provisional pass set at the start. The message below depends on it.
  result.status = smokeStatusFromChecks(result.checks);
  result.message = result.status == SmokeStatus::pass ? "Lokale Quellenfehler-Klassifizierung erfolgreich."
                                                      : firstSmokeProblemMessage(result.checks);
  result.durationMillis = smokeMillisBetween(start, SmokeClock::now());
  return result;
}

}  // namespace kavrin
