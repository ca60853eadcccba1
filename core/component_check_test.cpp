/*
 * Tests the component check along two routes: through a separate harness process whose JSON answer
 * is parsed, and directly on an App whose search folders are set before it is built. Scripts or
 * links in temporary folders play working, broken or absent tools, often with the real tools
 * folder placed second to supply the rest. The version and time tests at the end call the text
 * functions directly and need no App or tools.
 */
#include "core/component_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/json.h"
#include "base/session_events.h"
#include "core/app.h"
#include "testing/test_env.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Looks at direct entries only. The folder must exist, because this form of directory_iterator
// throws when it cannot open it.
bool toolCheckLogsLeft(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with("KAVRIN-tool-check-")) return true;
  }
  return false;
}

// CheckComponents through the harness, exactly as the page sees it.
Json checkThroughHarness(const std::vector<fs::path>& toolDirs) {
  // Folders keep their order, which matters because the first one holding a tool decides: {broken,
  // partial} becomes --tools-dir broken --tools-dir partial CheckComponents.
  std::vector<std::string> argv{testing::kavrinCallPath().string()};
  for (const auto& d : toolDirs) {
    argv.push_back("--tools-dir");
    argv.push_back(d.string());
  }
  argv.push_back("CheckComponents");
  auto r = testing::runCommand(argv);
  // ASSERT_EQ cannot be used in a function that returns a value, so a failed run is noted and its
  // output is still parsed.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return parseJsonText(r.out);
}

TEST(CheckComponents, RealToolsAreFoundAndTheBackEndIsReady) {
  testing::ScopedTestEnv env;
  // No seam: the harness looks beside itself and in its "tools" folder.
  Json j = checkThroughHarness({});
  ASSERT_TRUE(j.is_object()) << j;
  for (const char* key : {"ytDlp", "ffmpeg", "ffprobe", "deno"}) {
    const Json& s = j[key];
    EXPECT_EQ(s["state"], "found") << key << ": " << s;
    EXPECT_EQ(s["label"], "Gefunden");
    // The JSON key and the file name differ for one tool: ytDlp must end in /yt-dlp, while deno
    // ends in /deno. The std::string makes == compare the text and not two pointers.
    EXPECT_TRUE(
        s["detail"].get<std::string>().ends_with(key == std::string("ytDlp") ? "/yt-dlp" : std::string("/") + key));
    // An empty displayVersion is left out of the JSON, so the default turns an absent key into the
    // empty text that fails here.
    EXPECT_FALSE(s.value("displayVersion", "").empty()) << key;
  }
  EXPECT_EQ(j["backend"], (Json{{"state", "ready"}, {"label", "Bereit"}}));
  EXPECT_FALSE(toolCheckLogsLeft(env.tmp()));
}

// The checks read the tools' output through a pipe: without a usable
// temporary folder the working tools are still found.
TEST(CheckComponents, WorkingToolsAreFoundWithoutATemporaryFolder) {
  testing::ScopedTestEnv env;
  env.set("TMPDIR", (env.root() / "gone").string());
  Json j = checkThroughHarness({});
  ASSERT_TRUE(j.is_object()) << j;
  for (const char* key : {"ytDlp", "ffmpeg", "ffprobe", "deno"}) EXPECT_EQ(j[key]["state"], "found") << key;
  EXPECT_EQ(j["backend"]["state"], "ready");
}

TEST(CheckComponents, MissingAndBrokenToolsMakeTheBackEndNotReady) {
  testing::ScopedTestEnv env;
  const auto partial = env.root() / "partial";
  fs::create_directories(partial);
  fs::create_symlink(testing::toolsDir() / "ffmpeg", partial / "ffmpeg");
  fs::create_symlink(testing::toolsDir() / "ffprobe", partial / "ffprobe");
  Json missing = checkThroughHarness({partial});
  EXPECT_EQ(missing["ytDlp"], (Json{{"state", "missing"}, {"label", "Fehlt"}}));
  EXPECT_EQ(missing["deno"], (Json{{"state", "missing"}, {"label", "Fehlt"}}));
  EXPECT_EQ(missing["ffmpeg"]["state"], "found");
  EXPECT_EQ(missing["backend"],
            (Json{{"state", "missing"}, {"label", "Nicht bereit"}, {"detail", "Fehlende Komponente: yt-dlp, deno"}}));

  // ffprobe without execute bits in the first folder decides, even though a
  // working copy lies in the next; an invalid tool hides the missing ones.
  const auto broken = env.root() / "broken";
  fs::create_directories(broken);
  // A copy and not a link, because fs::permissions follows links and would then try to change
  // /bin/true itself.
  fs::copy_file("/bin/true", broken / "ffprobe");
  fs::permissions(broken / "ffprobe", fs::perms::owner_read | fs::perms::owner_write);
  Json invalid = checkThroughHarness({broken, partial});
  EXPECT_EQ(invalid["ffprobe"],
            (Json{{"state", "invalid"}, {"label", "Nicht lauffähig"}, {"detail", (broken / "ffprobe").string()}}));
  EXPECT_EQ(invalid["backend"],
            (Json{{"state", "invalid"}, {"label", "Nicht bereit"}, {"detail", "Ungültige Komponente: ffprobe"}}));
  EXPECT_FALSE(toolCheckLogsLeft(env.tmp()));
}

