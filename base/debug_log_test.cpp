#include "base/debug_log.h"

#include <gtest/gtest.h>

#include <re2/re2.h>
#include <sys/stat.h>

#include <thread>

#include "base/state_folders.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using kavrin::testing::readFile;
using kavrin::testing::ScopedTestEnv;
using kavrin::testing::writeFile;
using WallClock = std::chrono::system_clock;

// A test environment with the log switched on.
struct LogEnv {
  ScopedTestEnv env;
  LogEnv() { env.set("KAVRIN_DISABLE_DEBUG_LOG", std::nullopt); }
  fs::path logPath() const { return env.root() / "config" / "Tarnwick" / "KAVRIN" / "debug-analysis.log"; }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

mode_t modeOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

void setModifiedAgo(const fs::path& p, std::chrono::seconds age) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

TEST(DebugLogRedaction, KeepsOnlySchemeAndHost) {
  struct Row {
    std::string in, want;
  };
  const std::vector<Row> rows = {
      {"https://www.example.com/watch?v=abc&list=x#t=1", "https://www.example.com"},
      {"HTTP://Media.Example.org:8080/a/b", "http://Media.Example.org:8080"},
      {"https://user:secret@example.com/private", "https://example.com"},
      {"http:///only/a/path", "[redacted-url]"},
      {"https://example.com:port/x", "[redacted-url]"},
      {"https://exa{mple.com/", "[redacted-url]"},
      {"https://[::1]:9000/x", "https://[::1]:9000"},
      {"https://bücher.example/x", "https://b%C3%BCcher.example"},
      {"https://a.example?q=1", "https://a.example"},
      {"not a url", "[redacted-url]"},
  };
  for (const auto& r : rows) EXPECT_EQ(redactURLForLog(r.in), r.want) << r.in;

  EXPECT_EQ(redactURLsInText("see https://x.example/p?q=1 and \"http://y.example/z\" <HTTPS://z.example/a>"),
            "see https://x.example and \"http://y.example\" <https://z.example>");
  EXPECT_EQ(redactURLsInText("kein Link: http:// und ftp://x.example/a"), "kein Link: http:// und ftp://x.example/a");
}

TEST(DebugLog, AppendsTimedEntriesIntoPrivateFiles) {
  LogEnv e;
  const std::string multiByte = "Größe: äöü";
  appendDebugAnalysisLog(
      {"erste Zeile https://example.com/watch?v=secret", multiByte, "gefälscht\n2020-01-01T00:00:00Z injected\rline"});
  const auto path = e.logPath();
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(modeOf(path.parent_path()), 0700);

  auto got = lines(readFile(path));
  ASSERT_EQ(got.size(), 3u);  // the embedded line break starts no entry
  std::string stamp0, stamp;
  static const RE2 entry("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ) (.*)$");
  std::string text;
  ASSERT_TRUE(RE2::FullMatch(got[0], entry, &stamp0, &text));
  EXPECT_EQ(text, "erste Zeile https://example.com");
  ASSERT_TRUE(RE2::FullMatch(got[1], entry, &stamp, &text));
  EXPECT_EQ(text, multiByte);
  EXPECT_EQ(stamp, stamp0);  // one call, one time
  ASSERT_TRUE(RE2::FullMatch(got[2], entry, &stamp, &text));
  EXPECT_EQ(text, "gefälscht\\n2020-01-01T00:00:00Z injected\\rline");

  // A second call appends.
  appendDebugAnalysisLog(std::string("dritte"));
  EXPECT_EQ(lines(readFile(path)).size(), 4u);
}

TEST(DebugLog, TruncatesLongLinesWithoutCuttingACharacter) {
  LogEnv e;
  struct Row {
    std::string line;
    std::string wantText;
  };
  const std::string a16383(16383, 'a');
  const std::vector<Row> rows = {
      {std::string(20000, 'x'), std::string(16384, 'x') + " [truncated]"},
      // "ä" occupies bytes 16384 and 16385: it is dropped, not split.
      {a16383 + "ä" + std::string(4000, 'b'), a16383 + " [truncated]"},
      {std::string(16384, 'y'), std::string(16384, 'y')},
  };
  const auto now = WallClock::now();
  for (const auto& r : rows) {
    const auto path = e.env.root() / "trunc.log";
    fs::remove(path);
    std::string_view line = r.line;
    ASSERT_TRUE(appendBoundedDebugLog(path, now, std::span(&line, 1)));
    auto got = lines(readFile(path));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(21), r.wantText);
  }
}

TEST(DebugLog, SwitchedOffOnlyByExactlyOne) {
  struct Row {
    std::string value;
    bool written;
  };
  for (const auto& r : std::vector<Row>{{"1", false}, {"true", true}, {"1 ", true}, {"0", true}}) {
    LogEnv e;
    e.env.set("KAVRIN_DISABLE_DEBUG_LOG", r.value);
    appendDebugAnalysisLog("eintrag");
    EXPECT_EQ(fs::exists(e.logPath()), r.written) << "value '" << r.value << "'";
    // Switched off, not even the folder is created.
    if (!r.written) {
      EXPECT_FALSE(fs::exists(e.env.root() / "config" / "Tarnwick"));
    }
  }
}

