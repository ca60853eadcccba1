#include "selftest/smoke_run_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <optional>
#include <string>

#include "base/state_folders.h"
#include "selftest/smoke_command.h"
#include "selftest/smoke_paths.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

class RunFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    work = env.root() / "work";
    fs::create_directories(work);
    fs::create_directories(env.tmp());
    pointerDir = env.tmp() / ("Tarnwick-" + std::to_string(::geteuid())) / "KAVRIN-Smoke";
    pointer = pointerDir / ("latest-run-" + std::to_string(::getpid()) + ".txt");
  }
  testing::ScopedTestEnv env;
  fs::path work;
  fs::path pointerDir;
  fs::path pointer;
};

TEST_F(RunFolders, EveryRunGetsANewFolderAndThePointerNamesTheLatest) {
  const auto start = SmokeClock::now();
  auto first = createSmokeRunDirectory(start, (work / "m.json").string());
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(testing::readFile(pointer), first->runDirectory);

  // A stale temporary pointer from an interrupted run is cleared first.
  testing::writeFile(pointer.string() + ".tmp", "stale");
  auto second = createSmokeRunDirectory(start, (work / "m.json").string());
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(first->runId, second->runId);  // the same second, still apart
  EXPECT_EQ(first->runId.substr(0, 15), second->runId.substr(0, 15));
  EXPECT_TRUE(isSmokeRunId(second->runId));
  EXPECT_EQ(second->runRoot, (work / "RunnerBibliothek").string());
  EXPECT_EQ(testing::readFile(pointer), second->runDirectory);
  EXPECT_EQ(testing::namesIn(pointerDir), std::set<std::string>{pointer.filename().string()});
  EXPECT_FALSE(validateSmokeOwnedRunDirectory(second->runDirectory, second->runRoot));

  // A relative manifest path is taken against the working folder.
  const fs::path cwd = fs::current_path();
  fs::current_path(work);
  auto relative = createSmokeRunDirectory(start, "sub/../m.json");
  fs::current_path(cwd);
  ASSERT_TRUE(relative) << relative.error().message();
  EXPECT_EQ(relative->runRoot, (work / "RunnerBibliothek").string());
}

TEST_F(RunFolders, ManifestFolderRules) {
  struct Case {
    fs::path manifest;
    std::string error;
  };
  fs::create_directories(env.root() / "real");
  fs::create_directory_symlink(env.root() / "real", env.root() / "linked");
  testing::writeFile(env.root() / "file", "x");
  const Case cases[] = {
      {"/m.json", "Smoke-Test-Manifest darf nicht direkt im Laufwerksstamm liegen"},
      {env.root() / "absent" / "m.json", "Smoke-Test-Arbeitsordner ist nicht verfügbar"},
      {env.root() / "file" / "m.json", "Smoke-Test-Arbeitsordner ist nicht verfügbar"},
      // A manifest folder that is itself a link is not a folder when not followed.
      {env.root() / "linked" / "m.json", "Smoke-Test-Arbeitsordner ist nicht verfügbar"},
  };
  for (const auto& c : cases) {
    auto root = createSmokeRunDirectory(SmokeClock::now(), c.manifest.string());
    ASSERT_FALSE(root) << c.manifest;
    EXPECT_EQ(root.error().message(), c.error) << c.manifest;
  }
  EXPECT_FALSE(fs::exists(env.root() / "real" / "RunnerBibliothek"));
  EXPECT_EQ(createSmokeRunDirectory(SmokeClock::now(), " ").error().message(),
            "Smoke-Test-Manifestpfad konnte nicht bestimmt werden");
}

