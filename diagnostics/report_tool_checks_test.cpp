/*
 * Exercises the probes that locate yt-dlp, ffmpeg, ffprobe and Deno, run them and turn the outcome
 * into report text. The first tests feed fixed inputs to the helpers: the capped buffer, the path
 * tokeniser, the two classifiers and the first-line sanitiser. The later ones put small scripts
 * under a ScopedTestEnv's root, point AppTestSeams::toolSearchDirs at their folders and start real
 * processes, then check the probes' fields and, in two tests, the section written from them. The
 * environment has to exist first, since the script paths are built from its root. The test with a
 * hanging tool takes at least 10 s and reads /proc.
 */
#include "diagnostics/report_tool_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "base/test_seams.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path writeScript(const fs::path& dir, const std::string& name, const std::string& body,
                     fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(dir);
  const fs::path path = dir / name;
  testing::writeFile(path, "#!/bin/sh\n" + body);
  fs::permissions(path, perms);
  return path;
}

// A check result that claims success. With the default empty path the detail is empty too, so a
// lookup has only the search directories to go by.
ComponentStatus found(const fs::path& path = {}) {
  ComponentStatus s;
  s.state = ComponentState::found;
  s.label = "Gefunden";
  s.detail = path.string();
  return s;
}

// True when the process is gone or only a zombie waiting for its reaper.
bool processGone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The process name stands in parentheses and may itself hold blanks or a ')', so the last ')' is
  // the one that ends it. The state letter follows after one blank: in "123 (sleep) Z 1" the
  // bracket is at index 10 and the Z at 12.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ReportToolChecks, CappedBufferKeepsTheFirstBytesAndNeverRefuses) {
  CappedDiagnosticBuffer buffer(10);
  EXPECT_EQ(buffer.write("12345"), 5u);
  EXPECT_FALSE(buffer.truncated());
  // Five of the ten bytes are taken, so only "6789a" still fits. The return value is nevertheless
  // the full 7: a short count would look like a failed write to whoever is copying the tool's
  // output.
  EXPECT_EQ(buffer.write("6789abc"), 7u);
  EXPECT_EQ(buffer.str(), "123456789a");
  EXPECT_TRUE(buffer.truncated());
  EXPECT_EQ(buffer.write("more"), 4u);
  EXPECT_EQ(buffer.str(), "123456789a");
}

TEST(ReportToolChecks, TokenisesWhereAToolLies) {
  struct Row {
    const char* path;
    const char* app;
    bool viaPath;
    const char* source;
    const char* location;
  };
  // The rows cover a tool beside the app, one in its tools folder, one found through PATH and one
  // anywhere else. The third row needs both paths normalised before they are compared, as "./",
  // "//" and "bin/.." would otherwise hide the common folder. A blank app path still allows the
  // PATH answer, and a path without a file name, "/" or empty, gives "unknown". The home folder in
  // "/home/anna/bin" never reaches the location.
  const std::vector<Row> rows = {
      {"/opt/kavrin/bin/yt-dlp", "/opt/kavrin/bin/kavrin", false, "bundled-app", "%KAVRIN_INSTALL%/yt-dlp"},
      {"/opt/kavrin/bin/tools/ffmpeg", "/opt/kavrin/bin/kavrin", false, "bundled-tools",
       "%KAVRIN_INSTALL%/tools/ffmpeg"},
      {"/opt/kavrin/bin/./tools//deno", "/opt/kavrin/bin/../bin/kavrin", false, "bundled-tools",
       "%KAVRIN_INSTALL%/tools/deno"},
      {"/usr/bin/ffprobe", "/opt/kavrin/bin/kavrin", true, "system-path", "%PATH%/ffprobe"},
      {"/home/anna/bin/yt-dlp", "/opt/kavrin/bin/kavrin", false, "external-or-custom", "%EXTERNAL_COMPONENT%/yt-dlp"},
      {"/home/anna/bin/yt-dlp", "  ", true, "system-path", "%PATH%/yt-dlp"},
      {"/", "/opt/kavrin/bin/kavrin", false, "unknown", "not-available"},
      {"", "/opt/kavrin/bin/kavrin", false, "unknown", "not-available"},
  };
  for (const auto& r : rows) {
    auto [source, location] = tokenizeDiagnosticComponentPath(r.path, r.app, r.viaPath);
    EXPECT_EQ(source, r.source) << r.path;
    EXPECT_EQ(location, r.location) << r.path;
  }
}