// The four health checks run at the same time: each stand-in answers its
// version only once all four have started, and gives up (so counts as not
// runnable) when the others do not come within a few seconds.
TEST(CheckComponents, TheFourHealthChecksRunAtOnce) {
  testing::ScopedTestEnv env;
  const auto dir = env.root() / "meeting";
  // The marks need a folder of their own, since each script counts every entry in it and the tool
  // files would count too.
  const auto marks = env.root() / "marks";
  fs::create_directories(dir);
  fs::create_directories(marks);
  const std::pair<const char*, const char*> tools[] = {
      {"yt-dlp", "2026.01.15"},
      {"ffmpeg", "ffmpeg version 7.1.1 Copyright (c) 2000-2025"},
      {"ffprobe", "ffprobe version 7.1.1 Copyright (c) 2007-2025"},
      {"deno", "deno 2.1.4 (stable, release, x86_64-unknown-linux-gnu)"},
  };
  for (const auto& [name, line] : tools) {
    // Each script leaves its mark, then polls until four marks exist. After 300 sleeps of 0.02 s,
    // about 6 s, it exits with 1. If the checks ran one after another, the first script would see
    // a single mark, run out of turns and make its tool invalid.
    testing::writeFile(dir / name,
                       "#!/bin/sh\n"
                       "touch '" +
                           (marks / name).string() +
                           "'\n"
                           "n=0\n"
                           "while [ \"$(ls '" +
                           marks.string() +
                           "' | wc -l)\" -lt 4 ]; do\n"
                           "  n=$((n + 1)); [ $n -gt 300 ] && exit 1\n"
                           "  sleep 0.02\n"
                           "done\n"
                           "echo '" +
                           line + "'\n");
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{dir};
  App app(seams);
  const ComponentCheckResult result = CheckComponents(&app);
  EXPECT_EQ(result.ytDlp.state, ComponentState::found);
  EXPECT_EQ(result.ytDlp.displayVersion, "2026.01.15");
  EXPECT_EQ(result.ffmpeg.state, ComponentState::found);
  EXPECT_EQ(result.ffmpeg.displayVersion, "7.1.1");
  EXPECT_EQ(result.ffprobe.state, ComponentState::found);
  EXPECT_EQ(result.ffprobe.detail, (dir / "ffprobe").string());
  EXPECT_EQ(result.deno.state, ComponentState::found);
  EXPECT_EQ(result.deno.displayVersion, "2.1.4");
  EXPECT_EQ(result.backend.state, ComponentState::ready);
}

// A yt-dlp that prints its usage for "--version" and exits 0 is broken, not
// found with the version "Usage:".
TEST(CheckComponents, AUsageLineIsNoVersion) {
  testing::ScopedTestEnv env;
  const auto dir = env.root() / "broken";
  testing::writeFile(dir / "yt-dlp", "#!/bin/sh\necho 'Usage: yt-dlp [OPTIONS] URL [URL...]'\n");
  fs::permissions(dir / "yt-dlp", fs::perms::owner_all);
  AppTestSeams seams;
  // The real folder comes second: it supplies the other tools, but its yt-dlp must not stand in
  // for the broken one found first.
  seams.toolSearchDirs = std::vector<fs::path>{dir, testing::toolsDir()};
  App app(seams);
  const ComponentCheckResult result = CheckComponents(&app);
  EXPECT_EQ(result.ytDlp.state, ComponentState::invalid) << result.ytDlp.displayVersion;
  EXPECT_EQ(result.ytDlp.displayVersion, "");
  EXPECT_EQ(result.ffmpeg.state, ComponentState::found);
  EXPECT_NE(result.backend.state, ComponentState::ready);
}

// A working tool that prints a warning before its version, or an ffmpeg
// built without version data, is found; a tool that answers only with its
// usage is still broken. Stand-in scripts beside the real tools, checked
// through the harness as the page checks them.
TEST(CheckComponents, AWarningBeforeTheVersionIsNoFault) {
  testing::ScopedTestEnv env;
  // The warning holds number groups such as 2.0.7 and 5.2.0 ahead of the real version, so taking
  // the first one would give a wrong answer. Its apostrophe would end a single-quoted echo, so the
  // scripts print it through a quoted here-document.
  const std::string warning =
      "/usr/lib/python3/dist-packages/requests/__init__.py:87: RequestsDependencyWarning: urllib3 (2.0.7) "
      "or chardet (5.2.0) doesn't match a supported version!";
  struct Case {
    const char* what;
    const char* tool;
    const char* key;
    std::string script;  // body after the shebang
    const char* state;
    const char* version;
  };
  // Every script ends with a successful echo and so exits 0; the state must come from the output
  // alone. The UNKNOWN row shows that a version without digits counts in ffmpeg's version line.
  const Case cases[] = {
      {"a Python warning on standard error", "yt-dlp", "ytDlp",
       "cat >&2 <<'EOF'\n" + warning + "\n  warnings.warn(\nEOF\necho 2025.01.15\n", "found", "2025.01.15"},
      {"a notice on standard output", "yt-dlp", "ytDlp",
       "echo 'WARNING: ein Hinweis vor der Version'\necho 2025.01.15\n", "found", "2025.01.15"},
      {"an ffmpeg whose version is UNKNOWN", "ffmpeg", "ffmpeg",
       "echo 'ffmpeg version UNKNOWN Copyright (c) 2000-2024 the FFmpeg developers'\necho 'built with gcc 12'\n",
       "found", "UNKNOWN"},
      {"only the usage, on standard error", "yt-dlp", "ytDlp",
       "echo 'Usage: yt-dlp [OPTIONS] URL [URL...]' >&2\necho 'yt-dlp: error: no such option: --version' >&2\n",
       "invalid", ""},
      {"a warning and then the usage", "yt-dlp", "ytDlp",
       "cat >&2 <<'EOF'\n" + warning + "\nEOF\necho 'Usage: yt-dlp [OPTIONS] URL [URL...]'\n", "invalid", ""},
      {"an ffmpeg that prints only its usage", "ffmpeg", "ffmpeg",
       "echo 'Hyper fast Audio and Video encoder'\necho 'usage: ffmpeg [options] [[infile options] -i infile]...'\n",
       "invalid", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = env.root() / ("case" + std::to_string(++n));
    testing::writeFile(dir / c.tool, "#!/bin/sh\n" + c.script);
    fs::permissions(dir / c.tool, fs::perms::owner_all);
    Json j = checkThroughHarness({dir, testing::toolsDir()});
    const Json& status = j[c.key];
    EXPECT_EQ(status["state"], c.state) << status;
    EXPECT_EQ(status["detail"], (dir / c.tool).string());
    EXPECT_EQ(status.value("displayVersion", ""), c.version);
    EXPECT_EQ(j["backend"]["state"], std::string(c.state) == "found" ? "ready" : "invalid") << j["backend"];
  }
}

TEST(CheckComponents, RemembersFirstAndLatestAndRecordsAnEvent) {
  testing::ScopedTestEnv env;
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{env.root() / "empty"};
  App app(seams);
  EXPECT_FALSE(app.rememberedComponentChecks().first || app.rememberedComponentChecks().second);
  auto first = CheckComponents(&app);
  EXPECT_EQ(first.backend.detail, "Fehlende Komponente: yt-dlp, ffmpeg, ffprobe, deno");
  // A later clock reading that is not after the latest: one nanosecond on.
  {
    // The block ends the lock before the next check, which needs the same non-recursive mutex to
    // store its result. The latest time is moved ahead of the real clock, so the second check must
    // take the stored time plus one nanosecond.
    std::lock_guard lock(app.componentCheckMu);
    app.latestComponentCheck->checkedAtUnixNano = 4102444800'000000000;  // 2100-01-01
  }
  CheckComponents(&app);
  auto [a, b] = app.rememberedComponentChecks();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->checkedAtUnixNano, 4102444800'000000001);
  EXPECT_EQ(b->checkedAtUTC, "2100-01-01T00:00:00.000000001Z");
  EXPECT_LT(a->checkedAtUnixNano, b->checkedAtUnixNano);
  EXPECT_EQ(a->result.backend.state, ComponentState::missing);

  auto events = diagnosticSessionEventsSnapshot(app);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].typeLabel(), "component-check");
  EXPECT_EQ(events[0].outcomeLabel(), "failed");
  // Four and not five: the back end is missing too, but only tools are counted.
  EXPECT_EQ(events[0].missingComponentCount, 4);
  EXPECT_EQ(events[0].invalidComponentCount, 0);

  auto orphan = CheckComponents(nullptr);
  EXPECT_EQ(orphan.backend.state, ComponentState::invalid);
  EXPECT_EQ(orphan.backend.detail, "App-Kontext fehlt");
}

