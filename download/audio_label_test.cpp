#include "download/audio_label.h"

#include <gtest/gtest.h>

#include "download/download_args.h"
#include "download/filename_preview.h"
#include "download/request_payload.h"
#include "download/output_names.h"
#include "download/output_pattern.h"

namespace kavrin {
namespace {

// Which chosen formats the tool's audio step keeps for which target: the
// codec the format declares decides, else its extension; AAC goes into
// M4A, every other codec only into a format of its own name.
TEST(AudioLabel, KeptStreamsByCodecAndExtension) {
  struct Case {
    const char* acodec;
    const char* ext;
    const char* target;
    bool kept;
  };
  const Case cases[] = {
      {"mp3", "mp3", "mp3", true},
      {"", "mp3", "", true},  // empty format is MP3
      {"NA", "mp3", "mp3", true},
      {"none", "mp3", "mp3", true},
      {"mp4a.40.2", "m4a", "m4a", true},
      {"", "m4a", "m4a", true},
      {"aac", "aac", "m4a", true},
      {"opus", "webm", "opus", true},
      {"opus", "webm", "mp3", false},
      {"mp4a.40.2", "m4a", "mp3", false},
      {"mp3", "mp3", "m4a", false},
      {"vorbis", "webm", "opus", false},
      {"", "webm", "opus", false},  // Opus or Vorbis: the extension does not tell
      {"", "", "mp3", false},
      {"flac", "flac", "mp3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolKeepsSourceAudio(sourceAudioCodec(c.acodec, c.ext), c.target), c.kept)
        << c.acodec << " " << c.ext << " -> " << c.target;
  }
}

TEST(AudioLabel, TheLabelFollowsTheFileOnlyForAFixedLossyRate) {
  struct Case {
    const char* mode;
    const char* quality;
    const char* format;
    bool follows;
  };
  const Case cases[] = {
      {"audio", "320", "mp3", true},  {"Audio", "192 kbps", "", true}, {"audio", "128", "m4a", true},
      {"audio", "160", "opus", true}, {"audio", "best", "mp3", false}, {"audio", "", "mp3", false},
      {"audio", "320", "wav", false}, {"audio", "320", "flac", false}, {"video", "320", "mp3", false},
  };
  for (const Case& c : cases) {
    DownloadRequest r;
    r.mode = c.mode == std::string_view("video") ? DownloadMode::video : DownloadMode::audio;
    r.audioQuality = c.quality;
    r.audioFormat = c.format;
    EXPECT_EQ(audioLabelFollowsFile(r), c.follows) << c.mode << " " << c.quality << " " << c.format;
  }
}

// The file's own stream rate first, then the source's declared average,
// then the file's overall rate.
TEST(AudioLabel, KeptRateSources) {
  EXPECT_EQ(keptAudioKbps(128000, 160.4, 190000), 128);
  EXPECT_EQ(keptAudioKbps(127600, 0, 0), 128);
  EXPECT_EQ(keptAudioKbps(0, 129.852, 190000), 130);
  EXPECT_EQ(keptAudioKbps(0, 0, 190400), 190);
  EXPECT_EQ(keptAudioKbps(0, 0, 0), 0);
  EXPECT_EQ(keptAudioKbps(0, -3, 0), 0);
}

TEST(AudioLabel, LabelBetweenPrefixAndSuffix) {
  EXPECT_EQ(labelBetween("Folge 1 - 128K.mp3", "Folge 1 - ", ".mp3"), "128K");
  EXPECT_EQ(labelBetween("Folge 1 - 64K.mp3", "Folge 1 - ", ".mp3"), "64K");
  EXPECT_EQ(labelBetween("Folge 1 - 1000K.mp3", "Folge 1 - ", ".mp3"), "1000K");
  EXPECT_EQ(labelBetween("Folge 1 - 128k.mp3", "Folge 1 - ", ".mp3"), "");
  EXPECT_EQ(labelBetween("Folge 1 - 12a8K.mp3", "Folge 1 - ", ".mp3"), "");
  EXPECT_EQ(labelBetween("Folge 12 - 128K.mp3", "Folge 1 - ", ".mp3"), "");
  EXPECT_EQ(labelBetween("Folge 1 - 128K.m4a", "Folge 1 - ", ".mp3"), "");
  EXPECT_EQ(labelBetween("Folge 1 - K.mp3", "Folge 1 - ", ".mp3"), "");
  EXPECT_EQ(labelBetween("[128K] Folge 1.mp3", "[", "] Folge 1.mp3"), "128K");
}

// A lossless file holds neither the requested rate nor the source's, so
// its name carries no bit-rate label whatever the name options say: the
// preview and the job's own template give the same name without one. A
// lossy target keeps its label.
TEST(AudioLabel, ALosslessTargetsNameCarriesNoRate) {
  struct Case {
    const char* why;
    const char* format;
    const char* quality;
    const char* pattern;
    bool custom;
    bool options;  // false: an older request's audio-only flags
    const char* name;
  };
  const Case cases[] = {
      {"page defaults", "wav", "320", "{title} - {quality}", false, true, "Folge 1.wav"},
      {"page defaults", "FLAC", "192", "{title} - {quality}", false, true, "Folge 1.flac"},
      {"best rate", "wav", "best", "{title} - {quality}", false, true, "Folge 1.wav"},
      {"custom pattern at best", "wav", "best", "{title} ({quality})", true, true, "Folge 1.wav"},
      {"custom pattern, quality first", "flac", "320", "{quality} - {title}", true, true, "Folge 1.flac"},
      {"custom pattern of the quality alone", "wav", "320", "{quality}", true, true, "Folge 1.wav"},
      {"older request", "wav", "320", "{title} - {quality}", false, false, "Folge 1.wav"},
      {"lossy target keeps its label", "mp3", "320", "{title} - {quality}", false, true, "Folge 1 - 320K.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.format + " at " + c.quality);
    FilenamePreviewRequest p;
    p.mode = DownloadMode::audio;
    p.audioFormat = c.format;
    p.audioQuality = c.quality;
    p.pattern = c.pattern;
    p.title = "Folge 1";
    p.source = "127.0.0.1";
    p.filenameQuality = true;
    p.filenameCustomPattern = c.custom;
    DownloadRequest r;
    r.mode = DownloadMode::audio;
    r.audioFormat = c.format;
    r.audioQuality = c.quality;
    r.pattern = c.pattern;
    r.title = "Folge 1";
    r.source = "127.0.0.1";
    r.analysisValidated = true;
    r.filenameOptionsEnabled = c.options;
    r.filenameQuality = c.options;
    r.filenameCustomPattern = c.custom;
    r.audioFilenameQuality = !c.options;
    if (c.options) {
      const FilenamePreviewResult shown = buildDownloadFilenamePreview(p);
      EXPECT_EQ(shown.filename, c.name);
      const bool lossy = c.format == std::string_view("mp3");
      EXPECT_EQ(shown.exact, !lossy);
      EXPECT_EQ(shown.labelFromFile, lossy);
    }

    // The job's own template from the same request, as a download makes it.
    const mediaProbePayload payload = *downloadPreparationPayload(r);
    r = normalizeDownloadRequestFilenameFields(resolveDownloadFilenameOptions(r), r);
    const std::string outputTemplate = buildJobOutputTemplate(r, true, payload, 255, 0, 255).outputTemplate;
    const std::optional<std::string> base = literalTemplateBase(outputTemplate);
    ASSERT_TRUE(base) << outputTemplate;
    EXPECT_EQ(*base + "." + requestedOutputExtension(r), c.name);
  }
}

}  // namespace
}  // namespace kavrin