TEST(DebugLog, RotatesIntoOneBackup) {
  LogEnv e;
  const auto path = e.env.root() / "rot.log";
  const auto backup = e.env.root() / "rot.log.1";
  const std::string old(524000, 'o');
  writeFile(path, old);
  writeFile(backup, "older backup\n");
  const std::string text(400 - 22, 'n');  // an entry of 400 bytes with time, blank and line feed
  std::string_view line = text;
  ASSERT_TRUE(appendBoundedDebugLog(path, WallClock::now(), std::span(&line, 1)));
  EXPECT_EQ(readFile(backup), old);
  auto got = readFile(path);
  EXPECT_EQ(got.size(), 400u);
  EXPECT_TRUE(got.ends_with(text + "\n"));

  // Just below the limit nothing rotates.
  const std::string fits(524288 - 400 - 400, 'f');
  writeFile(path, fits);
  ASSERT_TRUE(appendBoundedDebugLog(path, WallClock::now(), std::span(&line, 1)));
  EXPECT_EQ(readFile(path).size(), fits.size() + 400);
  EXPECT_EQ(readFile(backup), old);
}

TEST(DebugLog, EmptiesFilesOlderThanSevenDays) {
  LogEnv e;
  const auto path = e.env.root() / "age.log";
  const auto backup = e.env.root() / "age.log.1";
  writeFile(path, "alter Eintrag\n");
  writeFile(backup, "alte Sicherung\n");
  setModifiedAgo(path, std::chrono::hours(24 * 8));
  setModifiedAgo(backup, std::chrono::hours(24 * 8));
  std::string_view line = "neu";
  ASSERT_TRUE(appendBoundedDebugLog(path, WallClock::now(), std::span(&line, 1)));
  auto got = lines(readFile(path));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ends_with(" neu"));
  EXPECT_EQ(readFile(backup), "");

  // Six days old stays.
  const auto young = e.env.root() / "young.log";
  writeFile(young, "jung\n");
  setModifiedAgo(young, std::chrono::hours(24 * 6));
  ASSERT_TRUE(appendBoundedDebugLog(young, WallClock::now(), std::span(&line, 1)));
  EXPECT_EQ(lines(readFile(young)).size(), 2u);
}

TEST(DebugLog, ScrubsAnEarlierRunsLinksOncePerProcess) {
  LogEnv e;
  const auto path = e.env.root() / "scrub.log";
  writeFile(path, "2030-01-01T00:00:00Z Fehler bei https://example.com/watch?v=1 (Code 7)\n");
  fs::permissions(path, fs::perms(0644));
  std::string_view line = "weiter";
  ASSERT_TRUE(appendBoundedDebugLog(path, WallClock::now(), std::span(&line, 1)));
  auto got = lines(readFile(path));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "2030-01-01T00:00:00Z Fehler bei https://example.com (Code 7)");
  EXPECT_EQ(modeOf(path), 0600);

  // Once scrubbed, the file is not read again in this process.
  {
    std::string content = readFile(path) + "https://late.example/path\n";
    writeFile(path, content);
  }
  ASSERT_TRUE(appendBoundedDebugLog(path, WallClock::now(), std::span(&line, 1)));
  EXPECT_NE(readFile(path).find("https://late.example/path"), std::string::npos);
}

TEST(DebugLog, NeverWritesThroughASymbolicLink) {
  LogEnv e;
  const auto target = e.env.root() / "target.txt";
  writeFile(target, "unberührt\n");
  struct Row {
    std::string name;
    bool linkIsBackup;
  };
  for (const auto& r : std::vector<Row>{{"link.log", false}, {"other.log", true}}) {
    const auto path = e.env.root() / r.name;
    fs::create_symlink(target, r.linkIsBackup ? fs::path(path.string() + ".1") : path);
    std::string_view line = "eintrag";
    auto result = appendBoundedDebugLog(path, WallClock::now(), std::span(&line, 1));
    EXPECT_FALSE(result) << r.name;
    EXPECT_EQ(readFile(target), "unberührt\n");
    if (r.linkIsBackup) {
      EXPECT_FALSE(fs::exists(path));
    }
  }
  // Through the public entry point a symlinked log stays untouched too.
  fs::create_directories(e.logPath().parent_path());
  fs::create_symlink(target, e.logPath());
  appendDebugAnalysisLog("eintrag");
  EXPECT_EQ(readFile(target), "unberührt\n");
  // A folder in the log's place is refused as well.
  const auto dir = e.env.root() / "dir.log";
  fs::create_directories(dir);
  std::string_view line = "x";
  EXPECT_FALSE(appendBoundedDebugLog(dir, WallClock::now(), std::span(&line, 1)));
}

TEST(DebugLog, FollowsTheSelfTestStateRoot) {
  LogEnv e;
  const auto root = e.env.root() / "smoke-state";
  fs::create_directories(root);
  const auto restoreStateRoot = activateSmokeStateRoot(root.string());
  auto path = debugAnalysisLogPath();
  appendDebugAnalysisLog("im Selbsttest");
  restoreStateRoot();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, root / "debug-analysis.log");
  EXPECT_TRUE(fs::exists(root / "debug-analysis.log"));
  EXPECT_FALSE(fs::exists(e.logPath()));
  EXPECT_EQ(debugAnalysisLogPath().value_or(""), e.logPath());
}

TEST(DebugLog, ConcurrentAppendsKeepEntriesWhole) {
  LogEnv e;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 50; ++i) appendDebugAnalysisLog(std::string(500, static_cast<char>('a' + t)));
      });
    }
  }
  auto got = lines(readFile(e.logPath()));
  ASSERT_EQ(got.size(), 200u);
  for (const auto& l : got) {
    ASSERT_EQ(l.size(), 521u);
    EXPECT_EQ(l.find_first_not_of(l[21], 21), std::string::npos);
  }
}

}  // namespace
}  // namespace kavrin