TEST(ReportToolChecks, ClassifiesOutcomesAndProcessErrors) {
  const Error exit3 = commandError(CommandErrorKind::ExitStatus, "exit status 3");
  const Error killed = commandError(CommandErrorKind::Signaled, "signal: killed");
  const Error delay = commandError(CommandErrorKind::WaitDelay, "exec: WaitDelay expired before I/O complete");
  using P = std::pair<std::string, std::string>;
  // The timeout flag outranks the error: a tool stopped for running too long also ends with a
  // signal, and would otherwise be listed as an ordinary non-zero exit.
  EXPECT_EQ(classifyDiagnosticProbeOutcome(true, &killed, -1, ""), (P{"timeout", "process_timeout"}));
  EXPECT_EQ(classifyDiagnosticProbeOutcome(false, &exit3, 3, "1.0"), (P{"wait", "process_exit_nonzero"}));
  EXPECT_EQ(classifyDiagnosticProbeOutcome(false, &killed, -1, ""), (P{"wait", "process_exit_nonzero"}));
  // Exit code 0 and a good version do not make a complete probe when waiting for the output
  // failed. The wait error is therefore looked at before the version.
  EXPECT_EQ(classifyDiagnosticProbeOutcome(false, &delay, 0, "1.0"), (P{"wait", "process_wait_failed"}));
  // A version of blanks only counts as no version.
  EXPECT_EQ(classifyDiagnosticProbeOutcome(false, nullptr, 0, " "), (P{"parse", "version_not_recognized"}));
  EXPECT_EQ(classifyDiagnosticProbeOutcome(false, nullptr, 0, "1.0"), (P{"complete", ""}));

  const Error exec = commandError(CommandErrorKind::NotStarted, "fork/exec /home/anna/tool: Exec format error", 8);
  const Error misuse = commandError(CommandErrorKind::NotStarted, "exec: not started");
  const Error deadline("deadline exceeded", ErrorKind::timedOut);
  const Error canceled("operation canceled", ErrorKind::canceled);
  EXPECT_EQ(diagnosticProcessError(nullptr, 0), (P{"", ""}));
  // A start error is reduced to its number and the system's message. The "fork/exec
  // /home/anna/tool" part is left out because it names a private path.
  EXPECT_EQ(diagnosticProcessError(&exec, std::nullopt), (P{"syscall", "code=8 message=Exec format error"}));
  EXPECT_EQ(diagnosticProcessError(&exit3, 3), (P{"process-exit", "exit_code=3"}));
  // The same kind of error prints its code when there is one and "not-available" when the optional
  // is empty, so a missing code cannot be mistaken for 0.
  EXPECT_EQ(diagnosticProcessError(&killed, std::nullopt), (P{"process-exit", "exit_code=not-available"}));
  EXPECT_EQ(diagnosticProcessError(&misuse, std::nullopt), (P{"rt-exec", "exec: not started"}));
  EXPECT_EQ(diagnosticProcessError(&deadline, std::nullopt), (P{"rt-context", "deadline exceeded"}));
  // The cancel text is fixed by the error's kind: "operation canceled" goes in, "context canceled"
  // comes out.
  EXPECT_EQ(diagnosticProcessError(&canceled, std::nullopt), (P{"rt-context", "context canceled"}));
  EXPECT_EQ(diagnosticProcessError(&delay, 0), (P{"rt-error", "exec: WaitDelay expired before I/O complete"}));
}

TEST(ReportToolChecks, TakesTheFirstOutputLineSanitised) {
  // Lines that are empty or blank are skipped, then the control character and the outer blanks are
  // removed from the first line left. The second version line is ignored.
  EXPECT_EQ(firstDiagnosticToolOutputLine("yt-dlp", "\r\n  \n\x01 2025.01.15 \r\nsecond"), "2025.01.15");
  EXPECT_EQ(firstDiagnosticToolOutputLine(
                "ffmpeg", "ffmpeg version 7.1-https://builder.example.org/x Copyright (c) 2000-2024\nnext"),
            "ffmpeg version 7.1 Copyright (c) 2000-2024");
  EXPECT_EQ(firstDiagnosticToolOutputLine("deno", "deno 2.1.4 (stable) /home/anna/.deno/bin"),
            "deno 2.1.4 (stable) <path-redacted>");
  // The invalid byte becomes U+FFFD, which is the three bytes ef bf bd in UTF-8, so the report
  // text stays valid.
  EXPECT_EQ(firstDiagnosticToolOutputLine("yt-dlp", "2025.01.15\xff"), "2025.01.15\xef\xbf\xbd");
  EXPECT_EQ(firstDiagnosticToolOutputLine("yt-dlp", "\n \n"), "");
  // The input has 11 + 2000 = 2011 bytes and is cut to 512. The version in the next case has a
  // smaller limit of its own: "7.1", 250 letters and "..." make 256 bytes.
  EXPECT_EQ(firstDiagnosticToolOutputLine("yt-dlp", "2025.01.15 " + std::string(2000, 'v')).size(), 512u);
  // A version longer than its own cap is shown in its cut form.
  EXPECT_EQ(firstDiagnosticToolOutputLine("ffmpeg", "ffmpeg version 7.1" + std::string(2000, 'v')),
            "ffmpeg version 7.1" + std::string(250, 'v') + "...");
}

