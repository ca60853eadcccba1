#include "library/download_targets.h"

#include <gtest/gtest.h>

#include "shell/app.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> registered(App& app) {
  std::lock_guard lock(app.libraryMutationMu);
  std::vector<std::string> out;
  for (const auto& [id, path] : app.activeDownloadTargets) out.push_back(path);
  return out;
}

TEST(DownloadTargets, ResolveTargetDirectory) {
  testing::ScopedTestEnv env;
  EXPECT_EQ(resolveDownloadTargetDirectory(""), (env.home() / "Downloads").string());
  EXPECT_EQ(resolveDownloadTargetDirectory(" \t "), (env.home() / "Downloads").string());
  EXPECT_EQ(resolveDownloadTargetDirectory("  /media/Musik/ "), "/media/Musik");
  EXPECT_EQ(resolveDownloadTargetDirectory("rel/./x/"), "rel/x");
  env.set("HOME", std::nullopt);
  EXPECT_EQ(resolveDownloadTargetDirectory(""), "");
}

TEST(DownloadTargets, RegistersTheRealLocationOfAFolderNotYetMade) {
  testing::ScopedTestEnv env;
  const fs::path real = fs::canonical(env.root()) / "real";
  fs::create_directories(real);
  fs::create_symlink(real, env.root() / "link");
  EXPECT_EQ(canonicalActiveDownloadTarget((env.root() / "link" / "Album" / "CD1").string()),
            (real / "Album" / "CD1").string());
  EXPECT_EQ(canonicalActiveDownloadTarget(" " + real.string() + "/ "), real.string());
  EXPECT_EQ(canonicalActiveDownloadTarget(""), "");
  EXPECT_EQ(canonicalActiveDownloadTarget("."), "");

  App app;
  auto release = reserveActiveDownloadTarget(&app, (env.root() / "link" / "Album").string());
  EXPECT_EQ(registered(app), std::vector<std::string>{(real / "Album").string()});
  release();
  release();  // a second run does no harm
  EXPECT_TRUE(registered(app).empty());

  auto nothing = reserveActiveDownloadTarget(&app, "  ");
  EXPECT_TRUE(registered(app).empty());
  nothing();
  reserveActiveDownloadTarget(nullptr, real.string())();
}

TEST(DownloadTargets, EachRegistrationHasItsOwnNumber) {
  testing::ScopedTestEnv env;
  App app;
  const std::string folder = (fs::canonical(env.root()) / "Album").string();
  auto first = reserveActiveDownloadTarget(&app, folder);
  auto second = reserveActiveDownloadTarget(&app, folder);
  EXPECT_EQ(registered(app).size(), 2u);
  first();
  EXPECT_EQ(registered(app), std::vector<std::string>{folder});
  second();
  EXPECT_TRUE(registered(app).empty());

  // After a wrap-around 0 and numbers still in use are skipped.
  auto held = reserveActiveDownloadTarget(&app, folder);  // number 3
  {
    std::lock_guard lock(app.libraryMutationMu);
    app.nextDownloadTargetID = UINT64_MAX;
    app.activeDownloadTargets.emplace(1, "/taken");
  }
  auto wrapped = reserveActiveDownloadTarget(&app, folder);
  {
    std::lock_guard lock(app.libraryMutationMu);
    EXPECT_EQ(app.nextDownloadTargetID, 2u);
    EXPECT_EQ(app.activeDownloadTargets.count(2), 1u);
  }
  wrapped();
  held();
}

TEST(DownloadTargets, FolderRenameIsRefusedWhileADownloadWritesIntoIt) {
  testing::ScopedTestEnv env;
  const fs::path library = fs::canonical(env.root()) / "Bibliothek";
  fs::create_directories(library / "Album");
  fs::create_directories(library / "Alb");
  App app;
  auto check = [&](const char* source, const char* target) {
    std::lock_guard lock(app.libraryMutationMu);
    return ensureLibraryContainerRenameIdleLocked(&app, (library / source).string(), (library / target).string(),
                                                  true)
        .has_value();
  };

  auto intoAlbum = reserveActiveDownloadTarget(&app, (library / "Album").string());
  EXPECT_FALSE(check("Album", "Neu"));  // the folder itself
  EXPECT_FALSE(check("Alb", "Album"));  // another folder onto its name
  EXPECT_TRUE(check("Alb", "Neu"));     // "Album" merely begins with "Alb"
  {
    std::lock_guard lock(app.libraryMutationMu);
    EXPECT_EQ(ensureLibraryContainerRenameIdleLocked(&app, (library / "Album").string(),
                                                     (library / "Neu").string(), true)
                  .error()
                  .message(),
              "Die Playlist oder Sammlung kann während eines laufenden Downloads in diesem Ordner nicht "
              "umbenannt werden.");
    EXPECT_TRUE(ensureLibraryContainerRenameIdleLocked(&app, (library / "Album").string(),
                                                       (library / "Album").string(), false));
  }
  intoAlbum();
  EXPECT_TRUE(check("Album", "Neu"));

  auto below = reserveActiveDownloadTarget(&app, (library / "Album" / "CD1").string());
  EXPECT_FALSE(check("Album", "Neu"));
  below();
  // A download into the library folder itself sits above the renamed folder.
  auto intoLibrary = reserveActiveDownloadTarget(&app, library.string());
  EXPECT_TRUE(check("Album", "Neu"));
  intoLibrary();
}

}  // namespace
}  // namespace kavrin
