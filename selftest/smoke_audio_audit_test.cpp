/*
 * Covers the parser with a table of argument lists and the audit with commands recorded from other
 * threads. The table compares whole evidence objects, so an option that wrongly changes an
 * unrelated field fails its case too.
 */
#include "selftest/smoke_audio_audit.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrin {
namespace {

TEST(SmokeAudioAudit, EvidenceKeepsTheLastValueAndCountsEachOption) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    SmokeAudioCommandEvidence evidence;
  };
  // The expected values follow the struct's field order: selector, format, quality, their three
  // counts, then extractAudio and ignoreConfig. In the case of the consumed option name,
  // "--ignore-config" ends up as the format, so the last flag stays false while "-x" after it
  // still counts.
  const Case cases[] = {
      {"separate values",
       {"-f", "bestaudio/best", "-x", "--audio-format", "mp3", "--audio-quality", "0", "--ignore-config", "URL"},
       {"bestaudio/best", "mp3", "0", 1, 1, 1, true, true}},
      {"attached values",
       {"--format=bestaudio/best", "--extract-audio", "--audio-format=m4a", "--audio-quality=320K"},
       {"bestaudio/best", "m4a", "320K", 1, 1, 1, true, false}},
      {"last value wins, every option counted",
       {"-f", "bestaudio/best", "-f", "worst", "--audio-format", "mp3", "--audio-format=opus"},
       {"worst", "opus", "", 2, 2, 0, false, false}},
      {"later --no-extract-audio switches extraction off",
       {"-x", "--no-extract-audio"},
       {"", "", "", 0, 0, 0, false, false}},
      {"an option name taken as a value is consumed",
       {"--audio-format", "--ignore-config", "-x"},
       {"", "--ignore-config", "", 0, 1, 0, true, false}},
      {"value missing at the end", {"--audio-quality"}, {"", "", "", 0, 0, 1, false, false}},
      {"names compare exactly",
       {"-F", "x", "--Audio-Format", "mp3", "--ignore-config=1"},
       {"", "", "", 0, 0, 0, false, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(smokeAudioCommandEvidence(c.args), c.evidence) << c.label;
  }
}

TEST(SmokeAudioAudit, RecordCountsCommandsAndKeepsTheLastEvidence) {
  SmokeAudioCommandAudit audit;
  EXPECT_EQ(audit.snapshot().records, 0);
  // Commands arrive on the download's thread.
  std::thread([&] { audit.record({"-f", "bestaudio/best", "--audio-format", "mp3"}); }).join();
  // Each thread is joined before the next step, so "wav" is certain to be the last command
  // recorded.
  std::thread([&] { audit.record({"--audio-format", "wav"}); }).join();
  auto snap = audit.snapshot();
  EXPECT_EQ(snap.records, 2);
  EXPECT_EQ(snap.evidence.format, "wav");
  // The second command has no "-f", so zero shows that its evidence replaced the first command's
  // instead of being merged with it. In the same way formatCount is 1 and not 2, while records
  // counts both.
  EXPECT_EQ(snap.evidence.selectorCount, 0);
  EXPECT_EQ(snap.evidence.formatCount, 1);
}

}  // namespace
}  // namespace kavrin
