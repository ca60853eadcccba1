/*
 * Judges an audio download for the self-test from two sides: the command that was started and the
 * file that came out. checkSmokeAudioCommand compares the audit's snapshot with the options the
 * test case implies, and smokeAudioFileCheck looks at what a media probe reported. Both start from
 * a failed check and switch it to pass only after their conditions hold, so an early return
 * reports a failure with its own message.
 */
#include "selftest/smoke_audio_checks.h"

#include <cmath>

#include <fmt/format.h>

#include "selftest/smoke_messages.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

std::string expectedAudioQuality(const SmokeTestCase& test) {
  // Trimmed and upper-cased, so " best " becomes "BEST" and then "0", while "320k" becomes "320K".
  // An empty setting also means "0".
  std::string quality = toUpperText(trimSpace(test.audioQuality));
  if (quality.empty() || quality == "BEST") quality = "0";
  return quality;
}

std::string expectedAudioFormat(const SmokeTestCase& test) {
  std::string format = asciiLower(trimSpace(test.audioFormat));
  // An empty setting stands for mp3, the same default smokeAudioFileCheck applies to the codec.
  if (format.empty()) format = "mp3";
  return format;
}

}  // namespace

// Returns the evidence next to the verdict, so the caller has it for failed checks too; without an
// audit it is default-constructed.
std::pair<SmokeCheck, SmokeAudioCommandEvidence> checkSmokeAudioCommand(const SmokeAudioCommandAudit* audit,
                                                                        const SmokeTestCase& test) {
  SmokeCheck check{"Audio-Kodierungsanforderung", SmokeStatus::fail, "", ""};
  if (audit == nullptr) {
    check.message = "Kein Nachweis der tatsächlich gestarteten Audio-Parameter.";
    return {check, SmokeAudioCommandEvidence{}};
  }
  // One copy taken under the audit's lock, so the count and the evidence belong together even if
  // another command is recorded meanwhile.
  const SmokeAudioCommandAudit::Snapshot seen = audit->snapshot();
  const SmokeAudioCommandEvidence& e = seen.evidence;
  // The audit keeps only the last command's evidence, so with two or more records the earlier ones
  // could not be judged. Zero means no command was recorded.
  if (seen.records != 1) {
    check.message = fmt::format("Genau ein gestarteter Audio-Befehl erwartet, {} erfasst.", seen.records);
    return {check, e};
  }
  const std::string quality = expectedAudioQuality(test);
  const std::string format = expectedAudioFormat(test);
  // The format must be spelled exactly as the program passes it; only the
  // quality word's case is free ("320k" and "320K" are the same request).
  const bool passed = e.ignoreConfig && e.extractAudio && e.selectorCount == 1 && e.selector == "bestaudio/best" &&
                      e.formatCount == 1 && e.format == format && e.qualityCount == 1 &&
                      equalFoldText(e.quality, quality);
  if (passed) {
    check.status = SmokeStatus::pass;
    check.message =
        quality == "0" ? fmt::format(
                             "Beste Audioquelle · Format {} · tatsächlich gestartet mit --audio-quality 0 (höchste "
                             "VBR-Kodierungsqualität bei Umwandlung; vorhandener Zielcodec darf unverändert übernommen "
                             "werden).",
                             format)
                       : fmt::format("Beste Audioquelle · Format {} · tatsächlich gestartet mit --audio-quality {}.",
                                     format, quality);
    return {check, e};
  }
  // One message serves every mismatch. It does not list the counts or the two flags, so a doubled
  // option can show matching values here and still fail.
  check.message = fmt::format(
      "Audio-Vertrag verletzt: Quelle bestaudio/best, Format {} und explizit --audio-quality {} erwartet; gefunden "
      "Quelle {}, Format {}, Qualität {}. Fehlende, doppelte oder widersprüchliche Parameter sind nicht zulässig.",
      format, quality, smokeSafeSummary(e.selector), smokeSafeSummary(e.format), smokeSafeSummary(e.quality));
  return {check, e};
}

SmokeCheck smokeAudioFileCheck(std::string_view label, const SmokeMediaProbe& probe, const SmokeTestCase& test) {
  SmokeCheck check{"Audio-Ausgabedatei", SmokeStatus::fail, "", ""};
  // A codec of blanks counts as missing. isfinite is needed because an infinite duration would
  // pass the test for being above zero.
  const bool validAudio = probe.HasAudio && !probe.HasVideo && !trimSpace(probe.AudioCodec).empty() &&
                          std::isfinite(probe.DurationSeconds) && probe.DurationSeconds > 0;
  if (!validAudio) {
    check.message =
        std::string(label) + ": gültige Audiodatei mit Codec und Dauer erwartet (Coverbilder zählen nicht als Video).";
    return check;
  }
  const std::string format = asciiLower(trimSpace(test.audioFormat));
  // Only mp3, asked for or by default, ties the file to a codec; for another format a codec that
  // is not blank is enough at this point.
  if ((format.empty() || format == "mp3") && probe.AudioCodec != "mp3") {
    check.message = fmt::format("{}: MP3-Codec erwartet, {} gefunden.", label, smokeSafeSummary(probe.AudioCodec));
    return check;
  }
  check.status = SmokeStatus::pass;
  // The probe's bit rate is divided by 1000 for display, so 128000 reads "128.0 kbit/s". A rate of
  // zero or less is reported as unknown and does not fail the check.
  const std::string bitRate =
      probe.AudioBitrate > 0 ? fmt::format("gemessen {:.1f} kbit/s", static_cast<double>(probe.AudioBitrate) / 1000)
                             : std::string("Bitrate nicht gemeldet");
  check.message = fmt::format(
      "{}: {} · {:.1f} s · {}. Die Bitrate allein belegt keine Encoder-Qualitätsstufe; best hat keine feste "
      "Mindestbitrate.",
      label, smokeSafeSummary(probe.AudioCodec), probe.DurationSeconds, bitRate);
  return check;
}

}  // namespace kavrin
