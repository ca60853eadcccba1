/*
 * Tests the path rules against literal paths and against real folders, files and links in a
 * temporary environment. The containment cases need no folders of their own, while the chain cases
 * build a small tree with a link, a file and a gap. The fixture prepares a run folder that passes
 * the ownership check, and its tests then spoil one thing at a time and compare the exact message,
 * which shows at which step the check refused.
 */
#include "selftest/smoke_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

TEST(SmokePaths, Containment) {
  struct Case {
    const char* path;
    const char* base;
    bool inside;
  };
  // "/a/b/c/../d" cleans to "/a/b/d" and stays inside, while "/a/b/.." cleans to "/a" and leaves
  // the base. The root holds "/x" but not itself, and an empty path is inside nothing.
  const Case cases[] = {
      {"/a/b/c", "/a/b", true},   {"/a/b/c/../d", "/a/b", true}, {"/a/b", "/a/b", false},   // not inside itself
      {"/a/b/", "/a/b", false},  // the same after cleaning
      {"/a/bc", "/a/b", false},  // a sibling sharing the prefix
      {"/a/b/..", "/a/b", false}, {"/a", "/a/b", false},         {"/x", "/", true},       {"/", "/", false},
      {"", "/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(smokePathInside(c.path, c.base), c.inside) << c.path << " in " << c.base;
  // Relative paths are taken against the working folder.
  EXPECT_TRUE(smokePathInside("x/y", fs::current_path().string()));
}

TEST(SmokePaths, DirectoryChainRefusesLinksAndMissingFolders) {
  testing::ScopedTestEnv env;
  const fs::path base = env.root() / "base";
  fs::create_directories(base / "a" / "b");
  // The link's target has its own "b", so "link/b" really exists and can only be refused because
  // of the link.
  fs::create_directories(env.root() / "elsewhere" / "b");
  fs::create_directory_symlink(env.root() / "elsewhere", base / "link");
  testing::writeFile(base / "file", "x");

  // False means no error was returned, so the plain folder chain is accepted.
  EXPECT_FALSE(validateSmokeDirectoryChain((base / "a" / "b").string(), base.string()));
  struct Case {
    fs::path path;
    std::string error;
    // Set where the message goes on with the text of the system error, which is not compared.
    bool prefixOnly = false;
  };
  // For "link/b" the first round sees a real folder, since lstat follows the link on the way; the
  // second round examines "link" itself, so that name is reported. The base fails the containment
  // test because it is not inside itself.
  const Case cases[] = {
      {base / "link" / "b", "Smoke-Test-Verzeichniskette enthält einen Link oder Reparse-Point: link"},
      {base / "link", "Smoke-Test-Verzeichniskette enthält einen Link oder Reparse-Point: link"},
      {base / "file", "Smoke-Test-Verzeichniskette enthält einen Link oder Reparse-Point: file"},
      {base / "missing", "Smoke-Test-Verzeichniskette konnte nicht geprüft werden: ", true},
      {base, "Smoke-Test-Verzeichnis liegt außerhalb der erwarteten Basis"},
      {env.root() / "elsewhere", "Smoke-Test-Verzeichnis liegt außerhalb der erwarteten Basis"},
  };
  for (const auto& c : cases) {
    auto error = validateSmokeDirectoryChain(c.path.string(), base.string());
    ASSERT_TRUE(error) << c.path;
    if (c.prefixOnly) {
      EXPECT_TRUE(error->message().starts_with(c.error)) << error->message();
    } else {
      EXPECT_EQ(error->message(), c.error) << c.path;
    }
  }
}

class OwnedRunDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    root = env.root() / "work" / "RunnerBibliothek";
    // Small bytes show the zero padding and 255 shows the largest pair of digits.
    runId = makeSmokeRunId(SmokeClock::now(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255});
    run = root / runId;
    fs::create_directories(run);
    writeMarker(smokeOwnerMarkerText(runId, ::getpid(), SmokeClock::now(), "V1.9.24"));
  }
  void writeMarker(const std::string& text) { testing::writeFile(run / ".kavrin-smoke-owned.json", text); }
  // Turns acceptance into an empty string, so that both outcomes can be compared as text.
  std::string check() {
    auto error = validateSmokeOwnedRunDirectory(run.string(), root.string());
    return error ? error->message() : "";
  }

  testing::ScopedTestEnv env;
  fs::path root;
  fs::path run;
  std::string runId;
};

TEST_F(OwnedRunDirectory, RunIdAndMarkerForm) {
  EXPECT_TRUE(isSmokeRunId(runId)) << runId;
  EXPECT_TRUE(runId.ends_with("-0102030405060708090a0b0c0d0e0fff")) << runId;
  // One second after the epoch gives a fixed time, so the whole marker text can be compared
  // literally.
  const std::string marker =
      smokeOwnerMarkerText("ID", 4242, SmokeClock::time_point(std::chrono::seconds(1)), "V1.9.24");
  EXPECT_EQ(marker,
            "{\n  \"runId\": \"ID\",\n  \"processId\": 4242,\n  \"createdAt\": \"1970-01-01T00:00:01Z\",\n"
            "  \"kavrin\": \"V1.9.24\"\n}");
  EXPECT_EQ(check(), "");
}

