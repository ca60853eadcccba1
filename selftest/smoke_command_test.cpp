/*
 * Tests the self-test command at two levels. The first test calls the argument parser directly;
 * the others start the built program in a scoped environment, with a manifest in a work folder,
 * and then read what it left there: exit code, standard error, reports, progress records, file
 * modes and the pointer to the latest run. The fixture's helpers write the manifest, start the
 * program and find its run folder, which works only while exactly one exists.
 */
#include "selftest/smoke_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

TEST(SmokeCommandLine, ManifestArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string path;   // when accepted
    std::string error;  // when refused
  };
  // Each case fills either path or error, and the loop chooses its branch by whether error is
  // empty.
  const Case cases[] = {
      {{"--qa-smoke", " /x/m.json "}, "/x/m.json", ""},
      {{" --QA-Smoke=/X/M.json "}, "/X/M.json", ""},  // the attached path keeps its case
      {{"--qa-smoke", "--other"}, "--other", ""},     // the next argument is the path whatever it looks like
      {{"--qa-smoke=", "--qa-smoke", "m.json"}, "m.json", ""},  // an empty value is no path yet
      {{"--qa-smoke"}, "", "Pfad zum Smoke-Test-Manifest fehlt"},
      {{"--qa-smoke="}, "", "Pfad zum Smoke-Test-Manifest fehlt"},
      {{"--qa-smoke", "  "}, "", "Pfad zum Smoke-Test-Manifest fehlt"},
      {{"--qa-smoke", "a.json", "--qa-smoke=b.json"}, "", "--qa-smoke wurde mehrfach angegeben"},
      {{"--qa-smoke", "a.json", "--qa-smoke"}, "", "--qa-smoke wurde mehrfach angegeben"},
      {{"--qa-smoke", "a.json", " -v "}, "", "unbekannter Smoke-Test-Parameter: -v"},
      {{"-v", "--qa-smoke", "a.json"}, "", "unbekannter Smoke-Test-Parameter: -v"},
  };
  for (const auto& c : cases) {
    auto parsed = parseSmokeManifestArgument(c.args);
    if (c.error.empty()) {
      // Has to be an ASSERT, because reading the value of an expected that holds an error is
      // undefined.
      ASSERT_TRUE(parsed) << ::testing::PrintToString(c.args) << ": " << parsed.error().message();
      EXPECT_EQ(*parsed, c.path);
    } else {
      ASSERT_FALSE(parsed) << ::testing::PrintToString(c.args);
      EXPECT_EQ(parsed.error().message(), c.error);
    }
  }
}

// The real program, headless, with the tools beside it.
class SmokeCommandRun : public ::testing::Test {
 protected:
  // Clears what the surroundings could bring in: the first variable would fail the preflight, the
  // second would move the pointer folder, and without DISPLAY the program must manage with no
  // screen.
  void SetUp() override {
    env.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    env.set("DISPLAY", std::nullopt);
    work = env.root() / "work";
    fs::create_directories(work);
  }

  testing::CommandResult runSmoke(const std::vector<std::string>& args) {
    std::vector<std::string> argv{testing::kavrinPath().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::runCommand(argv);
  }

  // Overwrites the manifest but leaves earlier run folders alone. A test that calls this twice
  // must remove "RunnerBibliothek" in between if it wants to use runFolder again.
  testing::CommandResult runManifest(const std::string& text) {
    testing::writeFile(work / "manifest.json", text);
    return runSmoke({"--qa-smoke", (work / "manifest.json").string()});
  }

  // The one run folder made so far.
  fs::path runFolder() {
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(work / "RunnerBibliothek")) runs.push_back(entry.path());
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. The empty path
    // below keeps front() from being called on an empty vector.
    EXPECT_EQ(runs.size(), 1u);
    return runs.empty() ? fs::path() : runs.front();
  }

  Json readJson(const fs::path& file) { return parseJsonText(testing::readFile(file)); }

