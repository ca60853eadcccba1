/*
 * Finds the MP4 plug-in's failure report in a tool's output and turns it into German text.
 * quickTimeFailureIn scans the output line by line, splits the marker line's words into stage and
 * reason, and keeps what the two tables recognise as causes. quickTimeFailureText later takes
 * those causes back through the same tables to their labels. The tables are thus the one place
 * where token, enum value and wording meet, and an empty wording there marks a reason that carries
 * a number.
 */
#include "download/quicktime_failure.h"

#include <array>
#include <cctype>
#include <charconv>
#include <fmt/format.h>

#include "text/unicode_text.h"
#include "text/ascii_text.h"

namespace kavrin {

namespace {

constexpr std::string_view kFailureMarker = "ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED";

struct StageEntry {
  std::string_view token;
  QuickTimeStage stage;
  std::string_view label;
};

// A token missing here makes its cause drop out unseen. The first entry is also what stageEntry
// falls back to, so reordering changes that fallback.
constexpr std::array<StageEntry, 7> kStages = {{
    {"file", QuickTimeStage::file, "Dateizugriff"},
    {"metadata", QuickTimeStage::metadata, "Mediendaten"},
    {"ffprobe", QuickTimeStage::ffprobe, "Medienprüfung (ffprobe)"},
    {"avfoundation", QuickTimeStage::playbackCheck, "Wiedergabeprüfung (AVFoundation)"},
    {"ffmpeg", QuickTimeStage::ffmpeg, "Konvertierung (FFmpeg)"},
    {"hardware", QuickTimeStage::hardware, "FFmpeg mit VideoToolbox"},
    {"software", QuickTimeStage::software, "FFmpeg mit Software-Encoder"},
}};

struct ReasonEntry {
  std::string_view token;
  QuickTimeReason reason;
  std::string_view text;  // empty: the text names the reason's number
};

// The text column steers parsing as well as wording: a reason with text must match its token
// whole, one without goes through the number parser. Giving "exit" a text here would stop "exit-3"
// from being recognised.
constexpr std::array<ReasonEntry, 22> kReasons = {{
    {"timeout", QuickTimeReason::timeout, ""},
    {"no-space", QuickTimeReason::noSpace, "Speicherplatz erschöpft"},
    {"permission", QuickTimeReason::permission, "Zugriff verweigert"},
    {"missing", QuickTimeReason::missing, "Datei oder Programm fehlt"},
    {"exists", QuickTimeReason::exists, "Zieldatei bereits vorhanden"},
    {"read-only", QuickTimeReason::readOnly, "Datenträger ist schreibgeschützt"},
    {"io", QuickTimeReason::io, "Ein-/Ausgabefehler"},
    {"not-private", QuickTimeReason::notPrivate, "Überschreibschutz verhindert das Ändern dieser Datei"},
    {"not-regular", QuickTimeReason::notRegular, "Quelle ist keine reguläre Datei"},
    {"changed", QuickTimeReason::changed, "Quelldatei wurde während der Verarbeitung ersetzt"},
    {"no-video", QuickTimeReason::noVideo, "Keine Videospur gefunden"},
    {"invalid-report", QuickTimeReason::invalidReport, "Ungültige oder unvollständige Mediendaten"},
    {"encoder-missing", QuickTimeReason::encoderMissing, "Angeforderter Encoder fehlt"},
    {"invalid-media", QuickTimeReason::invalidMedia, "Ungültige Eingabedaten"},
    {"incompatible", QuickTimeReason::incompatible, "Ausgabe entspricht nicht dem QuickTime-Profil"},
    {"content-changed", QuickTimeReason::contentChanged, "Dauer, Spuren oder Videomerkmale weichen von der Quelle ab"},
    {"decode-video", QuickTimeReason::decodeVideo, "Videospur konnte nicht dekodiert werden"},
    {"decode-audio", QuickTimeReason::decodeAudio, "Audiospur konnte nicht dekodiert werden"},
    {"decode-both", QuickTimeReason::decodeBoth, "Video- und Audiospurprüfung fehlgeschlagen"},
    {"exit", QuickTimeReason::exitCode, ""},
    {"errno", QuickTimeReason::systemError, ""},
    {"averror", QuickTimeReason::ffmpegError, ""},
}};

// The plug-in's limits before it named them in its timeouts.
constexpr std::int64_t kUnnamedTimeoutSeconds = 30;

const StageEntry* stageOf(std::string_view token) {
  for (const auto& entry : kStages) {
    if (entry.token == token) return &entry;
  }
  return nullptr;
}

// The way back from enum to label. It returns a reference, so a stage without an entry gets the
// first one instead of a null to check.
const StageEntry& stageEntry(QuickTimeStage stage) {
  for (const auto& entry : kStages) {
    if (entry.stage == stage) return entry;
  }
  return kStages[0];
}

const ReasonEntry& reasonEntry(QuickTimeReason reason) {
  for (const auto& entry : kReasons) {
    if (entry.reason == reason) return entry;
  }
  return kReasons[0];
}

// A reason token: a plain word, a timeout with or without its limit
// ("timeout-1840"), or a numbered form ("exit-3", "errno-28", "averror--22").
std::optional<QuickTimeCause> causeOf(QuickTimeStage stage, std::string_view token) {
  for (const auto& entry : kReasons) {
    if (entry.text.empty() || entry.token != token) continue;
    return QuickTimeCause{stage, entry.reason, 0};
  }
  // The loop above passed over this token because its text is empty. Number 0 records that no
  // limit was named, and causeText then puts the default in.
  if (token == "timeout") return QuickTimeCause{stage, QuickTimeReason::timeout, 0};
  // The first dash splits, so "averror--22" becomes "averror" and "-22" and keeps its sign. Words
  // with a dash of their own, such as "no-space", have already matched whole above.
  const std::size_t dash = token.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view kind = token.substr(0, dash);
  const std::string_view digits = token.substr(dash + 1);
  std::int32_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole rest must be one 32-bit number: "exit-", "exit-3x" and a value too large are all
  // refused, not cut short.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  for (const auto& entry : kReasons) {
    // Plain reasons take no number, so "io-5" matches nothing and yields no cause.
    if (!entry.text.empty() || entry.token != kind) continue;
    // Zero already stands for an unnamed limit, so "timeout-0" is refused rather than read as one.
    if (entry.reason == QuickTimeReason::timeout && number <= 0) return std::nullopt;
    return QuickTimeCause{stage, entry.reason, number};
  }
  return std::nullopt;
}

// Seconds stay seconds below two minutes, so the minutes are always plural: 90 gives "90
// Sekunden", 120 "2 Minuten", 1840 "30 Minuten 40 Sekunden".
std::string secondsText(std::int64_t seconds) {
  if (seconds == 1) return "1 Sekunde";
  if (seconds < 120) return fmt::format("{} Sekunden", seconds);
  const std::int64_t minutes = seconds / 60;
  const std::int64_t rest = seconds % 60;
  if (rest == 0) return fmt::format("{} Minuten", minutes);
  return fmt::format("{} Minuten {} {}", minutes, rest, rest == 1 ? "Sekunde" : "Sekunden");
}

std::string causeText(const QuickTimeCause& cause) {
  switch (cause.reason) {
    case QuickTimeReason::timeout:
      return "Zeitüberschreitung nach " + secondsText(cause.number > 0 ? cause.number : kUnnamedTimeoutSeconds);
    case QuickTimeReason::exitCode:
      return fmt::format("Exitcode {}", cause.number);
    case QuickTimeReason::systemError:
      return fmt::format("Betriebssystemfehler {}", cause.number);
    case QuickTimeReason::ffmpegError:
      return fmt::format("FFmpeg-Fehlercode {}", cause.number);
    // Holds only for reasons with a text; a new numbered reason needs its own case above or its
    // cause ends in an empty string.
    default:
      return std::string(reasonEntry(cause.reason).text);
  }
}

}  // namespace

