/*
 * These tests pin down how the finished media of a job are found: in single lines of the tool's
 * output, in the manifest in the staging folder, and in the lines about joined files. The manifest
 * and concat tests build real folders, files and links below a test root, because the functions
 * look at the disk before they accept a path. Expected paths are therefore spelled from the
 * canonical folder. The line and list tests work on plain texts and need no files.
 */
#include "download/final_media.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <utime.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The candidates are raw material: a path that a line yields twice stays in the list twice, and no
// file has to exist. Removing repeats and checking the disk is left to the callers.
TEST(JobBaseNames, PathCandidatesOfToolLines) {
  EXPECT_EQ(downloadPathCandidatesFromLine("[download] Destination: /t/Clip.f137.mp4"), Strings{"/t/Clip.f137.mp4"});
  EXPECT_EQ(downloadPathCandidatesFromLine(R"([Merger] Merging formats into "/t/Clip.mp4")"),
            (Strings{"/t/Clip.mp4", "/t/Clip.mp4"}));
  EXPECT_EQ(downloadPathCandidatesFromLine("[info] Writing video thumbnail 1 to: /t/Clip.webp"),
            (Strings{"/t/Clip.webp", "/t/Clip.webp"}));
  // The words behind the path stay part of the candidate, so this text matches no real file name
  // unless a caller cuts it.
  EXPECT_EQ(downloadPathCandidatesFromLine("Deleting original file /t/a.f1.m4a (pass -k to keep)"),
            Strings{"/t/a.f1.m4a (pass -k to keep)"});
  // The quote opens and never closes, so the line yields nothing, although a path can be seen in
  // it.
  EXPECT_EQ(downloadPathCandidatesFromLine(R"([x] "unclosed /t/a.mp4)"), Strings{});
  // Double and single quotes both count, an empty pair gives an empty text, and the last quote
  // without a partner gives nothing.
  EXPECT_EQ(quotedPathCandidates(R"(a "one" b 'two' "" c "open)"), (Strings{"one", "two", ""}));
  EXPECT_TRUE(downloadPathCandidatesFromLine("   ").empty());
}

TEST(FinalMediaManifest, ReadsOnlyMediaDirectlyInsideTheTarget) {
  testing::ScopedTestEnv env;
  const fs::path target = env.root() / "Target", staging = env.root() / "KAVRIN-download-1-1";
  fs::create_directories(target / "sub");
  fs::create_directories(staging);
  // A folder with a media file's name: the extension alone must not let an entry through.
  fs::create_directories(target / "Folder.mp4");
  for (const char* name : {"A.mp4", "B.mp3", "C.mp4.part", "sub/D.mp4"}) testing::writeFile(target / name, "x");
  testing::writeFile(env.root() / "Outside.mp4", "x");
  // The link points at a file that is accepted under its own name, so a path ending in Link.mp4
  // must not turn up beside it.
  fs::create_symlink(target / "A.mp4", target / "Link.mp4");
  const std::string t = target.string();
  // Twelve records go in and two paths come out. The first and third name A.mp4, the second and
  // eleventh B.mp3, and each comes out once, in the order of first mention. The null and the
  // object are valid JSON but no texts. The .part file, the file in the subfolder, the folder, the
  // link, the outside file and the missing file add nothing.
  testing::writeFile(staging / "final-media.jsonl",
                     "\"" + t +
                         "/A.mp4\"\n"
                         "  \"B.mp3\"  \r\n"                 // relative to the target, spaces and CRLF
                         "\"" +
                         t +
                         "/./A.mp4\"\n"           // the same file again
                         "null\n"
                         "{\"path\": \"x\"}\n"
                         "\"" +
                         t +
                         "/C.mp4.part\"\n"
                         "\"" +
                         t +
                         "/sub/D.mp4\"\n"
                         "\"" +
                         t +
                         "/Folder.mp4\"\n"
                         "\"" +
                         t +
                         "/Link.mp4\"\n"
                         "\"" +
                         (env.root() / "Outside.mp4").string() +
                         "\"\n"
                         "\"" +
                         t +
                         "/../Target/B.mp3\"\n"
                         "\"" +
                         t + "/Missing.mp4\"");
  // The test root may itself lie behind a link, so the expected paths start from the resolved
  // folder and not from the text in the manifest.
  const std::string canonicalTarget = fs::canonical(target).string();
  EXPECT_EQ(finalMediaPathsFromManifest(staging.string(), t),
            (Strings{canonicalTarget + "/A.mp4", canonicalTarget + "/B.mp3"}));
  // No staging folder, no manifest, no target: nothing, and no failure.
  EXPECT_TRUE(finalMediaPathsFromManifest((env.root() / "none").string(), t).empty());
  // The manifest from above is still in place here; only the target folder is missing.
  EXPECT_TRUE(finalMediaPathsFromManifest(staging.string(), (env.root() / "none").string()).empty());
}

TEST(FinalMediaManifest, SizeAndLineLimits) {
  testing::ScopedTestEnv env;
  const fs::path target = env.root() / "T", staging = env.root() / "S";
  fs::create_directories(target);
  fs::create_directories(staging);
  testing::writeFile(target / "A.mp4", "x");
  testing::writeFile(target / "B.mp4", "x");
  // The record ends with its own line break, so the padding added below starts on a fresh line and
  // leaves the record intact.
  const std::string record = "\"" + (target / "A.mp4").string() + "\"\n";

  // Exactly 1 MiB is read; one byte more is not. (Padded with short blank
  // lines: one long line would end the reading by itself.)
  std::string exact = record;
  while (exact.size() + 100 <= 1048576) exact += std::string(99, ' ') + "\n";
  exact += std::string(1048576 - exact.size() - 1, ' ') + "\n";
  // Both checks below depend on this exact size, so a slip in the padding must stop the test here.
  ASSERT_EQ(exact.size(), 1048576u);
  testing::writeFile(staging / "final-media.jsonl", exact);
  EXPECT_EQ(finalMediaPathsFromManifest(staging.string(), target.string()).size(), 1u);
  // At 1,048,577 bytes the whole manifest is dropped, including the valid record at its start.
  testing::writeFile(staging / "final-media.jsonl", exact + " ");
  EXPECT_TRUE(finalMediaPathsFromManifest(staging.string(), target.string()).empty());

  // A 70,000-byte line ends the reading; what came before counts.
  testing::writeFile(staging / "final-media.jsonl",
                     record + "\"" + std::string(70000, 'x') + "\"\n\"" + (target / "B.mp4").string() + "\"\n");
  // One path means A.mp4 from before the long line; B.mp4 exists too, but its record comes after
  // that line.
  EXPECT_EQ(finalMediaPathsFromManifest(staging.string(), target.string()).size(), 1u);

  // A manifest that is a link is not read.
  fs::remove(staging / "final-media.jsonl");
  testing::writeFile(env.root() / "real.jsonl", record);
  fs::create_symlink(env.root() / "real.jsonl", staging / "final-media.jsonl");
  // The file behind the link holds a valid record for an existing file, so the empty result comes
  // from the link alone.
  EXPECT_TRUE(finalMediaPathsFromManifest(staging.string(), target.string()).empty());
}

TEST(ConcatOutput, MovingLinesAndDestinations) {
  testing::ScopedTestEnv env;
  const fs::path w = env.root() / "w";
  fs::create_directories(w);
  testing::writeFile(w / "Serie.mp4", "x");
  testing::writeFile(w / "Teil.mp4", "x");
  const std::string cw = fs::canonical(w).string();
  const std::string moving =
      "[concat] Moving \"" + (w / "a.mp4").string() + "\" to \"" + (w / "Serie.mp4").string() + "\"";
  // The result pairs the paths with a flag. The empty third argument sets no time limit, and the
  // last one lets "Moving" lines count. Of the two quoted paths the second is taken, where the
  // file ends up; a.mp4 was never created.
  auto [paths, handled] = concatOutputPaths(moving, w.string(), {}, true);
  EXPECT_EQ(paths, Strings{cw + "/Serie.mp4"});
  EXPECT_TRUE(handled);
  // The flag says a line was handled even when its file is missing.
  auto [none, handledMissing] =
      concatOutputPaths("[concat] Moving \"/w/a.mp4\" to \"" + (w / "Gone.mp4").string() + "\"", w.string(), {}, true);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(handledMissing);
  // Without the flag only destination lines count.
  auto [noMove, handledNoMove] = concatOutputPaths(moving, w.string(), {}, false);
  EXPECT_TRUE(noMove.empty());
  EXPECT_FALSE(handledNoMove);
  // The destination ends at the line break, so the following concat line does not become part of
  // the path.
  auto [dest, handledDest] = concatOutputPaths(
      "[concat] Concatenating 2 files; Destination: " + (w / "Teil.mp4").string() + "\n[concat] other", w.string(), {},
      false);
  EXPECT_EQ(dest, Strings{cw + "/Teil.mp4"});
  EXPECT_TRUE(handledDest);
  // Older than the job: not its file.
  const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);
  // A limit one hour ahead makes the file just written too old, without touching its modification
  // time.
  EXPECT_TRUE(concatOutputPaths("[concat] Destination: Teil.mp4", w.string(), later, false).first.empty());
}

TEST(FinalMediaLists, AppendUniqueAndBaseNames) {
  // The first list is kept as it is, even its repeat. From the others, "/a/./x.mp4" is the same
  // path as "/a/x.mp4" and is dropped, and the second y.mp4 adds nothing, so four entries remain.
  EXPECT_EQ(
      appendUniqueFinalMediaPaths({"/a/x.mp4", "/a/x.mp4"}, {{"/a/./x.mp4", "/a/y.mp4"}, {"/a/y.mp4", "/b/z.mp3"}}),
      (Strings{"/a/x.mp4", "/a/x.mp4", "/a/y.mp4", "/b/z.mp3"}));
  JobNameSet names{"Old"};
  // Just the last extension goes, so "Clip.f1.mp4" gives "Clip.f1". A name that is blank without
  // its extension is left out, and one without an extension is taken whole.
  addFinalMediaBaseNames(names, {"/a/Clip.f1.mp4", "/a/ .mp4", "/a/Song"});
  EXPECT_EQ(names, (JobNameSet{"Clip.f1", "Old", "Song"}));
}

}  // namespace
}  // namespace kavrin