  // One JSON document per line, in the order written, so an index in the result is a position in
  // the stream.
  std::vector<Json> progress(const fs::path& run) {
    std::vector<Json> out;
    std::istringstream in(testing::readFile(run / "progress.jsonl"));
    std::string line;
    while (std::getline(in, line)) out.push_back(parseJsonText(line));
    return out;
  }

  static unsigned modeOf(const fs::path& path) {
    struct stat st{};
    // lstat looks at the entry itself, so a link would show its own mode and not that of its
    // target.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // The mask keeps the set-user, set-group and sticky bits too, so a comparison with 0700 also
    // fails if one of them is set.
    return st.st_mode & 07777;
  }

  testing::ScopedTestEnv env;
  fs::path work;
};

TEST_F(SmokeCommandRun, CommandLineFailuresWriteOnlyToStandardError) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // Code 64 stands for arguments that were refused, 74 for a run folder that could not be made.
  // The relative names a.json and b.json need not exist, because parsing fails before any path is
  // used.
  const Case cases[] = {
      {{"--qa-smoke"}, 64, "KAVRIN SmokeRunner: Pfad zum Smoke-Test-Manifest fehlt\n"},
      {{"--qa-smoke=  "}, 64, "KAVRIN SmokeRunner: Pfad zum Smoke-Test-Manifest fehlt\n"},
      {{"--qa-smoke", (work / "m.json").string(), "-v"},
       64,
       "KAVRIN SmokeRunner: unbekannter Smoke-Test-Parameter: -v\n"},
      {{"--qa-smoke", "a.json", "--qa-smoke", "b.json"},
       64,
       "KAVRIN SmokeRunner: --qa-smoke wurde mehrfach angegeben\n"},
      // Directly in the file-system root: refused before any folder is made.
      {{"--qa-smoke", "/kavrin-smoke-manifest.json"},
       74,
       "KAVRIN SmokeRunner: Smoke-Test-Manifest darf nicht direkt im Laufwerksstamm liegen\n"},
      {{"--qa-smoke", (work / "missing" / "m.json").string()},
       74,
       "KAVRIN SmokeRunner: Smoke-Test-Arbeitsordner ist nicht verfügbar\n"},
  };
  for (const auto& c : cases) {
    auto result = runSmoke(c.args);
    EXPECT_EQ(result.exitCode, c.code) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  // Looks in both places where a run folder could have appeared: beside the manifest in the root
  // and in the work folder.
  EXPECT_FALSE(fs::exists("/RunnerBibliothek"));
  EXPECT_FALSE(fs::exists(work / "RunnerBibliothek"));
}