TEST_F(OwnedRunDirectory, RefusesWhatIsNotThisProcesssRun) {
  struct Case {
    std::string label;
    std::string marker;
    std::string error;
  };
  // "{" and "[]" pass the size test and fail only on their content, so they are a mismatch. The
  // empty text and the 65537 blanks break the limits of 1 and 65536 bytes and count as an invalid
  // marker. A process ID in quotes is refused even though its digits are right.
  const Case cases[] = {
      {"other process", smokeOwnerMarkerText(runId, ::getpid() + 1, SmokeClock::now(), "V1.9.24"),
       "Smoke-Test-Besitzmarker passt nicht zum Laufordner"},
      {"other run", smokeOwnerMarkerText("20260101-000000-" + std::string(32, 'a'), ::getpid(), SmokeClock::now(), "V"),
       "Smoke-Test-Besitzmarker passt nicht zum Laufordner"},
      {"not JSON", "{", "Smoke-Test-Besitzmarker passt nicht zum Laufordner"},
      {"no run ID", "{\"processId\": " + std::to_string(::getpid()) + "}",
       "Smoke-Test-Besitzmarker passt nicht zum Laufordner"},
      {"process ID as text", "{\"runId\": \"" + runId + "\", \"processId\": \"" + std::to_string(::getpid()) + "\"}",
       "Smoke-Test-Besitzmarker passt nicht zum Laufordner"},
      {"no object", "[]", "Smoke-Test-Besitzmarker passt nicht zum Laufordner"},
      {"empty", "", "Smoke-Test-Besitzmarker fehlt oder ist ungültig"},
      {"too large", std::string(65537, ' '), "Smoke-Test-Besitzmarker fehlt oder ist ungültig"},
  };
  for (const auto& c : cases) {
    writeMarker(c.marker);
    EXPECT_EQ(check(), c.error) << c.label;
  }
  // Exactly the limit is still read (and then judged by its content).
  std::string padded = smokeOwnerMarkerText(runId, ::getpid(), SmokeClock::now(), "V1.9.24");
  // JSON allows blanks after the closing brace, so the padding changes the size but not the
  // content.
  padded += std::string(65536 - padded.size(), ' ');
  writeMarker(padded);
  EXPECT_EQ(check(), "");

  fs::remove(run / ".kavrin-smoke-owned.json");
  EXPECT_EQ(check(), "Smoke-Test-Besitzmarker fehlt oder ist ungültig");
  // The link's target is never created; lstat still succeeds on the link itself, so the link test
  // is what refuses it.
  fs::create_symlink(env.root() / "elsewhere.json", run / ".kavrin-smoke-owned.json");
  EXPECT_EQ(check(), "Smoke-Test-Besitzmarker fehlt oder ist ungültig");
}

TEST_F(OwnedRunDirectory, RefusesFoldersOutsideARunRoot) {
  auto checkPair = [](const fs::path& dir, const fs::path& base) {
    auto error = validateSmokeOwnedRunDirectory(dir.string(), base.string());
    return error ? error->message() : "";
  };
  const std::string outside = "Smoke-Test-Laufordner liegt außerhalb der RunnerBibliothek";
  EXPECT_EQ(checkPair(run, root.parent_path()), outside);  // root not named RunnerBibliothek
  // This folder does not exist, but the parent comparison refuses it before the disk is looked at.
  EXPECT_EQ(checkPair(run / "deeper", root), outside);     // not a direct child
  EXPECT_EQ(checkPair(root, root), outside);
  // The folder is created so that nothing but its name can be the reason for the refusal.
  fs::create_directories(root / "not-a-run-id");
  EXPECT_EQ(checkPair(root / "not-a-run-id", root), "Smoke-Test-Lauf-ID ist ungültig");

  // A link between the run folder and the manifest folder: the run root
  // itself is a link here.
  const fs::path realRoot = env.root() / "real" / "RunnerBibliothek";
  // Only the parent is made, leaving the name free for the rename.
  fs::create_directories(realRoot.parent_path());
  // The run folder and its valid marker move along, so through the link everything but the run
  // root still looks right.
  fs::rename(root, realRoot);
  fs::create_directory_symlink(realRoot, root);
  // Caught only because the chain check goes on up to the run root's parent.
  EXPECT_EQ(checkPair(run, root),
            "Smoke-Test-Verzeichniskette enthält einen Link oder Reparse-Point: RunnerBibliothek");
}

}  // namespace
}  // namespace kavrin