bool CompatibilityFailure::has(QuickTimeReason reason) const {
  for (const auto& cause : causes) {
    if (cause.reason == reason) return true;
  }
  return false;
}

std::optional<CompatibilityFailure> quickTimeFailureIn(std::string_view output) {
  std::string_view failureLine;
  bool found = false;
  bool packageUnusable = false;
  std::size_t pos = 0;
  // pos moves one past each line's end, so the last line, with or without a newline, takes it
  // beyond the size and ends the loop.
  while (pos <= output.size() && !found) {
    std::size_t end = output.find('\n', pos);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = trimView(output.substr(pos, end - pos));
    pos = end + 1;
    // The marker must end the line or be followed by a blank; a longer word that merely begins
    // with it does not count.
    if (line == kFailureMarker || (line.starts_with(kFailureMarker) && line.size() > kFailureMarker.size() &&
                                   line[kFailureMarker.size()] == ' ')) {
      failureLine = line;
      found = true;
    } else if (line.starts_with("KeyError: 'KavrinQuickTime")) {
      // yt-dlp answers a package without the post-processors with a
      // traceback ending in this line; it is the plug-in's failure too.
      packageUnusable = true;
    }
  }
  // A marker line outweighs a KeyError line seen before it: the flag is then dropped and the
  // causes speak.
  if (!found) {
    if (!packageUnusable) return std::nullopt;
    return CompatibilityFailure{.packageUnusable = true, .causes = {}};
  }
  CompatibilityFailure failure;
  for (std::string_view token : asciiWords(failureLine.substr(kFailureMarker.size()))) {
    // Only recognised causes count towards the two. In "x/y metadata/no-video ffprobe/exit-1
    // file/io" the first word is skipped, the next two are kept and the last is left out.
    if (failure.causes.size() == 2) break;
    const std::size_t slash = token.find('/');
    if (slash == std::string_view::npos) continue;
    const StageEntry* stage = stageOf(token.substr(0, slash));
    if (stage == nullptr) continue;
    if (auto cause = causeOf(stage->stage, token.substr(slash + 1))) failure.causes.push_back(*cause);
  }
  // May hold no causes when no word was recognised; that is still a failure, unlike the empty
  // optional.
  return failure;
}

std::string quickTimeFailureText(const CompatibilityFailure& failure) {
  if (failure.packageUnusable && failure.causes.empty()) return std::string(kQuickTimePluginOpenLabel);
  if (failure.causes.empty()) return "Der QuickTime-Postprozessor hat keine nähere Ursache gemeldet.";
  std::string text;
  for (const auto& cause : failure.causes) {
    if (!text.empty()) text += '\n';
    text += fmt::format("{} \u2013 {}", stageEntry(cause.stage).label, causeText(cause));
  }
  return text;
}

}  // namespace kavrin