// A tool whose interpreter is missing fails in bash's own words, naming
// its own path, here with a blank and umlauts in it: the first field of that
// line is no version, and the line keeps bash's reason but nothing of the
// path.
TEST(ReportToolChecks, ABrokenToolsLineLosesItsWholePath) {
  testing::ScopedTestEnv env;
  const fs::path apps = env.root() / "Jürgen Müller" / "Apps";
  fs::create_directories(apps);
  const fs::path tool = apps / "yt-dlp";
  testing::writeFile(tool, "#!/bin/bash\nPATH=/nonexistent python3 -m yt_dlp \"$@\"\n");
  fs::permissions(tool, fs::perms::owner_all);
  const AppTestSeams seams{.toolSearchDirs = std::vector<fs::path>{apps}};

  const auto probe = runDiagnosticComponentProbe(&seams, "yt-dlp", found(tool));
  const std::string line = "<path-redacted>: line 2: python3: command not found";
  // 127 is the shell's status for a command it cannot find. The process itself did start, so the
  // phase is "wait" and not "start".
  EXPECT_EQ(probe.exitCode, 127);
  EXPECT_EQ(probe.phase, "wait");
  // The script prints nothing on standard output, so the raw version line is taken from standard
  // error here.
  EXPECT_EQ(probe.rawVersionOutput, line);
  EXPECT_EQ(probe.recognizedRawVersion, "");
  EXPECT_EQ(probe.stderrOnError, line);
  std::string section;
  writeDiagnosticComponentProbes(section, {probe});
  // The blank and the slash split the path into pieces, and a redaction that stops at the first
  // blank would leave "Müller" or "Apps" behind. Each piece is therefore searched for separately.
  for (const std::string& secret :
       {std::string("Jürgen"), std::string("Müller"), std::string("Apps"), env.root().string()}) {
    EXPECT_EQ(section.find(secret), std::string::npos) << secret << "\n" << section;
  }
  EXPECT_NE(section.find("  recognized_raw_version: unknown\n"), std::string::npos) << section;
}

TEST(ReportToolChecks, LocatesOnlyUsableExecutables) {
  testing::ScopedTestEnv env;
  const fs::path a = env.root() / "a";
  const fs::path b = env.root() / "b";
  writeScript(a, "yt-dlp", "echo 1\n", fs::perms::owner_read | fs::perms::owner_write);  // no execute bit
  fs::create_directories(a / "ffmpeg");                                                  // a folder
  const fs::path ytDlp = writeScript(b, "yt-dlp", "echo 1\n");
  const fs::path ffmpeg = writeScript(b, "ffmpeg", "echo 1\n");
  const fs::path deno = writeScript(env.root() / "elsewhere", "deno", "echo 1\n");
  // Directory a comes first and holds an unusable entry for both tools, so a lookup that stopped
  // at the first matching name would return the wrong path.
  const AppTestSeams seams{.toolSearchDirs = std::vector<fs::path>{a, b}};

  EXPECT_EQ(findDiagnosticComponentPath(&seams, "yt-dlp", found()).first, ytDlp.string());
  EXPECT_EQ(findDiagnosticComponentPath(&seams, "ffmpeg", found()).first, ffmpeg.string());
  // The check's own path wins when its file name is the tool's, in any case.
  EXPECT_EQ(findDiagnosticComponentPath(&seams, "Deno", found(deno)).first, deno.string());
  // The check's path names deno, not yt-dlp, so it is passed over and the search directories
  // decide.
  EXPECT_EQ(findDiagnosticComponentPath(&seams, "yt-dlp", found(deno)).first, ytDlp.string());
  EXPECT_EQ(findDiagnosticComponentPath(&seams, "ffprobe", found()).first, "");

  // ffprobe is in neither directory. The probe ends before any process is started, which leaves
  // the exit code empty, while the version and the state still come from the check's own status.
  auto probe = runDiagnosticComponentProbe(&seams, "ffprobe", {ComponentState::missing, "Fehlt", "", "", "6.1"});
  EXPECT_EQ(probe.phase, "locate");
  EXPECT_EQ(probe.failureReason, "component_not_found");
  EXPECT_EQ(probe.source, "not-found");
  EXPECT_EQ(probe.location, "not-available");
  EXPECT_FALSE(probe.attempted);
  EXPECT_FALSE(probe.exitCode);
  EXPECT_EQ(probe.displayVersion, "6.1");
  EXPECT_EQ(probe.snapshotState, "missing");
}

