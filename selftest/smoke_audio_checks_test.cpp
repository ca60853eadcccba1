/*
 * Holds the two audio checks to tables of cases. The first test records argument lists in an audit
 * and compares the check's status, German message and returned evidence; the second hands made-up
 * probe values straight to the file check. Both get their expectation from a test case built by
 * audioTest. The messages are compared word for word or by prefix, so a change of wording in the
 * checks has to be made here too.
 */
#include "selftest/smoke_audio_checks.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

// Empty quality and format stand for a manifest that sets neither. The cases expect such a test to
// be judged as "best" and "mp3".
SmokeTestCase audioTest(std::string quality, std::string format) {
  SmokeTestCase t;
  t.id = "audio";
  t.mode = DownloadMode::audio;
  t.audioQuality = std::move(quality);
  t.audioFormat = std::move(format);
  return t;
}

// Shared by the case with nothing set and the case with "best" and "mp3" spelled out, so both must
// give the same text.
constexpr const char* kBestMessage =
    "Beste Audioquelle · Format mp3 · tatsächlich gestartet mit --audio-quality 0 (höchste VBR-Kodierungsqualität "
    "bei Umwandlung; vorhandener Zielcodec darf unverändert übernommen werden).";

TEST(SmokeAudioChecks, CommandAuditAgainstTheTest) {
  using Args = std::vector<std::string>;
  // Here --ignore-config comes last while other passing cases put it first, so the position of the
  // options must not matter.
  const Args good = {"-f", "bestaudio/best", "-x", "--audio-format", "mp3", "--audio-quality", "0", "--ignore-config"};
  // Upper and lower case count differently for the two values. Quality 320K satisfies a test
  // asking for 320k, and the message repeats the command's spelling. For the format only the
  // test's side is lowered: "MP3" in the test accepts mp3 in the command, but M4A in the command
  // fails against m4a. The word after an option is its value even if it looks like an option,
  // hence the found format "--ignore-config".
  struct Case {
    const char* what;
    std::vector<Args> commands;
    SmokeTestCase test;
    SmokeStatus status;
    std::string message;  // a prefix when it ends in "*"
  } cases[] = {
      {"the program's own audio options", {good}, audioTest("", ""), SmokeStatus::pass, kBestMessage},
      {"values attached with =",
       {{"--ignore-config", "--format=bestaudio/best", "--extract-audio", "--audio-format=mp3", "--audio-quality=0"}},
       audioTest("best", "mp3"),
       SmokeStatus::pass,
       kBestMessage},
      {"quality case is free",
       {{"--ignore-config", "-f", "bestaudio/best", "-x", "--audio-format", "mp3", "--audio-quality", "320K"}},
       audioTest("320k", "MP3"),
       SmokeStatus::pass,
       "Beste Audioquelle · Format mp3 · tatsächlich gestartet mit --audio-quality 320K."},
      {"format case is not",
       {{"--ignore-config", "-f", "bestaudio/best", "-x", "--audio-format", "M4A", "--audio-quality", "0"}},
       audioTest("best", "m4a"),
       SmokeStatus::fail,
       "Audio-Vertrag verletzt: Quelle bestaudio/best, Format m4a und explizit --audio-quality 0 erwartet; gefunden "
       "Quelle bestaudio/best, Format M4A, Qualität 0. Fehlende, doppelte oder widersprüchliche Parameter sind nicht "
       "zulässig."},
      {"extraction switched off again",
       {{"--ignore-config", "-f", "bestaudio/best", "-x", "--audio-format", "mp3", "--audio-quality", "0",
         "--no-extract-audio"}},
       audioTest("", ""),
       SmokeStatus::fail,
       "Audio-Vertrag verletzt: *"},
      {"two selectors, even equal",
       {{"--ignore-config", "-f", "bestaudio/best", "-f", "bestaudio/best", "-x", "--audio-format", "mp3",
         "--audio-quality", "0"}},
       audioTest("", ""),
       SmokeStatus::fail,
       "Audio-Vertrag verletzt: *"},
      {"a value that is an option name",
       {{"-f", "bestaudio/best", "-x", "--audio-format", "--ignore-config", "--audio-quality", "0"}},
       audioTest("", ""),
       SmokeStatus::fail,
       "Audio-Vertrag verletzt: Quelle bestaudio/best, Format mp3 und explizit --audio-quality 0 erwartet; gefunden "
       "Quelle bestaudio/best, Format --ignore-config, Qualität 0. *"},
      {"no value at all",
       {{"--ignore-config", "-x", "--audio-quality", "0", "-f"}},
       audioTest("", ""),
       SmokeStatus::fail,
       "Audio-Vertrag verletzt: Quelle bestaudio/best, Format mp3 und explizit --audio-quality 0 erwartet; gefunden "
       "Quelle Medieninformationen erkannt., Format Medieninformationen erkannt., Qualität 0. *"},
      {"two started commands",
       {good, good},
       audioTest("", ""),
       SmokeStatus::fail,
       "Genau ein gestarteter Audio-Befehl erwartet, 2 erfasst."},
      {"no started command",
       {},
       audioTest("", ""),
       SmokeStatus::fail,
       "Genau ein gestarteter Audio-Befehl erwartet, 0 erfasst."},
  };
  // A new audit for each case keeps the count of commands from carrying over; recording good twice
  // is what gives "2 erfasst".
  for (const auto& c : cases) {
    SmokeAudioCommandAudit audit;
    for (const auto& args : c.commands) audit.record(args);
    auto [check, evidence] = checkSmokeAudioCommand(&audit, c.test);
    EXPECT_EQ(check.name, "Audio-Kodierungsanforderung") << c.what;
    EXPECT_EQ(check.status, c.status) << c.what;
    // The star is cut off before comparing, so "Audio-Vertrag verletzt: *" demands only the first
    // 24 characters.
    if (c.message.ends_with("*")) {
      EXPECT_TRUE(check.message.starts_with(c.message.substr(0, c.message.size() - 1)))
          << c.what << ": " << check.message;
    } else {
      EXPECT_EQ(check.message, c.message) << c.what;
    }
    // The evidence must equal the audit's own snapshot in failing cases too, not just when the
    // check passes.
    EXPECT_EQ(evidence, audit.snapshot().evidence) << c.what;
  }

  // Without an audit the check has to fail: a missing proof must not count as a pass.
  auto [none, evidence] = checkSmokeAudioCommand(nullptr, audioTest("", ""));
  EXPECT_EQ(none.status, SmokeStatus::fail);
  EXPECT_EQ(none.message, "Kein Nachweis der tatsächlich gestarteten Audio-Parameter.");
  EXPECT_EQ(evidence, SmokeAudioCommandEvidence{});
}