// The pointer's folder is made with its parents, or found where the
// environment's folders cannot serve: a runtime folder that does not exist
// or is no folder. A temporary folder given relative to the working folder
// is taken there.
TEST_F(RunFolders, ThePointerFindsAFolderItCanUse) {
  const std::string perUser = "Tarnwick-" + std::to_string(::geteuid());
  const fs::path fileThere = env.root() / "a-file";
  testing::writeFile(fileThere, "x");
  struct Case {
    std::optional<std::string> runtime;
    std::optional<std::string> tmp;
    fs::path pointerDir;
  };
  const Case cases[] = {
      {(env.root() / "gone" / "run").string(), env.tmp().string(), env.tmp() / perUser / "KAVRIN-Smoke"},
      {fileThere.string(), env.tmp().string(), env.tmp() / perUser / "KAVRIN-Smoke"},
      {"relative-run", env.tmp().string(), env.tmp() / perUser / "KAVRIN-Smoke"},
      {std::nullopt, (env.root() / "new" / "deeper").string(),
       env.root() / "new" / "deeper" / perUser / "KAVRIN-Smoke"},
      {std::nullopt, "relative-tmp/../rel-tmp", work / "rel-tmp" / perUser / "KAVRIN-Smoke"},
      {std::nullopt, (fileThere / "below").string(), fs::path("/tmp") / perUser / "KAVRIN-Smoke"},
  };
  const fs::path cwd = fs::current_path();
  fs::current_path(work);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime.value_or("-") + " " + c.tmp.value_or("-"));
    env.set("XDG_RUNTIME_DIR", c.runtime);
    env.set("TMPDIR", c.tmp);
    auto made = createSmokeRunDirectory(SmokeClock::now(), (work / "m.json").string());
    ASSERT_TRUE(made) << made.error().message();
    const fs::path ptr = c.pointerDir / pointer.filename();
    EXPECT_EQ(testing::readFile(ptr), made->runDirectory);
    EXPECT_EQ(fs::status(c.pointerDir).permissions() & fs::perms::all, fs::perms::owner_all);
    if (c.pointerDir.string().starts_with("/tmp/")) fs::remove(ptr);
  }
  fs::current_path(cwd);
  // Nothing is made where the environment pointed but could not serve, and
  // a made temporary folder is the user's alone.
  EXPECT_FALSE(fs::exists(env.root() / "gone"));
  EXPECT_FALSE(fs::exists(work / "relative-tmp"));
  EXPECT_EQ(fs::status(work / "rel-tmp").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(work / "relative-run"));
  EXPECT_EQ(fs::status(env.root() / "new").permissions() & fs::perms::all, fs::perms::owner_all);
}

// A start that fails after the run folder's name was drawn leaves no run
// folder: not when the pointer's folder is refused, not when the pointer
// cannot be published.
TEST_F(RunFolders, AFailedStartLeavesNoHalfMadeRunFolder) {
  fs::create_directories(env.root() / "elsewhere");
  fs::create_directories(pointerDir.parent_path());
  fs::create_directory_symlink(env.root() / "elsewhere", pointerDir);
  auto refused = createSmokeRunDirectory(SmokeClock::now(), (work / "m.json").string());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("Smoke-Test-Laufzeigerbasis darf kein Link sein"))
      << refused.error().message();
  EXPECT_FALSE(fs::exists(work / "RunnerBibliothek"));
  EXPECT_TRUE(testing::namesIn(env.root() / "elsewhere").empty());

  // A folder where the pointer belongs: it cannot be replaced by a file.
  fs::remove(pointerDir);
  fs::create_directories(pointer);
  testing::writeFile(pointer / "kept", "x");
  auto unpublished = createSmokeRunDirectory(SmokeClock::now(), (work / "m.json").string());
  ASSERT_FALSE(unpublished);
  EXPECT_TRUE(unpublished.error().message().starts_with("Smoke-Test-Laufzeiger konnte nicht"))
      << unpublished.error().message();
  EXPECT_FALSE(fs::exists(work / "RunnerBibliothek"));
  EXPECT_EQ(testing::readFile(pointer / "kept"), "x");
}