// Real tools beside failing ones: a hanging tool is stopped at 10 s with its
// whole process group while the others report their versions in parallel.
TEST(ReportToolChecks, ProbesTheToolsInParallelAndStopsOneThatHangs) {
  testing::ScopedTestEnv env;
  const fs::path fakes = env.root() / "fakes";
  const fs::path pidFile = env.root() / "grandchild.pid";
  // The shell leaves a sleeping child behind and waits for it. That child inherits the shell's
  // output pipes, so stopping the shell alone would leave both a running process and an open pipe.
  writeScript(fakes, "yt-dlp", "sleep 300 &\necho $! > '" + pidFile.string() + "'\nwait\n");
  // The fakes folder has to come first, so that its yt-dlp hides one in the tools folder. The
  // other three names are not in it and resolve to the real tools.
  const AppTestSeams seams{.toolSearchDirs = std::vector<fs::path>{fakes, testing::toolsDir()}};
  ComponentCheckResult check;
  check.ytDlp = check.ffmpeg = check.ffprobe = check.deno = found();

  const auto start = std::chrono::steady_clock::now();
  auto probes = collectDiagnosticComponentProbes(&seams, check);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(probes.size(), 4u);
  // The hanging tool alone sets the total time. The upper limit gives slower machines some room,
  // and the lower one proves that the tool was not stopped early.
  EXPECT_LT(took, 10s + testing::scaledLimit(2s));
  EXPECT_GE(took, 10s);

  const auto& hung = probes[0];
  EXPECT_EQ(hung.name, "yt-dlp");
  EXPECT_EQ(hung.phase, "timeout");
  EXPECT_EQ(hung.failureReason, "process_timeout");
  EXPECT_TRUE(hung.timedOut);
  EXPECT_TRUE(hung.started);
  // A process ended by a signal has no exit status of its own and is recorded as -1. It is a
  // present value, so the detail reads "exit_code=-1" and not "not-available".
  EXPECT_EQ(hung.exitCode, -1);
  EXPECT_EQ(hung.processErrorKind, "process-exit");
  EXPECT_EQ(hung.processErrorDetail, "exit_code=-1");
  EXPECT_EQ(hung.source, "external-or-custom");
  EXPECT_EQ(hung.location, "%EXTERNAL_COMPONENT%/yt-dlp");

  // The results keep this fixed order whichever tool finishes first. "Deno" is the name shown,
  // although the file is called deno.
  const char* names[] = {"yt-dlp", "ffmpeg", "ffprobe", "Deno"};
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(probes[i].name, names[i]);
    EXPECT_EQ(probes[i].phase, "complete") << names[i] << ": " << probes[i].stderrOnError;
    EXPECT_FALSE(probes[i].recognizedRawVersion.empty()) << names[i];
    EXPECT_FALSE(probes[i].displayVersion.empty()) << names[i];
    EXPECT_EQ(probes[i].exitCode, 0);
    EXPECT_LT(probes[i].duration, 10s);
  }

  // The shell's background child died with its group.
  std::string pidText = testing::readFile(pidFile);
  const int pid = std::stoi(pidText);
  bool gone = false;
  // The kill and the reaping of an orphan do not finish at the moment the probe returns, so the
  // check is repeated for up to 40 × 50 ms = 2 s.
  for (int i = 0; i < 40 && !gone; ++i) {
    gone = processGone(pid);
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(gone) << "grandchild " << pid << " survived";
}

