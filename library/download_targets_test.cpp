/*
 * Tests how download targets are resolved, registered and released, and when a folder rename is
 * refused because of them. The tests reserve a folder, look at the registered entries or ask the
 * rename check, then run the release and look again. The entries and the number counter are
 * reached through LibraryLockAccess, with the lock held. Expected paths start from the canonical
 * test root, since targets are registered with their links resolved.
 */
#include "library/download_targets.h"

#include <gtest/gtest.h>

#include "library/library_lock.h"
#include "testing/state_access.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Copies the paths while the lock is held, so the caller can compare them after it is let go.
// Registering and releasing take the same mutex and could not run under it.
std::vector<std::string> registered(LibraryLock& library) {
  const testing::LibraryLockAccess state{library};
  const auto lock = state.lock();
  std::vector<std::string> out;
  for (const auto& [id, path] : state.activeDownloadTargets()) out.push_back(path);
  return out;
}

TEST(DownloadTargets, ResolveTargetDirectory) {
  testing::ScopedTestEnv env;
  EXPECT_EQ(resolveDownloadTargetDirectory(""), (env.home() / "Downloads").string());
  EXPECT_EQ(resolveDownloadTargetDirectory(" \t "), (env.home() / "Downloads").string());
  EXPECT_EQ(resolveDownloadTargetDirectory("  /media/Musik/ "), "/media/Musik");
  EXPECT_EQ(resolveDownloadTargetDirectory("rel/./x/"), "rel/x");
  // Without a known home folder the result is empty and not a relative "Downloads", which would
  // depend on the working directory.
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

  LibraryLock targets;
  // Album does not exist: the link in front of it is resolved and the missing name is joined back
  // on.
  auto release = reserveActiveDownloadTarget(&targets, (env.root() / "link" / "Album").string());
  EXPECT_EQ(registered(targets), std::vector<std::string>{(real / "Album").string()});
  release();
  release();  // a second run does no harm
  EXPECT_TRUE(registered(targets).empty());

  // A blank folder registers nothing, yet the release handed back can still be called.
  auto nothing = reserveActiveDownloadTarget(&targets, "  ");
  EXPECT_TRUE(registered(targets).empty());
  nothing();
  reserveActiveDownloadTarget(nullptr, real.string())();
}

TEST(DownloadTargets, EachRegistrationHasItsOwnNumber) {
  testing::ScopedTestEnv env;
  LibraryLock targets;
  const std::string folder = (fs::canonical(env.root()) / "Album").string();
  // Two downloads may share a folder. Each holds its own entry, so the end of the first must not
  // free the folder for the second.
  auto first = reserveActiveDownloadTarget(&targets, folder);
  auto second = reserveActiveDownloadTarget(&targets, folder);
  EXPECT_EQ(registered(targets).size(), 2u);
  first();
  EXPECT_EQ(registered(targets), std::vector<std::string>{folder});
  second();
  EXPECT_TRUE(registered(targets).empty());

  // After a wrap-around 0 and numbers still in use are skipped.
  auto held = reserveActiveDownloadTarget(&targets, folder);  // number 3
  {
    const testing::LibraryLockAccess state{targets};
    const auto lock = state.lock();
    // The next increment wraps to 0, which is never given out; 1 is taken by the entry added
    // below, so the new registration gets 2.
    state.nextDownloadTargetID() = UINT64_MAX;
    state.activeDownloadTargets().emplace(1, "/taken");
  }
  auto wrapped = reserveActiveDownloadTarget(&targets, folder);
  {
    const testing::LibraryLockAccess state{targets};
    const auto lock = state.lock();
    EXPECT_EQ(state.nextDownloadTargetID(), 2u);
    EXPECT_EQ(state.activeDownloadTargets().count(2), 1u);
  }
  wrapped();
  held();
}

TEST(DownloadTargets, FolderRenameIsRefusedWhileADownloadWritesIntoIt) {
  testing::ScopedTestEnv env;
  const fs::path library = fs::canonical(env.root()) / "Bibliothek";
  fs::create_directories(library / "Album");
  fs::create_directories(library / "Alb");
  LibraryLock targets;
  // The check expects its caller to hold the mutation lock. The lambda lets it go on return, so
  // that targets can be reserved and released between two checks.
  auto check = [&](const char* source, const char* target) {
    const auto lock = targets.lockMutations();
    return ensureLibraryContainerRenameIdleLocked(&targets, (library / source).string(), (library / target).string(),
                                                  true)
        .has_value();
  };

  auto intoAlbum = reserveActiveDownloadTarget(&targets, (library / "Album").string());
  EXPECT_FALSE(check("Album", "Neu"));  // the folder itself
  EXPECT_FALSE(check("Alb", "Album"));  // another folder onto its name
  EXPECT_TRUE(check("Alb", "Neu"));     // "Album" merely begins with "Alb"
  {
    // The lock is confined to this block because the release after it takes the mutex itself.
    const auto lock = targets.lockMutations();
    EXPECT_EQ(
        ensureLibraryContainerRenameIdleLocked(&targets, (library / "Album").string(), (library / "Neu").string(), true)
            .error()
            .message(),
        "Die Playlist oder Sammlung kann während eines laufenden Downloads in diesem Ordner nicht "
        "umbenannt werden.");
    // With changed set to false the same busy folder passes, as nothing would be moved.
    EXPECT_TRUE(ensureLibraryContainerRenameIdleLocked(&targets, (library / "Album").string(),
                                                       (library / "Album").string(), false));
  }
  intoAlbum();
  EXPECT_TRUE(check("Album", "Neu"));

  // CD1 does not exist on disk; a target below the renamed folder blocks by its path alone.
  auto below = reserveActiveDownloadTarget(&targets, (library / "Album" / "CD1").string());
  EXPECT_FALSE(check("Album", "Neu"));
  below();
  // A download into the library folder itself sits above the renamed folder.
  auto intoLibrary = reserveActiveDownloadTarget(&targets, library.string());
  EXPECT_TRUE(check("Album", "Neu"));
  intoLibrary();
}

}  // namespace
}  // namespace kavrin