TEST_F(SmokeCommandRun, AnInvalidManifestGivesAnErrorReport) {
  // Well-formed JSON that lacks the expected version, so the file can be read and hashed but not
  // used.
  auto result = runManifest(R"({"schemaVersion":1})");
  EXPECT_EQ(result.exitCode, 64) << result.err;
  EXPECT_EQ(result.err, "");
  const fs::path run = runFolder();
  Json report = readJson(run / "report.json");
  EXPECT_EQ(report["status"], "ERROR");
  EXPECT_EQ(report["exitCode"], 64);
  EXPECT_EQ(report["suite"], "");
  EXPECT_EQ(report["manifestName"], "manifest.json");
  // A SHA-256 in hexadecimal has 64 digits. It is there although the manifest was refused.
  EXPECT_EQ(report["manifestSha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(report["tests"], Json::array());
  ASSERT_EQ(report["preflight"].size(), 1u);
  EXPECT_EQ(report["preflight"][0]["name"], "Konfiguration");
  EXPECT_EQ(report["preflight"][0]["status"], "ERROR");
  EXPECT_EQ(report["preflight"][0]["message"], "expectedKavrinVersion ist für einen Release-Smoke-Test erforderlich");
  // The completion marker exists here as well: a refused manifest is a finished run with code 64,
  // not an aborted one.
  Json done = readJson(run / "result.json");
  EXPECT_EQ(done["schema"], "kavrin-smoke-result/v1");
  EXPECT_EQ(done["exitCode"], 64);
  EXPECT_EQ(done["runId"], run.filename().string());
  EXPECT_EQ(done["manifestSha256"], report["manifestSha256"]);

  auto records = progress(run);
  // Just the start and the failed configuration. The command returns before it makes a runner, so
  // there is no "Abschluss" record.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["sequence"], 1);
  EXPECT_EQ(records[0]["kind"], "suite");
  EXPECT_EQ(records[0]["phase"], "Start");
  EXPECT_EQ(records[0]["detail"], "Smoke-Test wird vorbereitet.");
  EXPECT_EQ(records[1]["kind"], "result");
  EXPECT_EQ(records[1]["phase"], "Konfiguration");
  EXPECT_EQ(records[1]["status"], "ERROR");
  EXPECT_EQ(records[1]["detail"], "expectedKavrinVersion ist für einen Release-Smoke-Test erforderlich");
}

TEST_F(SmokeCommandRun, AMissingManifestStillGetsARunFolder) {
  // The blank and the umlauts must reach the message unchanged. As work itself is changed,
  // runFolder looks in the new place.
  work /= "Jürgen Müller";
  fs::create_directories(work);
  auto result = runSmoke({"--qa-smoke", (work / "absent.json").string()});
  EXPECT_EQ(result.exitCode, 64) << result.err;
  Json report = readJson(runFolder() / "report.json");
  // Nothing could be read, so there is nothing to hash.
  EXPECT_EQ(report["manifestSha256"], "");
  // The report stays on the machine: it names the file to fix.
  const std::string message = "Smoke-Test-Manifest konnte nicht gelesen werden: lstat " +
                              (work / "absent.json").string() + ": No such file or directory";
  EXPECT_EQ(report["preflight"][0]["message"], message);
  EXPECT_NE(testing::readFile(runFolder() / "report.txt").find(message), std::string::npos);
}

// A manifest naming a host that is not its source's: the message the user
// reads, in the report and in the progress stream, names that host.
TEST_F(SmokeCommandRun, AForeignHostIsNamedInTheMessage) {
  auto result = runManifest(R"({"schemaVersion":1,"expectedKavrinVersion":"V1.9.24","tests":[)"
                            R"({"id":"zdf-1","source":"zdf","kind":"single","mode":"video",)"
                            R"("url":"https://nas-keller.fritz.box/video/1"}]})");
  EXPECT_EQ(result.exitCode, 64) << result.err;
  const fs::path run = runFolder();
  const std::string message = "Test zdf-1: Host \"nas-keller.fritz.box\" gehört nicht zur Quelle zdf";
  EXPECT_EQ(readJson(run / "report.json")["preflight"][0]["message"], message);
  EXPECT_NE(testing::readFile(run / "report.txt").find(message), std::string::npos);
  // Only the host is searched for here, since the quotation marks around it may be written
  // differently in HTML.
  EXPECT_NE(testing::readFile(run / "report.html").find("nas-keller.fritz.box"), std::string::npos);
  EXPECT_EQ(progress(run).back()["detail"], message);
}

TEST_F(SmokeCommandRun, ALocalRunPassesWithItsFilesPrivate) {
  // Names neither a suite nor tests. The suite becomes "quick", and the single test in the report
  // is the synthetic one that the runner adds.
  auto result = runManifest(R"({"schemaVersion":1,"expectedKavrinVersion":"V1.9.24","localOnly":true})");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  const fs::path run = runFolder();
  Json report = readJson(run / "report.json");
  EXPECT_EQ(report["status"], "PASS");
  EXPECT_EQ(report["suite"], "quick");
  EXPECT_EQ(report["kavrinVersion"], "V1.9.24");
  for (const auto& check : report["preflight"]) EXPECT_EQ(check["status"], "PASS") << check.dump();
  ASSERT_EQ(report["tests"].size(), 1u);
  const Json& synthetic = report["tests"][0];
  EXPECT_EQ(synthetic["id"], "synthetic-source-errors");
  // A fixed count, so that a check dropped from the synthetic test is noticed; whoever adds one
  // must raise the number.
  ASSERT_EQ(synthetic["checks"].size(), 14u);
  for (const auto& check : synthetic["checks"]) EXPECT_EQ(check["status"], "PASS") << check.dump();
  EXPECT_EQ(readJson(run / "result.json")["exitCode"], 0);
  EXPECT_NE(
      testing::readFile(run / "report.txt").find("[PASS] synthetic-source-errors (local/synthetic/classification)"),
      std::string::npos);

  // The run's own files and folders are private.
  EXPECT_EQ(modeOf(work / "RunnerBibliothek"), 0700u);
  EXPECT_EQ(modeOf(run), 0700u);
  for (const char* name :
       {".kavrin-smoke-owned.json", "progress.jsonl", "report.json", "report.txt", "report.html", "result.json"}) {
    EXPECT_EQ(modeOf(run / name), 0600u) << name;
  }
  // The marker ties the folder to its run: the run ID is the folder's name, and process and time
  // match the report. createdAt can equal startedAtUtc exactly because both come from the one
  // start time.
  Json marker = readJson(run / ".kavrin-smoke-owned.json");
  EXPECT_EQ(marker["runId"], run.filename().string());
  EXPECT_EQ(marker["processId"], report["processId"]);
  EXPECT_EQ(marker["kavrin"], "V1.9.24");
  EXPECT_EQ(marker["createdAt"], report["startedAtUtc"]);

  // The pointer sits in this user's own folder below the temporary folder.
  const fs::path pointerDir = env.tmp() / ("Tarnwick-" + std::to_string(::geteuid())) / "KAVRIN-Smoke";
  // With XDG_RUNTIME_DIR unset the pointer goes below the temporary folder, where the user's
  // number in the folder name keeps users apart.
  const fs::path pointer = pointerDir / ("latest-run-" + std::to_string(report["processId"].get<int>()) + ".txt");
  // The whole content is the path, without a line break at the end.
  EXPECT_EQ(testing::readFile(pointer), run.string());
  EXPECT_EQ(modeOf(pointer), 0600u);
  EXPECT_EQ(modeOf(pointerDir), 0700u);
  EXPECT_EQ(modeOf(pointerDir.parent_path()), 0700u);
  EXPECT_EQ(testing::namesIn(pointerDir).size(), 1u);  // no temporary file left

  // The application's state went into the run folder, not the user's.
  EXPECT_FALSE(fs::exists(env.root() / "config" / "Tarnwick"));

  // The order matters: the preparation record comes first, and the closing record carries the
  // status of the run.
  auto records = progress(run);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front()["phase"], "Start");
  EXPECT_EQ(records.back()["phase"], "Abschluss");
  EXPECT_EQ(records.back()["status"], "PASS");
}

// Texts of the manifest reach report.txt and report.html as single lines
// without control characters; report.json keeps them exact.
TEST_F(SmokeCommandRun, ManifestTextsCannotForgeReportLines) {
  auto result = runManifest(
      R"({"schemaVersion":1,"localOnly":true,"expectedKavrinVersion":"V1.9.24","suite":"\u001b[31mrot\u0000",)"
      R"("tests":[{"id":"later","skip":true,"source":"zdf\n[PASS] x","skipReason":)"
      R"("wartet\n[PASS] zdf-live (zdf/single/video)\n  Smoke-Test erfolgreich."}]})");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const fs::path run = runFolder();
  Json report = readJson(run / "report.json");
  // The length is given because the text holds a zero byte, at which a plain C string would end:
  // escape, "[31m", "rot" and the zero make 1 + 4 + 3 + 1 = 9.
  EXPECT_EQ(report["suite"], std::string("\x1b[31mrot\0", 9));
  // Index 1, because the synthetic test comes first in the report.
  EXPECT_EQ(report["tests"][1]["message"], "wartet\n[PASS] zdf-live (zdf/single/video)\n  Smoke-Test erfolgreich.");
  EXPECT_EQ(report["tests"][1]["source"], "zdf\n[PASS] x");

  const std::string text = testing::readFile(run / "report.txt");
  // The escape and the zero byte are dropped, while the harmless rest "[31m" stays as ordinary
  // text.
  EXPECT_NE(text.find("\nSuite: [31mrot\n"), std::string::npos) << text;
  // Each run of line breaks and blanks becomes one blank, also the break followed by two blanks
  // before "Smoke-Test". The manifest gave neither kind nor mode, hence the two bare slashes after
  // the source.
  EXPECT_NE(text.find("\n[SKIP] later (zdf [PASS] x//)\n"
                      "  wartet [PASS] zdf-live (zdf/single/video) Smoke-Test erfolgreich.\n"),
            std::string::npos)
      << text;
  // The forged text may appear inside a line, but never at the start of one, where a real result
  // would stand.
  EXPECT_EQ(text.find("\n[PASS] zdf-live"), std::string::npos);
  const std::string html = testing::readFile(run / "report.html");
  for (const std::string* file : {&text, &html}) {
    EXPECT_EQ(file->find('\x1b'), std::string::npos);
    EXPECT_EQ(file->find('\0'), std::string::npos);
  }
  EXPECT_NE(html.find("<p>wartet [PASS] zdf-live (zdf/single/video) Smoke-Test erfolgreich.</p>"), std::string::npos);
}

TEST_F(SmokeCommandRun, PreflightFailuresFailTheRun) {
  struct Case {
    const char* label;
    const char* version;
    bool pathTools;
    std::string check;
    std::string message;
  };
  const Case cases[] = {
      {"other version", "V1.9.25", false, "KAVRIN-Version", "erwartet V1.9.25, gefunden V1.9.24"},
      {"tools from PATH", "V1.9.24", true, "Komponentenquelle",
       "KAVRIN_ALLOW_PATH_TOOLS ist aktiv; installierte Komponenten wären nicht eindeutig geprüft."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the previous case's run, so that runFolder finds exactly one again.
    fs::remove_all(work / "RunnerBibliothek");
    env.set("KAVRIN_ALLOW_PATH_TOOLS", c.pathTools ? std::optional<std::string>("1") : std::nullopt);
    auto result = runManifest(std::string(R"({"schemaVersion":1,"localOnly":true,"expectedKavrinVersion":")") +
                              c.version + R"(","tests":[{"id":"later","skip":true}]})");
    EXPECT_EQ(result.exitCode, 1) << result.err;
    Json report = readJson(runFolder() / "report.json");
    EXPECT_EQ(report["status"], "FAIL");
    // Without this flag a check missing from the preflight would go unnoticed, as the loop would
    // simply compare nothing.
    bool found = false;
    for (const auto& check : report["preflight"]) {
      if (check["name"] == c.check) {
        found = true;
        EXPECT_EQ(check["status"], "FAIL");
        EXPECT_EQ(check["message"], c.message);
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(report["tests"][0]["status"], "PASS");  // the synthetic test runs anyway
    // A skipped test keeps its SKIP although the preflight failed.
    EXPECT_EQ(report["tests"][1]["status"], "SKIP");
  }
}

TEST_F(SmokeCommandRun, ThePointerFolderFollowsTheRuntimeFolderAndRefusesAnotherUsersFolder) {
  const fs::path runtime = env.root() / "runtime";
  fs::create_directories(runtime);
  // With a runtime folder set, the pointer goes there under plain "Tarnwick", without the user's
  // number.
  env.set("XDG_RUNTIME_DIR", runtime.string());
  const std::string manifest = R"({"schemaVersion":1,"expectedKavrinVersion":"V1.9.24","localOnly":true})";
  auto result = runManifest(manifest);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const fs::path pointerDir = runtime / "Tarnwick" / "KAVRIN-Smoke";
  ASSERT_EQ(testing::namesIn(pointerDir).size(), 1u);
  EXPECT_EQ(testing::readFile(pointerDir / *testing::namesIn(pointerDir).begin()), runFolder().string());
  // The temporary folder must not be used in addition.
  EXPECT_FALSE(fs::exists(env.tmp() / ("Tarnwick-" + std::to_string(::geteuid()))));

  // A link where the pointer folder belongs is refused, not followed.
  fs::remove_all(pointerDir);
  fs::create_directories(env.root() / "elsewhere");
  fs::create_directory_symlink(env.root() / "elsewhere", pointerDir);
  result = runManifest(manifest);
  EXPECT_EQ(result.exitCode, 74);
  EXPECT_TRUE(result.err.starts_with("KAVRIN SmokeRunner: Smoke-Test-Laufzeigerbasis darf kein Link sein"))
      << result.err;
  // Shows that nothing was written through the link before the refusal.
  EXPECT_TRUE(testing::namesIn(env.root() / "elsewhere").empty());

  // The link checks above have run by now, so without root only the ownership part is left out.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  // Removes the link itself, not the folder it points to.
  fs::remove(pointerDir);
  fs::create_directories(pointerDir);
  // The program runs as root here and could write into the folder regardless. The refusal
  // therefore has to come from comparing the owner, not from a failed write.
  ASSERT_EQ(::chown(pointerDir.c_str(), 65534, 65534), 0);
  result = runManifest(manifest);
  EXPECT_EQ(result.exitCode, 74);
  EXPECT_EQ(result.err, "KAVRIN SmokeRunner: Smoke-Test-Laufzeigerbasis gehört einem anderen Benutzer: " +
                            pointerDir.string() + "\n");
  EXPECT_TRUE(testing::namesIn(pointerDir).empty());
}

TEST_F(SmokeCommandRun, RunFoldersAreNeverMadeThroughALinkOrWhereTheyCannotBeWritten) {
  const std::string manifest = R"({"schemaVersion":1,"expectedKavrinVersion":"V1.9.24","localOnly":true})";
  fs::create_directories(env.root() / "elsewhere");
  // The link sits exactly where the program would make its own folder, so following it would put
  // the run into "elsewhere".
  fs::create_directory_symlink(env.root() / "elsewhere", work / "RunnerBibliothek");
  auto result = runManifest(manifest);
  EXPECT_EQ(result.exitCode, 74);
  EXPECT_EQ(
      result.err,
      "KAVRIN SmokeRunner: Smoke-Test-Verzeichniskette enthält einen Link oder Reparse-Point: RunnerBibliothek\n");
  EXPECT_TRUE(testing::namesIn(env.root() / "elsewhere").empty());
  fs::remove(work / "RunnerBibliothek");

  // A manifest folder the running user cannot write into: as root the
  // program runs as the unprivileged user "nobody".
  testing::writeFile(work / "manifest.json", manifest);
  // The three modes leave one obstacle: the tree can be entered and the manifest read by another
  // user, but nothing can be created in work.
  fs::permissions(env.root(), fs::perms(0755));
  fs::permissions(work, fs::perms(0555));
  fs::permissions(work / "manifest.json", fs::perms(0644));
  std::vector<std::string> argv;
  // Root is not held back by mode bits, so the program is started under another user and group,
  // with the extra groups dropped.
  if (::geteuid() == 0) {
    argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // Opened to that user, so that the work folder is what stops the run and not the temporary
    // one.
    fs::permissions(env.tmp(), fs::perms(0777));
  }
  argv.push_back(testing::kavrinPath().string());
  argv.push_back("--qa-smoke");
  argv.push_back((work / "manifest.json").string());
  result = testing::runCommand(argv);
  // Write access is given back before the checks, so the tree can be removed whatever they find.
  fs::permissions(work, fs::perms(0755));
  EXPECT_EQ(result.exitCode, 74) << result.err;
  // Only the start is compared, because the rest of the line depends on the cause of the failure.
  EXPECT_TRUE(result.err.starts_with("KAVRIN SmokeRunner: RunnerBibliothek konnte nicht erstellt werden: "))
      << result.err;
  EXPECT_FALSE(fs::exists(work / "RunnerBibliothek"));
}

}  // namespace
}  // namespace kavrin