TEST(ReportToolChecks, ReportsFailedRunsWithSanitisedErrorOutput) {
  testing::ScopedTestEnv env;
  const fs::path fakes = env.root() / "fakes";
  // Exits 3 after naming a private path and a link on standard error.
  writeScript(fakes, "yt-dlp",
              "echo 'fatal: cannot open " + env.home().string() + "/x https://example.org/a' >&2\nexit 3\n");
  // Exits 0 without anything recognisable, and a flood of error output.
  writeScript(fakes, "ffmpeg", "head -c 20000 /dev/zero | tr '\\0' e >&2\n");
  // Not a program at all: the start fails.
  testing::writeFile(fakes / "ffprobe", "plain text\n");
  // With the execute bit set the file passes the lookup, and the failure comes from the start
  // itself. It has no shebang, so the kernel refuses it.
  fs::permissions(fakes / "ffprobe", fs::perms::owner_all);
  // A version line with a damaged byte.
  writeScript(fakes, "deno", "printf 'deno 2.1.4\\377beta (stable)\\n'\n");
  const AppTestSeams seams{.toolSearchDirs = std::vector<fs::path>{fakes}};
  ComponentCheckResult check;
  check.ytDlp = check.ffmpeg = check.ffprobe = check.deno = found();
  auto probes = collectDiagnosticComponentProbes(&seams, check);

  EXPECT_EQ(probes[0].phase, "wait");
  EXPECT_EQ(probes[0].failureReason, "process_exit_nonzero");
  EXPECT_EQ(probes[0].exitCode, 3);
  EXPECT_EQ(probes[0].processErrorKind, "process-exit");
  EXPECT_EQ(probes[0].processErrorDetail, "exit_code=3");
  // The path and the link after it collapse into a single marker.
  EXPECT_EQ(probes[0].stderrOnError, "fatal: cannot open <path-redacted>");
  EXPECT_FALSE(probes[0].stderrTruncated);

  EXPECT_EQ(probes[1].phase, "parse");
  EXPECT_EQ(probes[1].failureReason, "version_not_recognized");
  EXPECT_EQ(probes[1].exitCode, 0);
  EXPECT_TRUE(probes[1].stderrTruncated);
  // Of the 20000 bytes only 2048 are kept. The error output is recorded although the exit code is
  // 0, because the probe failed at reading the version.
  EXPECT_EQ(probes[1].stderrOnError.size(), 2048u);

  EXPECT_EQ(probes[2].phase, "start");
  EXPECT_EQ(probes[2].failureReason, "process_start_failed");
  EXPECT_TRUE(probes[2].attempted);
  EXPECT_FALSE(probes[2].started);
  EXPECT_FALSE(probes[2].exitCode);
  EXPECT_EQ(probes[2].processErrorKind, "syscall");
  EXPECT_EQ(probes[2].processErrorDetail, "code=8 message=Exec format error");

  EXPECT_EQ(probes[3].phase, "complete");
  // The literal is split because "be" are hex digits and would otherwise be read as part of the
  // escape before them. The version runs up to the next blank, damaged byte included.
  EXPECT_EQ(probes[3].recognizedRawVersion,
            "2.1.4\xef\xbf\xbd"
            "beta");
  EXPECT_EQ(probes[3].rawVersionOutput,
            "deno 2.1.4\xef\xbf\xbd"
            "beta (stable)");

  std::string section;
  writeDiagnosticComponentProbes(section, probes);
  EXPECT_EQ(section.find(env.root().string()), std::string::npos);
  EXPECT_EQ(section.find("example.org"), std::string::npos);
  // The leading blanks and the line break belong to the pattern, so a longer value or another
  // indentation does not match. The missing exit code belongs to the ffprobe that never started.
  for (const char* line :
       {"  phase: wait\n", "  failure_reason: process_exit_nonzero\n", "  process_error_kind: process-exit\n",
        "  process_error_detail: exit_code=3\n", "  stderr_on_error: fatal: cannot open <path-redacted>\n",
        "  stderr_truncated: false\n", "  exit_code: not-available\n", "  process_error_kind: syscall\n",
        "  version_output: deno 2.1.4\xef\xbf\xbd"
        "beta (stable)\n"}) {
    EXPECT_NE(section.find(line), std::string::npos) << line << section;
  }
  // An empty list still writes the heading, with a sentence saying that nothing was collected.
  std::string empty;
  writeDiagnosticComponentProbes(empty, {});
  EXPECT_EQ(empty, "\n[TECHNICAL COMPONENT PROBES]\nNot collected in this report context\n");
}

}  // namespace
}  // namespace kavrin
