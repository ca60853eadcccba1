#include "core/choose_directory.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "core/headless_window_shell.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// A window whose folder picker records what it was asked and answers a
// fixed choice.
class PickerShell final : public HeadlessWindowShell {
 public:
  std::expected<std::string, Error> answer = std::string("/chosen");
  int opened = 0;
  FolderPickerRequest asked;
  std::string title;
  std::string start;
  bool canCreate = false;

  std::expected<std::string, Error> chooseDirectory(const FolderPickerRequest& request) override {
    ++opened;
    asked = request;
    title = request.title;
    start = request.startDirectory;
    canCreate = request.canCreateDirectories;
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
    ASSERT_TRUE(chosen) << chosen.error().message();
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
  EXPECT_EQ(chooseDirectory(app, "").value_or("error"), "");
  shell.answer = std::unexpected(Error("kein Dialog"));
  auto failed = chooseDirectory(app, "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "kein Dialog");
}

// The page says what the folder is for and in which language it runs; the
// picker's window says so. The call without that argument keeps the
// destination folder in German.
TEST(ChooseDirectory, PickerTitleFollowsPurposeAndLanguage) {
  testing::ScopedTestEnv env;
  struct Case {
    Json args;
    std::string title;
    std::string accept;
    std::string cancel;
  };
  const Case cases[] = {
      {Json::array({""}), "Zielordner wählen", "_Auswählen", "_Abbrechen"},
      {Json::array({"", nullptr}), "Zielordner wählen", "_Auswählen", "_Abbrechen"},
      {Json::array({"", {{"purpose", "target"}, {"language", "de"}}}), "Zielordner wählen", "_Auswählen", "_Abbrechen"},
      {Json::array({"", {{"purpose", "target"}, {"language", "en"}}}), "Choose destination folder", "_Select",
       "_Cancel"},
      {Json::array({"", {{"purpose", "library"}, {"language", "de"}}}), "Bibliotheksordner wählen", "_Auswählen",
       "_Abbrechen"},
      {Json::array({"", {{"purpose", "library"}, {"language", "en"}}}), "Choose library folder", "_Select", "_Cancel"},
      // Unknown values fall back; they never fail the call.
      {Json::array({"", {{"purpose", 7}, {"language", "fr"}}}), "Zielordner wählen", "_Auswählen", "_Abbrechen"},
      {Json::array({"", {{"purpose", "Library"}, {"language", "en"}}}), "Choose destination folder", "_Select",
       "_Cancel"},
  };
  App app;
  PickerShell shell;
  app.setContext(&shell);
  for (const auto& c : cases) {
    auto answer = bridgeTable().call(app, "ChooseDirectory", c.args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json("/chosen"));
    EXPECT_EQ(shell.asked.title, c.title) << dumpJson(c.args);
    EXPECT_EQ(shell.asked.acceptLabel, c.accept) << dumpJson(c.args);
    EXPECT_EQ(shell.asked.cancelLabel, c.cancel) << dumpJson(c.args);
  }
  // A second argument that is not an object, or a third argument, is refused.
  const int before = shell.opened;
  auto wrongType = bridgeTable().call(app, "ChooseDirectory", Json::array({"", "library"}));
  ASSERT_FALSE(wrongType);
  EXPECT_EQ(wrongType.error(), "argument 2: expected an object");
  auto tooMany = bridgeTable().call(app, "ChooseDirectory", Json::array({"", Json::object(), 1}));
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error(), "ChooseDirectory: expected 1 to 2 arguments, got 3");
  auto none = bridgeTable().call(app, "ChooseDirectory", Json::array());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "ChooseDirectory: expected 1 to 2 arguments, got 0");
  EXPECT_EQ(shell.opened, before);
}

TEST(ChooseDirectory, WithoutWindowAnswersEmptyAndOpensNothing) {
  App app;
  auto chosen = chooseDirectory(app, "/tmp");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, "");
}

}  // namespace
}  // namespace kavrin