// A start that is refused (a link planted as the pointer's folder, a
// folder of another user on the way, a temporary folder reached through a
// link into another user's folder) exits with its own message and leaves
// nothing it made: no run root beside the manifest, no folder in the
// temporary folder, nothing where the link points.
TEST_F(RunFolders, ARefusedStartLeavesNothingItMade) {
  constexpr uid_t kOtherUser = 65534;
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const std::string perUser = "Tarnwick-" + std::to_string(::geteuid());
  const fs::path elsewhere = env.root() / "elsewhere";
  const fs::path foreign = env.root() / "foreign";
  fs::create_directories(elsewhere);
  fs::create_directories(foreign);
  ASSERT_EQ(::chown(foreign.c_str(), kOtherUser, kOtherUser), 0);
  struct Case {
    std::string what;
    std::function<void(const fs::path& tmp)> plant;
    std::function<std::string(const fs::path& tmp)> tmpdir;  // TMPDIR for the start
    std::string message;                                     // its beginning
  };
  const Case cases[] = {
      {"a link as the pointer's base",
       [&](const fs::path& tmp) {
         fs::create_directories(tmp);
         fs::create_directory_symlink(elsewhere, tmp / perUser);
       },
       [](const fs::path& tmp) { return tmp.string(); }, "Smoke-Test-Laufzeigerbasis darf kein Link sein"},
      {"a link as the pointer's folder",
       [&](const fs::path& tmp) {
         fs::create_directories(tmp / perUser);
         fs::create_directory_symlink(elsewhere, tmp / perUser / "KAVRIN-Smoke");
       },
       [](const fs::path& tmp) { return tmp.string(); }, "Smoke-Test-Laufzeigerbasis darf kein Link sein"},
      {"another user's folder",
       [&](const fs::path& tmp) {
         fs::create_directories(tmp / perUser);
         ASSERT_EQ(::chown((tmp / perUser).c_str(), kOtherUser, kOtherUser), 0);
       },
       [](const fs::path& tmp) { return tmp.string(); }, "Smoke-Test-Laufzeigerbasis gehört einem anderen Benutzer"},
      {"a temporary folder through a link into another user's folder",
       [&](const fs::path& tmp) {
         fs::create_directories(tmp);
         fs::create_directory_symlink(foreign, tmp / "shared");
       },
       [](const fs::path& tmp) { return (tmp / "shared" / "mine").string(); },
       "Smoke-Test-Tempverzeichnis führt über einen Link in einen Ordner eines anderen Benutzers"},
      {"a temporary folder that is a link to another user's folder",
       [&](const fs::path& tmp) {
         fs::create_directories(tmp);
         fs::create_directory_symlink(foreign, tmp / "shared");
       },
       [](const fs::path& tmp) { return (tmp / "shared").string(); },
       "Smoke-Test-Tempverzeichnis führt über einen Link in einen Ordner eines anderen Benutzers"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path tmp = env.root() / ("tmp-" + std::to_string(++n));
    c.plant(tmp);
    const auto before = testing::namesIn(tmp);
    env.set("TMPDIR", c.tmpdir(tmp));
    auto refused = createSmokeRunDirectory(SmokeClock::now(), (work / "m.json").string());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with(c.message)) << refused.error().message();
    EXPECT_FALSE(fs::exists(work / "RunnerBibliothek"));
    EXPECT_EQ(testing::namesIn(tmp), before);
    EXPECT_TRUE(testing::namesIn(elsewhere).empty());
    EXPECT_TRUE(testing::namesIn(foreign).empty());
  }
  // A run root that was there before stays, with what it holds.
  fs::create_directories(work / "RunnerBibliothek" / "earlier");
  auto refused = createSmokeRunDirectory(SmokeClock::now(), (work / "m.json").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(testing::namesIn(work / "RunnerBibliothek"), std::set<std::string>{"earlier"});
}

// In the process itself: the state root is the run's while it runs and the
// earlier one afterwards.
TEST_F(RunFolders, TheCommandRestoresTheStateRoot) {
  testing::writeFile(work / "m.json", R"({"schemaVersion":1,"expectedKavrinVersion":"V1.9.24","localOnly":true})");
  auto restore = activateSmokeStateRoot((env.root() / "outer").string());
  const int code = runSmokeCommand({"--qa-smoke", (work / "m.json").string()});
  EXPECT_EQ(code, 0);
  auto [path, redirected] = smokeStateDirectoryPath("queue");
  EXPECT_TRUE(redirected);
  EXPECT_EQ(path, env.root() / "outer" / "queue");
  restore();
  EXPECT_FALSE(smokeStateDirectoryPath("queue").second);
  // The run's tool state went into its own folder.
  const fs::path run = fs::path(testing::readFile(pointer));
  EXPECT_TRUE(fs::exists(run / "state"));
}

}  // namespace
}  // namespace kavrin