TEST(SmokeAudioChecks, FileCheck) {
  SmokeMediaProbe mp3;
  mp3.HasAudio = true;
  mp3.AudioCodec = "mp3";
  mp3.DurationSeconds = 183.4;
  // The expected message shows this as 245.7 kbit/s: divided by 1000 and rounded to one decimal.
  mp3.AudioBitrate = 245678;
  SmokeMediaProbe aac = mp3;
  aac.AudioCodec = "aac";
  // Zero means that no bitrate was reported. The file still passes for m4a, with "Bitrate nicht
  // gemeldet" in place of a number.
  aac.AudioBitrate = 0;
  // Differs from the good probe only in its duration, so nothing else can cause the failure.
  SmokeMediaProbe silent = mp3;
  silent.DurationSeconds = 0;
  SmokeMediaProbe noAudio;
  noAudio.HasVideo = true;
  noAudio.DurationSeconds = 3;
  SmokeMediaProbe withVideo = mp3;
  // Otherwise a good mp3. The flag alone must fail it, because it stands for a real video stream
  // and not for a cover picture.
  withVideo.HasVideo = true;

  const std::string invalid =
      "Lied.mp3: gültige Audiodatei mit Codec und Dauer erwartet (Coverbilder zählen nicht als Video).";
  // The same aac probe fails for " MP3 " and passes for m4a, so the wanted codec comes from the
  // test's format, trimmed and lowered, and not from the ending of the label "Lied.mp3".
  struct Case {
    const char* what;
    SmokeMediaProbe probe;
    SmokeTestCase test;
    SmokeStatus status;
    std::string message;
  } cases[] = {
      {"an mp3 with its cover", mp3, audioTest("", ""), SmokeStatus::pass,
       "Lied.mp3: mp3 · 183.4 s · gemessen 245.7 kbit/s. Die Bitrate allein belegt keine Encoder-Qualitätsstufe; best "
       "hat keine feste Mindestbitrate."},
      {"aac where mp3 was asked for", aac, audioTest("", " MP3 "), SmokeStatus::fail,
       "Lied.mp3: MP3-Codec erwartet, aac gefunden."},
      {"aac for m4a", aac, audioTest("", "m4a"), SmokeStatus::pass,
       "Lied.mp3: aac · 183.4 s · Bitrate nicht gemeldet. Die Bitrate allein belegt keine Encoder-Qualitätsstufe; "
       "best hat keine feste Mindestbitrate."},
      {"no duration", silent, audioTest("", ""), SmokeStatus::fail, invalid},
      {"no audio", noAudio, audioTest("", ""), SmokeStatus::fail, invalid},
      {"a real video stream", withVideo, audioTest("", ""), SmokeStatus::fail, invalid},
  };
  for (const auto& c : cases) {
    SmokeCheck got = smokeAudioFileCheck("Lied.mp3", c.probe, c.test);
    EXPECT_EQ(got.name, "Audio-Ausgabedatei") << c.what;
    EXPECT_EQ(got.status, c.status) << c.what;
    EXPECT_EQ(got.message, c.message) << c.what;
  }
}

}  // namespace
}  // namespace kavrin
