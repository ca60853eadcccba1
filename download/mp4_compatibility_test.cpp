/*
 * Tests the MP4 path from the arguments given to the download tool to the verdict on the finished
 * file. Packages, media files, records and small shell scripts are made in a temporary folder, so
 * the checks run against real files and real child processes. The pure parts, the reading of
 * failure lines and of probe results, are tested with tables of input and expected text. Most
 * expectations compare the whole German text, so a changed wording in the program needs the same
 * change here.
 */
#include "download/mp4_compatibility.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The plug-in's module as it lies in the source tree, from which the package tests build their zip
// files.
fs::path sourceModule() {
  return testing::sourceDir() / "ytdlp_postprocessor/yt_dlp_plugins/postprocessor/kavrin_quicktime.py";
}

// "audio" gives an audio job; any other mode, the empty one included, gives a video job. The link
// merely fills the request, as these tests download nothing.
DownloadRequest job(std::string mode, std::string videoFormat) {
  DownloadRequest r;
  r.url = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  r.mode = mode == "audio" ? DownloadMode::audio : DownloadMode::video;
  r.videoFormat = std::move(videoFormat);
  return r;
}

TEST(MP4Compatibility, ArgumentsAndEnvironmentOfAJob) {
  auto exe = runningExecutablePath();
  ASSERT_TRUE(exe.has_value());
  const std::string folder = compatibilityPluginFolder(*exe);
  // The package must lie where the running test program looks for it, in Resources beside its own
  // folder; without it the argument tests below cannot succeed.
  EXPECT_TRUE(fs::is_regular_file(folder + "/quicktime.zip")) << folder;

  // Jobs off the path: audio, and video in another container. The last one, audio with "mp4",
  // shows that the mode outweighs the format.
  for (const auto& request : {job("audio", ""), job("video", "mkv"), job("video", "webm"), job("audio", "mp4")}) {
    auto none = platformMP4DownloadArgs("/tmp/stage", request);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->args.empty());
    EXPECT_TRUE(none->env.empty());
  }

  struct Case {
    DownloadRequest request;
    std::string mode;
  };
  // Blanks and capitals must not keep a job off the path. Turning compatibility off would allow
  // the local mode, but the expected "portable" and the "false" for AV1 sources hold where the
  // machine has no hardware AV1 decoder.
  DownloadRequest older = job("video", " MP4 ");
  older.mp4OlderMacCompatibility = false;  // without hardware AV1 the portable mode stays
  DownloadRequest newer = job("", "");
  newer.mp4OlderMacCompatibility = true;
  // Three ways to land on the path, with an empty format, a spelled-out one and an empty mode,
  // must give the same arguments.
  for (const auto& request : {job("video", ""), older, newer}) {
    auto got = platformMP4DownloadArgs("/tmp/KAVRIN-download-1", request);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->args, (Args{"--no-plugin-dirs", "--plugin-dirs", folder, "--use-postprocessor", "KavrinQuickTime",
                               "--use-postprocessor", "KavrinQuickTimeSelect:when=after_filter"}));
    // The probe runs as the small program beside the executable; the record
    // lies in the staging folder under a name that differs for every job.
    const std::string probe = fs::path(*exe).parent_path() / "kavrin-probe";
    ASSERT_TRUE(got->record.starts_with("/tmp/KAVRIN-download-1/.kavrin-verified-")) << got->record;
    // The name ends in 16 random bytes written as 32 hex digits.
    EXPECT_EQ(got->record.size(), std::string("/tmp/KAVRIN-download-1/.kavrin-verified-").size() + 32);
    // The order of the entries is part of the comparison, with the record last because it is
    // appended after the others.
    EXPECT_EQ(got->env, (Args{"KAVRIN_QT_APP=" + probe, "KAVRIN_QT_STAGE=/tmp/KAVRIN-download-1",
                              "KAVRIN_QT_MODE=portable", "KAVRIN_QT_PREFER_AV1_SOURCE=false",
                              "KAVRIN_QT_EMBED=metadata,thumbnail", "KAVRIN_QT_RECORD=" + got->record}));
    // The same request asked again must get another name, since the name is drawn anew and not
    // derived from the job.
    EXPECT_NE(platformMP4DownloadArgs("/tmp/KAVRIN-download-1", request)->record, got->record);
    EXPECT_FALSE(usesLocalCompatibilityMode(request));
  }
  // A build without the probe's program leaves the executable's probe mode.
  EXPECT_EQ(playbackCheckProgram("/nonexistent/bin/kavrin"), "/nonexistent/bin/kavrin");
  // The ".." takes away "bin", so the result lies beside that folder and not in it.
  EXPECT_EQ(compatibilityPluginFolder("/opt/k/bin/kavrin"), "/opt/k/Resources/kavrin-plugins");
}

