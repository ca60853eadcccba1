#include "core/folder_check.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

TEST(CheckLibraryFolder, StatesForBlankFoundFileAndMissingPaths) {
  testing::ScopedTestEnv env;
  const fs::path root = env.root();
  fs::create_directories(root / "y" / "sub");
  fs::create_directories(root / "x");
  testing::writeFile(root / "file.mp4", "not a folder");
  fs::create_directory_symlink(root / "y", root / "link");

  struct Case {
    std::string path;
    const char* state;
    const char* label;
    std::string detail;
    std::string resolved;  // the answer's root: every link resolved
  };
  const std::string y = (root / "y").string();
  const std::string realY = fs::canonical(root / "y").string();
  const Case cases[] = {
      {"", "missing", "Nicht gesetzt", ""},
      {" \t\n ", "missing", "Nicht gesetzt", ""},
      {"\u00a0\u2003", "missing", "Nicht gesetzt", ""},  // Unicode blanks
      {".", "missing", "Nicht gesetzt", ""},
      {"./", "missing", "Nicht gesetzt", ""},
      {(root / "x" / ".." / "y").string(), "found", "Vorhanden", y, realY},
      {"  " + y + "//  ", "found", "Vorhanden", y, realY},
      {(root / "link").string(), "found", "Vorhanden", (root / "link").string(), realY},
      // A folder reached through a linked parent: the root names the real one.
      {(root / "link" / "sub").string() + "/", "found", "Vorhanden", (root / "link" / "sub").string(), realY + "/sub"},
      {(root / "file.mp4").string(), "invalid", "Pfad ungültig", (root / "file.mp4").string()},
      {(root / "gone" / ".." / "nothing").string(), "invalid", "Pfad ungültig", (root / "nothing").string()},
      // The system would see only the existing folder before the NUL byte.
      {y + std::string("\0/etc", 5), "invalid", "Pfad ungültig", ""},
      {y + std::string("/\0", 2), "invalid", "Pfad ungültig", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FolderCheckResult result = checkLibraryFolder(c.path);
    EXPECT_EQ(wireWord(result.state), c.state);
    EXPECT_EQ(result.label, c.label);
    EXPECT_EQ(result.detail, c.detail);
    EXPECT_EQ(result.root, c.resolved);
    Json json = toJson(result);
    // The page gets no detail or root key at all when there is none.
    EXPECT_EQ(json.contains("detail"), !c.detail.empty());
    EXPECT_EQ(json.value("root", std::string()), c.resolved);
    EXPECT_EQ(json.contains("root"), !c.resolved.empty());
    EXPECT_EQ(json.begin().key(), "state");
    EXPECT_EQ(json["state"], c.state);
  }
}

TEST(CheckLibraryFolder, UnreadablePathReportsTheErrorText) {
  testing::ScopedTestEnv env;
  // A file in place of a folder element: the error is not "does not exist".
  testing::writeFile(env.root() / "plain", "x");
  FolderCheckResult result = checkLibraryFolder((env.root() / "plain" / "sub").string());
  EXPECT_EQ(result.state, FolderCheckState::invalid);
  EXPECT_EQ(result.label, "Pfad ungültig");
  EXPECT_NE(result.detail.find("not a directory"), std::string::npos) << result.detail;
}

}  // namespace
}  // namespace kavrin