TEST(ComponentVersion, DisplayVersionsByTool) {
  struct Case {
    const char* tool;
    const char* version;
    const char* display;
  };
  const Case cases[] = {
      {"ffmpeg", "n7.1-153-gabc1234-20250101", "7.1"},
      {"ffprobe", " n6.1.2-3-g0f1e-20240305 ", "6.1.2"},
      {"ffmpeg", "N-118000-g1234abcd-20250115", "Snapshot 2025.01.15"},
      {"ffmpeg", "7.1.1", "7.1.1"},
      {"ffmpeg", "5.1.9-0+deb12u1", "5.1.9-0+deb12u1"},
      {"ffmpeg", "git-19991231-abc", "git-19991231-abc"},          // before 2000
      {"ffmpeg", "build-20250231", "build-20250231"},              // no such day
      {"ffmpeg", "x-20240101-20240202-y", "2024.01.01"},           // matches never overlap
      {"ffmpeg", "x-20240101_x_20240202+y", "2024.02.02"},         // the last date wins
      {"ffmpeg", "7.1-full_build-www.gyan.dev", "7.1-full_build-www.gyan.dev"},
      {"ffmpeg", "7.1-essentials-https://builder.example/x", "7.1-essentials"},
      {"ffmpeg", "7.1-Tessus-HTTP://x", "7.1-Tessus"},
      {"ffmpeg", "-https://only-marker", "-https://only-marker"},
      {"yt-dlp", "2025.01.15", "2025.01.15"},
      {"deno", " 2.1.4 ", "2.1.4"},
  };
  for (const auto& c : cases) {
    auto [raw, display] = normalizeComponentVersion(c.tool, c.version);
    EXPECT_EQ(display, c.display) << c.tool << " " << c.version;
    EXPECT_EQ(raw, trimSpace(c.version));
  }
  EXPECT_EQ(normalizeComponentVersion("ffmpeg", "  "), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(componentTechnicalVersion("ffmpeg", "7.1-https://x"), "7.1");
  EXPECT_EQ(componentTechnicalVersion("yt-dlp", "7.1-https://x"), "7.1-https://x");
}

// A page call can still be reading a version on its worker thread when the
// program exits; the exit must not pull its patterns away under it.
TEST(ComponentVersion, AnExitWhileAThreadReadsAVersionEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process calls std::exit while the detached thread is still in its loop, so static
  // objects are destroyed under a running reader; a crash would replace exit code 0. Capturing
  // reading by reference holds, because std::exit does not unwind this stack.
  EXPECT_EXIT(
      {
        std::atomic<bool> reading = false;
        std::thread([&reading] {
          // Never returns, so the thread cannot be joined. The flag is set after the first full
          // call, so the exit comes only once a version has been read.
          for (;;) {
            (void)normalizeComponentVersion("ffmpeg", "x-20240101_x_20240202+y");
            reading = true;
          }
        }).detach();
        while (!reading) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ComponentVersion, SnapshotTimesAreRFC3339) {
  // With no fraction the point goes too. 120,000,000 ns past the second print as .12, since
  // trailing zeros go; 7 ns need all nine digits, .000000007.
  EXPECT_EQ(formatRFC3339NanoUTC(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatRFC3339NanoUTC(1'700'000'000'120'000'000), "2023-11-14T22:13:20.12Z");
  EXPECT_EQ(formatRFC3339NanoUTC(1'700'000'000'000'000'007), "2023-11-14T22:13:20.000000007Z");
}

}  // namespace
}  // namespace kavrin