// A package that yt-dlp could not use is refused before the tool starts,
// with the details of the job's QUICKTIME_MP4_FAILED error.
TEST(MP4Compatibility, UnusablePackagesAreRefusedUpFront) {
  // The executable is a path that is never created: the plug-in folder is worked out from its text
  // alone, so the test needs just the Resources side on disk.
  testing::ScopedTestEnv env;
  const fs::path exe = env.root() / "app" / "bin" / "kavrin";
  const fs::path plugins = env.root() / "app" / "Resources" / "kavrin-plugins";
  fs::create_directories(plugins);
  const fs::path zip = plugins / "quicktime.zip";
  const fs::path module = sourceModule();

  // Builds a fresh zip at the package's place with Python's zipfile. The arguments are the zip,
  // the text to pack, the member's name and "1" for stored or "0" for deflated. It returns nothing
  // because ASSERT_EQ needs a void function.
  auto pack = [&](const std::string& content, bool stored, const std::string& member) {
    fs::remove(zip);
    const fs::path text = env.root() / "module.py";
    testing::writeFile(text, content);
    auto run = testing::runCommand(
        {testing::kPython, "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED if sys.argv[4] == '1' else zipfile.ZIP_DEFLATED) "
         "as z:\n"
         "    z.write(sys.argv[2], sys.argv[3])\n",
         zip.string(), text.string(), member, stored ? "1" : "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  };
  // Runs the whole check again on each call, so it sees the package as it lies there at that
  // moment.
  auto attempt = [&] { return mp4DownloadArgsForExecutable(exe.string(), "/tmp/stage", job("video", "mp4")); };
  const std::string label = "QuickTime-Plugin konnte nicht geöffnet werden";
  const std::string real = testing::readFile(module);

  // Nothing has been packed yet, so the look at the path fails with ENOENT, and its text and
  // number follow the label.
  auto missing = attempt();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), label + " \u2013 No such file or directory (errno 2)");

  struct Case {
    const char* name;
    std::string content;
    bool stored;
    std::string member;
    bool usable;
  };
  // A package is usable when the module lies at its full path in the zip and holds both
  // post-processor classes. Both ways of packing must be readable; one class alone or the right
  // module under another path is refused.
  const Case cases[] = {
      {"the real module, deflated", real, false, "yt_dlp_plugins/postprocessor/kavrin_quicktime.py", true},
      {"the real module, stored", real, true, "yt_dlp_plugins/postprocessor/kavrin_quicktime.py", true},
      {"a module without the classes", "x = 1\n", false, "yt_dlp_plugins/postprocessor/kavrin_quicktime.py", false},
      {"only one class", "class KavrinQuickTimePP(object):\n    pass\n", false,
       "yt_dlp_plugins/postprocessor/kavrin_quicktime.py", false},
      {"module elsewhere", real, false, "kavrin_quicktime.py", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pack(c.content, c.stored, c.member);
    auto got = attempt();
    EXPECT_EQ(got.has_value(), c.usable);
    if (!got) {
      // The label stands alone here: the file could be opened, so there is no system cause to add.
      EXPECT_EQ(got.error().message(), label);
    }
  }

  fs::remove(zip);
  // A regular file that can be opened but has no zip structure ends in the same refusal.
  testing::writeFile(zip, "not a zip at all");
  ASSERT_FALSE(attempt().has_value());
  EXPECT_EQ(attempt().error().message(), label);

  // A link in the package's place, even to a good package.
  pack(real, false, "yt_dlp_plugins/postprocessor/kavrin_quicktime.py");
  // The good package is moved aside and linked to, so the link is the one thing wrong with it.
  // Just the start of the message is compared, as a system text may follow the label.
  fs::rename(zip, plugins / "real.zip");
  fs::create_symlink(plugins / "real.zip", zip);
  ASSERT_FALSE(attempt().has_value());
  EXPECT_EQ(attempt().error().message().substr(0, label.size()), label);

  // The label becomes the technical detail, while the message for the user stays general. The
  // source name is derived from the link.
  const SourceErrorInfo error = quickTimeSourceError("https://www.zdf.de/x", label);
  EXPECT_EQ(error.Code, kErrQuickTimeMP4Failed);
  EXPECT_EQ(error.Source, "zdf");
  EXPECT_EQ(error.Title, "QuickTime-MP4");
  EXPECT_EQ(error.Message, "Die MP4 konnte nicht für QuickTime vorbereitet werden.");
  EXPECT_EQ(error.TechnicalDetails, label);
  EXPECT_TRUE(error.Retryable);
  EXPECT_FALSE(error.AutoRetryable);
}

// The plug-in reports its failure as one line of stage/reason pairs in the tool's output. The
// table runs such outputs through the parser and the text builder together; no value means that
// the output holds no failure of the plug-in.
TEST(MP4Compatibility, PluginFailureLines) {
  struct Case {
    std::string output;
    std::optional<std::string> want;
  };
  // In "averror--22" the first dash separates and the second is the sign, so the number is -22.
  // Pairs with an unknown stage or reason, like x/timeout and file/bogus, are dropped while those
  // after them still count. So is exit-99999999999, whose number is too large. If no pair is left,
  // a general sentence takes their place. 1840 seconds read as 30 minutes 40 seconds, and 7200 as
  // 120 minutes with no seconds part.
  const Case cases[] = {
      {"[download] 100%\nERROR: Postprocessing: KAVRIN_QT_MP4_FAILED ffmpeg/averror--22 avfoundation/decode-video "
       "file/no-space\n",
       "Konvertierung (FFmpeg) \u2013 FFmpeg-Fehlercode -22\nWiedergabeprüfung (AVFoundation) \u2013 Videospur "
       "konnte nicht dekodiert werden"},
      {"  ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED x/timeout file/bogus ffprobe/exit-3 software/errno-28\n",
       "Medienprüfung (ffprobe) \u2013 Exitcode 3\nFFmpeg mit Software-Encoder \u2013 Betriebssystemfehler 28"},
      {"ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED hardware/exit-99999999999 metadata/no-video\n",
       "Mediendaten \u2013 Keine Videospur gefunden"},
      // A timeout names the limit the tool hit; one without a limit is the
      // check's own 30 seconds.
      {"ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED software/timeout-1840 ffprobe/timeout-30\n",
       "FFmpeg mit Software-Encoder \u2013 Zeitüberschreitung nach 30 Minuten 40 Sekunden\n"
       "Medienprüfung (ffprobe) \u2013 Zeitüberschreitung nach 30 Sekunden"},
      {"ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED ffmpeg/timeout-0 ffmpeg/timeout-7200 avfoundation/timeout\n",
       "Konvertierung (FFmpeg) \u2013 Zeitüberschreitung nach 120 Minuten\n"
       "Wiedergabeprüfung (AVFoundation) \u2013 Zeitüberschreitung nach 30 Sekunden"},
      {"ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED nothing/known file\n",
       "Der QuickTime-Postprozessor hat keine nähere Ursache gemeldet."},
      {"ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED\n",
       "Der QuickTime-Postprozessor hat keine nähere Ursache gemeldet."},
      // Only the first failure line counts.
      {"ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED file/changed\n"
       "ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED file/io\n",
       "Dateizugriff \u2013 Quelldatei wurde während der Verarbeitung ersetzt"},
      {"ERROR: Postprocessing: KAVRIN_QT_MP4_FAILEDfile/io\n", std::nullopt},
      {"ERROR: [generic] Unable to download webpage: HTTP Error 404\n", std::nullopt},
      {"", std::nullopt},
      // yt-dlp's answer to a package without the post-processors.
      {"Traceback (most recent call last):\n  File \"yt_dlp/postprocessor/__init__.py\", line 52\n"
       "KeyError: 'KavrinQuickTimePP'\n",
       "QuickTime-Plugin konnte nicht geöffnet werden"},
  };
  // transform applies the text builder only when a failure was found, so the missing value passes
  // through to the comparison.
  for (const auto& c : cases)
    EXPECT_EQ(quickTimeFailureIn(c.output).transform(quickTimeFailureText), c.want) << c.output;

  // The job decides by the codes, never by the text made from them.
  const auto onlyAudio = quickTimeFailureIn("ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED metadata/no-video\n");
  // The stage and the reason must be readable as codes, without going through the text.
  ASSERT_TRUE(onlyAudio.has_value());
  EXPECT_TRUE(onlyAudio->has(QuickTimeReason::noVideo));
  ASSERT_EQ(onlyAudio->causes.size(), 1u);
  EXPECT_EQ(onlyAudio->causes[0].stage, QuickTimeStage::metadata);
  const auto converting = quickTimeFailureIn("ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED ffmpeg/exit-1\n");
  ASSERT_TRUE(converting.has_value());
  EXPECT_FALSE(converting->has(QuickTimeReason::noVideo));
  // "exit-1" splits into the reason exitCode and the number 1.
  EXPECT_EQ(converting->causes.at(0).reason, QuickTimeReason::exitCode);
  EXPECT_EQ(converting->causes.at(0).number, 1);

  // The cause shows up in the text and is also kept in the error, where systemErrno() must still
  // give ENOSPC. Without a cause, the label is the whole message.
  const Error full = quickTimeSystemError("Etikett", std::error_code(ENOSPC, std::system_category()));
  EXPECT_EQ(full.message(), "Etikett \u2013 No space left on device (errno 28)");
  EXPECT_EQ(full.systemErrno(), ENOSPC);
  EXPECT_EQ(quickTimeSystemError("Etikett").message(), "Etikett");
}

using ToolOutcome = std::expected<ToolOutput, Error>;

// Stands for a probe that ran to its end, whatever its exit code. The code comes first here but
// last in ToolOutput.
ToolOutcome exited(int code, std::string out, std::string err = {}) {
  return ToolOutput{std::move(out), std::move(err), code};
}

// A verdict as the user reads it: nothing for a pass.
std::optional<std::string> verdictText(const std::expected<void, Error>& verdict) {
  // No value stands for a pass, so a pass and an error with an empty text cannot be confused.
  if (verdict) return std::nullopt;
  return verdict.error().message();
}

TEST(MP4Compatibility, FinalProbeVerdicts) {
  // Three runs without a usable answer: one with exit code -1 and no output, one that failed to
  // start with an errno, and one that failed to start without. The last must show the label alone,
  // with no errno 0 behind it.
  const ToolOutcome signaled = exited(-1, "");
  const ToolOutcome notStarted =
      std::unexpected(commandError(CommandErrorKind::NotStarted, "fork/exec /x: No such file or directory", ENOENT));
  const ToolOutcome misused = std::unexpected(commandError(CommandErrorKind::NotStarted, "exec: already started"));
  struct Case {
    ToolOutcome run;
    std::optional<std::string> want;
  };
  // The third number holds the passed checks, 1 for video and 2 for audio. "1 1 1" with exit code
  // 1 therefore blames the audio, "1 1 2" the video and "2 1 0" both. "1 1 3" names no culprit, so
  // the exit code is all that is left to say. Where a track line is present it outranks the
  // counts, the first of two such lines wins, and a line with an unknown reason or a code like "x"
  // is ignored.
  const Case cases[] = {
      {exited(0, "1 1 3\n"), std::nullopt},
      {exited(1, "1 1 1\n"),
       "AVFoundation-Abschlussprüfung \u2013 Audiospur hat die Wiedergabeprüfung nicht bestanden "
       "(Exitcode 1)."},
      {exited(1, "1 1 2\n"),
       "AVFoundation-Abschlussprüfung \u2013 Videospur hat die Wiedergabeprüfung nicht bestanden "
       "(Exitcode 1)."},
      {exited(1, "2 1 0\n"),
       "AVFoundation-Abschlussprüfung \u2013 Video- und Audiospuren haben die "
       "Wiedergabeprüfung nicht bestanden (Exitcode 1)."},
      {exited(1, "0 1 3\n"), "AVFoundation-Abschlussprüfung \u2013 Keine lesbare Videospur gefunden (Exitcode 1)."},
      {exited(1, "1 1 3\n"), "AVFoundation-Abschlussprüfung \u2013 Exitcode 1."},
      {exited(1, ""), "AVFoundation-Abschlussprüfung \u2013 Exitcode 1."},
      {exited(1, "1 1 1\n", "noise\nKAVRIN_QT_TRACK audio codec 0\n"),
       "AVFoundation-Abschlussprüfung \u2013 Audiospur \u2013 Codec fällt außerhalb des gewählten QuickTime-Profils"},
      {exited(1, "1 1 2\n", "KAVRIN_QT_TRACK video sample -1094995529\nKAVRIN_QT_TRACK audio codec 0\n"),
       "AVFoundation-Abschlussprüfung \u2013 Videospur \u2013 macOS konnte keine Bild- oder Audiodaten dekodieren "
       "(Apple-Fehlercode -1094995529)"},
      {exited(1, "1 1 2\n", "KAVRIN_QT_TRACK video bogus 3\nKAVRIN_QT_TRACK video start x\n"),
       "AVFoundation-Abschlussprüfung \u2013 Videospur hat die Wiedergabeprüfung nicht bestanden (Exitcode 1)."},
      {signaled, "AVFoundation-Abschlussprüfung \u2013 Exitcode -1."},
      {notStarted,
       "AVFoundation-Abschlussprüfung konnte nicht gestartet werden \u2013 No such file or directory "
       "(errno 2)"},
      {misused, "AVFoundation-Abschlussprüfung konnte nicht gestartet werden"},
  };
  for (const auto& c : cases) {
    // On a mismatch the probe's output, or the error of a run that gave none, tells which case it
    // was.
    EXPECT_EQ(verdictText(quickTimeFinalProbeVerdict(c.run)), c.want) << (c.run ? c.run->out : c.run.error().message());
  }

  // A cancelled run keeps its own text, with no probe label before it.
  CancelSource stopped;
  stopped.cancel();
  EXPECT_EQ(verdictText(quickTimeFinalProbeVerdict(std::unexpected(stopped.token().error()))),
            stopped.token().errorText());
}

TEST(MP4Compatibility, VerificationRunsTheProgramsProbe) {
  testing::ScopedTestEnv env;
  const fs::path dir = env.root() / "out";
  fs::create_directories(dir);
  // The capital ending is on purpose: the check of the ending must not depend on case.
  const std::string good = (dir / "Clip.MP4").string();
  // One second of test picture and tone is enough for the probe to decode both tracks.
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                      "sine=duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-f",
                      "mp4", good});
  // The right ending but no video track, so the ending check lets it through and the probe has to
  // refuse it.
  const std::string audioOnly = (dir / "Audio.mp4").string();
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", audioOnly});
  // This test program takes the place of the application and answers its probe flag.
  const std::string harness = testing::kavrinCallPath().string();
  const DownloadRequest request = job("video", "");
  const auto limit = std::chrono::seconds(30);

  // No record is given here, so the verdict must come from a real run of the probe.
  EXPECT_EQ(verdictText(verifyPlatformMP4OutputsWith(harness, {}, {good}, request, limit)), std::nullopt);
  // The good file comes first, so the failure shows that the check goes on to the second file.
  EXPECT_EQ(verdictText(verifyPlatformMP4OutputsWith(harness, {}, {good, audioOnly}, request, limit)),
            "AVFoundation-Abschlussprüfung \u2013 Keine lesbare Videospur gefunden (Exitcode 1).");
  // Clip.mkv is never created: the ending is refused before the file is looked for, and before the
  // good file behind it gets its turn.
  EXPECT_EQ(verdictText(verifyPlatformMP4OutputsWith(harness, {}, {(dir / "Clip.mkv").string(), good}, request, limit)),
            "QuickTime-Abschlussprüfung \u2013 die Ausgabedatei hat keine MP4-Endung.");
  // The ".mp4" belongs to the folder, and the file itself has no ending.
  EXPECT_EQ(
      verdictText(verifyPlatformMP4OutputsWith(harness, {}, {(dir / "x.mp4" / "noext").string()}, request, limit)),
      "QuickTime-Abschlussprüfung \u2013 die Ausgabedatei hat keine MP4-Endung.");
  // An empty list has to fail rather than pass for want of anything to check.
  EXPECT_EQ(verdictText(verifyPlatformMP4Outputs({}, {}, request)),
            "QuickTime-Abschlussprüfung \u2013 keine fertige Mediendatei gefunden.");
  // The program cannot be started at all, which must read differently from a failed check.
  EXPECT_EQ(verdictText(verifyPlatformMP4OutputsWith((dir / "no-such-program").string(), {}, {good}, request, limit)),
            "AVFoundation-Abschlussprüfung konnte nicht gestartet werden \u2013 No such file or directory (errno 2)");

  // A file the plug-in's record names as passed in the job's mode is not
  // checked again; a record of another mode, of another file or one that is
  // not a regular file leaves the check to the probe.
  const fs::path failing = env.root() / "failing";
  // This probe always fails, so a pass in the cases below proves that the record was believed and
  // the probe was not run.
  testing::writeFile(failing, "#!/bin/sh\necho '1 1 1'\nexit 1\n");
  fs::permissions(failing, fs::perms::owner_all);
  struct stat st{};
  ASSERT_EQ(::lstat(good.c_str(), &st), 0);
  // Writes a record line with the file's true values, apart from the mode and inode passed in, so
  // each case is wrong in one chosen point. The path is written too, but recordedAsVerified does
  // not compare it.
  auto line = [&](const char* mode, ino_t ino) {
    return fmt::format(R"({{"path": "{}", "mode": "{}", "dev": {}, "ino": {}, "size": {}, "mtime_ns": {}}})", good,
                       mode, st.st_dev, ino, st.st_size,
                       static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec) +
           "\n";
  };
  const fs::path record = dir / ".kavrin-verified-1";
  const std::string failed =
      "AVFoundation-Abschlussprüfung \u2013 Audiospur hat die Wiedergabeprüfung nicht bestanden "
      "(Exitcode 1).";
  // The request is portable. A local line before the matching one must not end the search, while a
  // local line alone or an inode one too high leaves the file unverified. Text that is no JSON, a
  // number given as text and an array are passed over, and the good line after them still counts.
  for (const auto& [content, passes] :
       std::vector<std::pair<std::string, bool>>{{line("local", st.st_ino) + line("portable", st.st_ino), true},
                                                 {line("local", st.st_ino), false},
                                                 {line("portable", st.st_ino + 1), false},
                                                 {"not a record\n", false},
                                                 // A line of other types is passed over, not the record.
                                                 {R"({"mode": "portable", "ino": "1", "dev": -1})"
                                                  "\n[]\n" +
                                                      line("portable", st.st_ino),
                                                  true}}) {
    testing::writeFile(record, content);
    EXPECT_EQ(verdictText(verifyPlatformMP4OutputsWith(failing.string(), {}, {good}, request, limit, record.string())),
              passes ? std::nullopt : std::optional<std::string>(failed))
        << content;
  }
  // A folder now lies in the record's place; it is no regular file, so the record is ignored and
  // the failing probe decides.
  fs::remove(record);
  fs::create_directories(record);
  EXPECT_EQ(verdictText(verifyPlatformMP4OutputsWith(failing.string(), {}, {good}, request, limit, record.string())),
            failed);

  // A probe that hangs is stopped at the limit.
  const fs::path hang = env.root() / "hang";
  // The background sleep inherits the script's output and would hold it open after the script
  // itself is stopped. The run must therefore end both without waiting for that output to close.
  testing::writeFile(hang, "#!/bin/sh\nsleep 30 &\nexec sleep 30\n");
  fs::permissions(hang, fs::perms::owner_all);
  const auto start = std::chrono::steady_clock::now();
  // The limit is 300 milliseconds, yet the text speaks of 30 seconds, because that text is fixed
  // and does not follow the limit passed in.
  EXPECT_EQ(
      verdictText(verifyPlatformMP4OutputsWith(hang.string(), {}, {good}, request, std::chrono::milliseconds(300))),
      "AVFoundation-Abschlussprüfung \u2013 Zeitüberschreitung nach 30 Sekunden.");
  // Without the stop the run would last as long as the sleeps, 30 seconds; the bound is scaled for
  // slow machines.
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::scaledLimit(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace kavrin
