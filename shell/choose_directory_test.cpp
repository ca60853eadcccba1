/*
 * Runs chooseDirectory against a window that records the request instead of showing a picker. The
 * cases cover which start folder the picker is given, how its answer or error is passed back, and
 * the call without a window.
 */
#include "shell/choose_directory.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/headless_window_shell.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// A window whose folder picker records what it was asked and answers a
// fixed choice.
class PickerShell final : public HeadlessWindowShell {
 public:
  // What the next call returns; a test changes it to play a cancelled or a failing picker.
  std::expected<std::string, std::string> answer = std::string("/chosen");
  int opened = 0;
  std::string title;
  std::string start;
  bool canCreate = false;

  std::expected<std::string, std::string> chooseDirectory(const std::string& t, const std::string& s,
                                                          bool create) override {
    ++opened;
    title = t;
    start = s;
    canCreate = create;
    return answer;
  }
};

TEST(ChooseDirectory, StartFolderFallsBackToHome) {
  testing::ScopedTestEnv env;
  const fs::path root = env.root();
  fs::create_directories(root / "media" / "sub");
  testing::writeFile(root / "file.mp4", "x");
  const std::string home = env.home().string();
  struct Case {
    std::string start;
    std::string shown;
  };
  // Each row pairs the folder the page names with the one the picker must open at. The ".." is
  // resolved in the text, and a file that exists falls back to home just as a missing path does.
  const Case cases[] = {
      {(root / "media" / "sub" / "..").string(), (root / "media").string()},
      {(root / "file.mp4").string(), home},
      {(root / "missing").string(), home},
      {"", home},
      {".", home},
      // Not trimmed: blanks make another (missing) path.
      {" " + (root / "media").string(), home},
  };
  App app;
  PickerShell shell;
  app.setContext(&shell);
  for (const auto& c : cases) {
    auto chosen = chooseDirectory(app, c.start);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, "/chosen");
    EXPECT_EQ(shell.start, c.shown) << c.start;
    EXPECT_EQ(shell.title, "Zielordner wählen");
    EXPECT_TRUE(shell.canCreate);
  }

  // Without a home folder the picker opens where it likes.
  env.set("HOME", std::nullopt);
  ASSERT_TRUE(chooseDirectory(app, "/does/not/exist"));
  EXPECT_EQ(shell.start, "");

  // Cancel answers empty; the picker's error is the call's error.
  shell.answer = std::string();
  // The fallback text "error" keeps a failed call from looking like a cancelled one, which answers
  // an empty text.
  EXPECT_EQ(chooseDirectory(app, "").value_or("error"), "");
  shell.answer = std::unexpected(std::string("kein Dialog"));
  auto failed = chooseDirectory(app, "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "kein Dialog");
}

TEST(ChooseDirectory, WithoutWindowAnswersEmptyAndOpensNothing) {
  App app;
  // The folder makes no difference here: without a window the call returns before it looks at it.
  auto chosen = chooseDirectory(app, "/tmp");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, "");
}

}  // namespace
}  // namespace kavrin
