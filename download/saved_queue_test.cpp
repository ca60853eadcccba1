/*
 * Checks how the saved download queue is cleaned, read, written and locked, by running the real
 * queue code on files below the temporary folder and comparing exact bytes and messages. The
 * fixture tests open the store through savedQueue, which takes the lock and hands back the cleaned
 * entries. Switching, closing or terminating then writes state.json in that same queue folder. The
 * cleaning and file-format tests call the pure functions on entries and JSON text and touch no
 * disk. Tests that stand in for the page fill the close snapshot and its ready flag under the
 * state's lock before they call finishQueueClose.
 */
#include "download/saved_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "base/state_folders.h"
#include "core/app.h"
#include "testing/fake_services.h"
#include "testing/state_access.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that comparisons see the exact bytes. A file that cannot be opened gives an
// empty string and no failure, so a test that expects "" has to ask separately whether the file
// exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Replaces the whole content. The temporary stream closes at the end of the statement, so the
// bytes are there for the next reader. It creates no folder and reports no failure: the parent
// must exist first. Through a symbolic link it writes to the target.
void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
// lstat looks at the path itself, so a link is not mistaken for the file it points to. The mask
// 07777 keeps the set-id and sticky bits, so an expected 0600 also means that none of those is
// set. If lstat fails, the zeroed struct gives mode 0 beside the recorded failure.
unsigned modeOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Each test runs in its own state root, so the queue folder is root/queue.
class SavedQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time in separate folders.
    root_ = fs::temp_directory_path() / ("kavrin-queue-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have left a folder behind, and a leftover state.json
    // or lock file would change what the test sees.
    fs::remove_all(root_);
    fs::create_directories(root_);
    // From here on an App finds its state below root_. The returned function undoes this and must
    // be kept until TearDown.
    restore_ = activateSmokeStateRoot(root_.string());
  }
  void TearDown() override {
    // The state root is put back before its folder goes, so nothing is pointed at a folder that no
    // longer exists.
    restore_();
    fs::remove_all(root_);
  }
  fs::path queue() const { return root_ / "queue"; }

  fs::path root_;
  std::function<void()> restore_;
};

// An entry with the status word ("" for none).
SavedQueueEntry entry(std::int64_t id, std::string_view status) {
  // Everything here passes the cleaning unchanged apart from the status, so a test that alters one
  // field knows that this field caused the refusal. The status is given as a German word, while
  // the written file holds a code: "Fertig" becomes finished.
  SavedQueueEntry e;
  e.id = id;
  e.title = "Clip " + std::to_string(id);
  e.group = "Einzeldownloads";
  e.status = wireChoiceFromWord<DownloadStatus>(status);
  e.duration = 12.5;
  // Must equal the entry's own id: cleaning refuses an entry whose two ids differ.
  e.request.jobId = id;
  e.request.url = "https://example.com/clip.mp4";
  e.request.targetDir = "/tmp/out";
  e.request.mode = DownloadMode::video;
  return e;
}

TEST_F(SavedQueueTest, FreshProfileCreatesFolderAndLockButNoFile) {
  App app;
  auto restored = app.downloadRuns().savedQueue(app);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(dumpJson(toJson(*restored)), R"({"enabled":false,"entries":[]})");
  EXPECT_EQ(modeOf(queue()), 0700u);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(queue() / "session.lock")));
  // symlink_status does not follow links, so even a dangling link under this name would fail the
  // check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(queue() / "state.json")));
}

TEST_F(SavedQueueTest, SwitchingSavingWritesExactCompactState) {
  App app;
  // The store has to be open before the switch, which is otherwise refused as busy.
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  ASSERT_TRUE(app.downloadRuns().setQueuePersistence(true));
  EXPECT_EQ(slurp(queue() / "state.json"), R"({"schema":1,"enabled":true})");
  EXPECT_EQ(modeOf(queue() / "state.json"), 0600u);
  ASSERT_TRUE(app.downloadRuns().setQueuePersistence(false));
  EXPECT_EQ(slurp(queue() / "state.json"), R"({"schema":1,"enabled":false})");
  // No file with the temporary-name prefix may remain beside the state file after two successful
  // writes.
  for (const auto& item : fs::directory_iterator(queue())) {
    EXPECT_FALSE(item.path().filename().string().starts_with(".queue-write-")) << item.path();
  }
}

// Each case prepares one folder that the opening must refuse, then checks four things: the
// message, that no store is left open, that bytes and time of the state file are the same, and
// that the lock is free again.
TEST_F(SavedQueueTest, RefusedFilesStayUntouchedAndNoStoreOpens) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string message;
  };
  const std::string damaged =
      "Die gespeicherte Warteschleife ist beschädigt oder gehört zu einer neueren Version. Die Datei bleibt "
      "unverändert.";
  const Case cases[] = {
      {"newer schema", [](const fs::path& f) { spit(f / "state.json", R"({"schema":2,"enabled":true})"); }, damaged},
      {"not json", [](const fs::path& f) { spit(f / "state.json", "{\"schema\":1,"); }, damaged},
      {"linked file",
       [](const fs::path& f) {
         // The target is a valid file with saving off, so the refusal can come only from the link.
         spit(f / "elsewhere.json", R"({"schema":1,"enabled":false})");
         fs::create_symlink(f / "elsewhere.json", f / "state.json");
       },
       "Ungültige Warteschleifen-Datei"},
      {"off with entries",
       [](const fs::path& f) {
         // The entry itself is good. What is refused is the contradiction of saving being off
         // while entries are listed.
         spit(f / "state.json",
              "{\"schema\":1,\"enabled\":false,\"entries\":[" + dumpJson(toJson(entry(1, "Fertig"))) + "]}");
       },
       "Inkonsistente gespeicherte Warteschleife"},
      {"oversized lock file", [](const fs::path& f) { spit(f / "session.lock", std::string(2000, 'x')); },
       "Ungültige Warteschleifen-Datei"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture folder, so each starts from an empty private queue folder;
    // otherwise the link or the large lock file of one case would decide the next.
    fs::remove_all(queue());
    ASSERT_TRUE(makePrivateDirs(queue()));
    c.prepare(queue());
    // fs::exists and the reading follow links, so in the link case these are the bytes and time of
    // elsewhere.json. The lock-file case has no state file: before stays empty and the comparison
    // further down is skipped.
    const std::string before = fs::exists(queue() / "state.json") ? slurp(queue() / "state.json") : "";
    const auto mtime =
        fs::exists(queue() / "state.json") ? fs::last_write_time(queue() / "state.json") : fs::file_time_type{};
    App app;
    auto restored = app.downloadRuns().savedQueue(app);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().message(), c.message);
    {
      // The queue store is looked at under the state's lock, and the block ends that lock before
      // the next call into the runs.
      const testing::DownloadRunsAccess state{app.downloadRuns()};
      const auto lock = state.lock();
      EXPECT_FALSE(state.queueStore());
    }
    // Without an open store the switch is refused before any writing, which is what keeps a
    // refused file from being overwritten by a later click.
    EXPECT_EQ(app.downloadRuns().setQueuePersistence(true).error().message(),
              "Die Warteschleife ist gerade beschäftigt");
    if (!before.empty()) {
      EXPECT_EQ(slurp(queue() / "state.json"), before);
      EXPECT_EQ(fs::last_write_time(queue() / "state.json"), mtime);
    }
    // The lock was released: a second object fails for the file again, not
    // for the lock.
    App other;
    // The first App is still alive here, so the lock must have been given up by the failed opening
    // itself and not by a destructor.
    auto again = other.downloadRuns().savedQueue(other);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), c.message);
  }
}

TEST_F(SavedQueueTest, SecondHolderGetsLockMessageQuickly) {
  // Both Apps live in one process, so the lock must also keep out a second holder inside the same
  // process.
  App first;
  ASSERT_TRUE(first.downloadRuns().savedQueue(first));
  App second;
  // Only the second opening is timed. The limit of one second is scaled by the test helper, since
  // the wait for the lock is meant to be short but not zero.
  const auto start = std::chrono::steady_clock::now();
  auto restored = second.downloadRuns().savedQueue(second);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message(),
            "Warteschleife nicht verfügbar. Bitte eine eventuell zweite KAVRIN-Instanz schließen und erneut "
            "versuchen.");
  EXPECT_EQ(restored.error().code(), ErrorKind::locked);
  EXPECT_LT(took, testing::scaledLimit(std::chrono::seconds(1)));
  // The same second object succeeds after the release, so a failed try for the lock leaves nothing
  // behind that blocks a later one.
  first.downloadRuns().releaseQueueStore();
  EXPECT_TRUE(second.downloadRuns().savedQueue(second));
}

TEST(SavedQueueCleaning, RefusedListsAndCleanedEntries) {
  struct Case {
    const char* name;
    std::function<void(SavedQueueEntry&)> change;
    std::string message;
    LeftOutReason reason;
  };
  // Each change breaks one rule. The first two set both ids alike, so that the range is what fails
  // and not the mismatch: 9007199254740992 is 2^53, one more than the largest id allowed. The link
  // of three blanks shows that blanks count as empty.
  const Case refused[] = {
      {"id zero", [](SavedQueueEntry& e) { e.id = e.request.jobId = 0; }, "Ungültige oder doppelte Download-Kennung",
       LeftOutReason::badId},
      {"id past 2^53-1", [](SavedQueueEntry& e) { e.id = e.request.jobId = 9007199254740992; },
       "Ungültige oder doppelte Download-Kennung", LeftOutReason::badId},
      {"job id differs", [](SavedQueueEntry& e) { e.request.jobId = 99; }, "Ungültige oder doppelte Download-Kennung",
       LeftOutReason::badId},
      {"empty link", [](SavedQueueEntry& e) { e.request.url = "   "; }, "Ungültige gespeicherte Downloadparameter",
       LeftOutReason::badRequest},
      {"relative folder", [](SavedQueueEntry& e) { e.request.targetDir = "out"; },
       "Ungültige gespeicherte Downloadparameter", LeftOutReason::badRequest},
      {"pattern with folder", [](SavedQueueEntry& e) { e.request.pattern = "a/b"; },
       "Dateimuster darf keine Ordner oder Pfadtrenner enthalten.", LeftOutReason::badPattern},
      {"no status", [](SavedQueueEntry& e) { e.status.reset(); }, "Unbekannter Warteschleifen-Status",
       LeftOutReason::unknownStatus},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    auto e = entry(7, "Pausiert");
    c.change(e);
    // A good entry stands before the bad one. normalizeSavedQueue refuses the whole list for one
    // bad entry, while the close snapshot below keeps the good one and reports the other.
    auto cleaned = normalizeSavedQueue({entry(1, "Fertig"), e});
    ASSERT_FALSE(cleaned);
    EXPECT_EQ(cleaned.error().message(), c.message);
    // The close snapshot leaves the entry out for the same reason, and its
    // log line gives the same text.
    auto snapshot = cleanQueueCloseSnapshot(Json::array({toJson(entry(1, "Fertig")), toJson(e)}));
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    ASSERT_EQ(snapshot->leftOut.size(), 1u);
    EXPECT_EQ(snapshot->leftOut[0].reason, c.reason);
    EXPECT_TRUE(describeLeftOutQueueEntry(snapshot->leftOut[0]).ends_with(" nicht gespeichert: " + c.message))
        << describeLeftOutQueueEntry(snapshot->leftOut[0]);
  }
  // An entry that does not read is refused for its id when the id is what
  // does not read, else for its other fields.
  Json textId = toJson(entry(4, "Pausiert"));
  // The same digit as text is no id: numbers in strings are not converted.
  textId["id"] = "4";
  Json noRequest = toJson(entry(5, "Pausiert"));
  noRequest.erase("request");
  Json fractionId = toJson(entry(6, "Pausiert"));
  fractionId["id"] = 6.5;
  const Json items[] = {textId, noRequest, fractionId, "kein Eintrag"};
  // In the order of items: an id as text, a missing request, the id 6.5, and an item that is no
  // object at all. The last has no id to blame, so it counts as a bad request.
  const LeftOutReason reasons[] = {LeftOutReason::badId, LeftOutReason::badRequest, LeftOutReason::badId,
                                   LeftOutReason::badRequest};
  auto unreadable = cleanQueueCloseSnapshot(Json(std::vector<Json>(std::begin(items), std::end(items))));
  ASSERT_TRUE(unreadable) << unreadable.error().message();
  ASSERT_EQ(unreadable->leftOut.size(), 4u);
  // The log names an entry by its place in the list counted from one, not by its id: the entry
  // with the id "4" is number 1.
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(unreadable->leftOut[i].reason, reasons[i]);
    // The log gives the text the entry's reading refused it with.
    EXPECT_EQ(describeLeftOutQueueEntry(unreadable->leftOut[i]),
              fmt::format("Warteschleifen-Eintrag {} nicht gespeichert: {}", i + 1,
                          recordFromJson<SavedQueueEntry>(items[i]).error().message()));
  }
  // The different statuses do not matter; the id alone makes the second entry a duplicate.
  EXPECT_EQ(normalizeSavedQueue({entry(3, "Fertig"), entry(3, "Fehler")}).error().message(),
            "Ungültige oder doppelte Download-Kennung");
  // All 5001 copies share the id 1, yet the message speaks of too many entries, so the count is
  // judged before the duplicates.
  EXPECT_EQ(normalizeSavedQueue(std::vector<SavedQueueEntry>(5001, entry(1, "Fertig"))).error().message(),
            "Zu viele Warteschleifen-Einträge");

  // Fills the fields that belong to one run or one session, to see which of them the cleaning
  // clears: the run token, the embedded thumbnail, the analysis flag and the technical details of
  // the error.
  auto running = entry(5, "Lädt");
  running.request.runToken = "run-1";
  running.request.thumbnail = "data:image/png;base64,AAAA";
  running.request.analysisValidated = true;
  running.duration = -3;
  running.sourceError = SourceErrorInfo{};
  running.sourceError->TechnicalDetails = "stderr tail";
  running.sourceError->AutoRetryable = true;
  running.sourceError->Retryable = true;
  // Lädt and Wartet both come back as paused, since no job is running or waiting after a restart;
  // Abgebrochen is an end state and stays.
  auto cleaned = normalizeSavedQueue({running, entry(6, "Wartet"), entry(8, "Abgebrochen")});
  ASSERT_TRUE(cleaned) << cleaned.error().message();
  const auto& first = (*cleaned)[0];
  EXPECT_EQ(first.status, DownloadStatus::paused);
  EXPECT_EQ(first.request.runToken, "");
  EXPECT_EQ(first.request.thumbnail, "");
  EXPECT_FALSE(first.request.analysisValidated);
  // The request's analysisValidated is cleared, but its meaning moves to the entry's own analysed
  // flag. The second entry, which never had it set, stays without it.
  EXPECT_TRUE(first.analysed) << "the restored job is sent as analysed again";
  EXPECT_FALSE((*cleaned)[1].analysed);
  // The negative duration of -3 is set to 0 and does not refuse the entry.
  EXPECT_EQ(first.duration, 0);
  ASSERT_TRUE(first.sourceError);
  EXPECT_EQ(first.sourceError->TechnicalDetails, "");
  EXPECT_FALSE(first.sourceError->AutoRetryable);
  // Only the automatic retry is dropped. Retryable survives, so the error still says that trying
  // again is possible.
  EXPECT_TRUE(first.sourceError->Retryable);
  EXPECT_EQ((*cleaned)[1].status, DownloadStatus::paused);
  EXPECT_EQ((*cleaned)[2].status, DownloadStatus::canceled);

  // A skipped job stays skipped; an outcome on any other job, or one the
  // program does not know, is dropped.
  struct OutcomeCase {
    const char* status;
    const char* outcome;
    const char* kept;
  };
  const OutcomeCase outcomes[] = {
      {"Fertig", "skipped", "skipped"}, {"Fehler", "skipped", ""}, {"Fertig", "gone", ""}, {"Fertig", "", ""}};
  for (const auto& c : outcomes) {
    SCOPED_TRACE(std::string(c.status) + " " + c.outcome);
    Json e = toJson(entry(9, c.status));
    // The last case has an empty word and leaves the key out, which stands for an entry that never
    // had an outcome.
    if (*c.outcome != '\0') e["outcome"] = c.outcome;
    // Goes through the reading first: the unknown word "gone" must not make the entry unreadable,
    // it is only dropped.
    auto read = parseSavedQueueEntries(Json::array({e}));
    ASSERT_TRUE(read) << read.error().message();
    auto kept = normalizeSavedQueue(std::move(*read));
    ASSERT_TRUE(kept) << kept.error().message();
    const Json written = toJson((*kept)[0]);
    EXPECT_EQ(written.value("outcome", ""), c.kept);
    // A dropped outcome has no key at all in the written JSON; an empty string under the key would
    // fail here.
    EXPECT_EQ(written.contains("outcome"), std::string_view(c.kept) == "skipped");
  }
}

// The status words are exact: one this program does not have (a lower-case
// one) refuses the entry with the status's text, in a file and in the
// page's snapshot alike; a status that is no text is a damaged entry.
TEST(SavedQueueCleaning, StatusWordsTheProgramDoesNotHave) {
  Json lower = toJson(entry(7, "Pausiert"));
  // Differs from the known word "Lädt" only in its first letter.
  lower["status"] = "lädt";
  Json number = toJson(entry(8, "Pausiert"));
  number["status"] = 3;
  // Wraps one item in an otherwise valid file, so that a refusal can come only from the item.
  const auto file = [](const Json& item) {
    return decodeQueueDiskFile(dumpJson(Json{{"schema", 1}, {"enabled", true}, {"entries", Json::array({item})}}));
  };
  EXPECT_EQ(file(lower).error().message(), "Unbekannter Warteschleifen-Status");
  EXPECT_EQ(file(number).error().message(),
            "Die gespeicherte Warteschleife ist beschädigt oder gehört zu einer neueren Version. Die Datei bleibt "
            "unverändert.");
  // The same two items that make a whole file refused cost the snapshot only themselves: entry 9
  // is kept and the two are reported in their order.
  auto cleaned = cleanQueueCloseSnapshot(Json::array({lower, number, toJson(entry(9, "Fertig"))}));
  ASSERT_TRUE(cleaned) << cleaned.error().message();
  ASSERT_EQ(cleaned->entries.size(), 1u);
  EXPECT_EQ(cleaned->entries[0].status, DownloadStatus::finished);
  ASSERT_EQ(cleaned->leftOut.size(), 2u);
  EXPECT_EQ(cleaned->leftOut[0].reason, LeftOutReason::unknownStatus);
  EXPECT_EQ(cleaned->leftOut[1].reason, LeftOutReason::badRequest);
}

// The file's outer shape as files written before hold it: the format's
// number must be the integer 1, the switch a flag (null reads as off), and
// a "kept" item needs its id, folder and a 64-digit lowercase fingerprint,
// else it alone is left out.
TEST(SavedQueueFile, EnvelopeShapes) {
  // Two hex digits make one byte, so 64 times 'b' is read as bytes of 0xbb, which the loop below
  // checks on the first one.
  const std::string fp(64, 'b');
  const std::string one = dumpJson(toJson(entry(1, "Pausiert")));
  struct Case {
    const char* name;
    std::string bytes;
    bool read;
    bool enabled;
    std::vector<std::int64_t> keptIds;
  };
  // Builds a whole file around the given kept items. Entry 1 is the only one listed, with saving
  // on, since entries with saving off would be refused.
  const auto keptItem = [&](const std::string& body) {
    return R"({"schema":1,"enabled":true,"entries":[)" + one + R"(],"kept":[)" + body + "]}";
  };
  // The double slash is deliberate: the folder is read as /tmp/k/a, and that is also how it is
  // written back.
  const std::string good = R"({"id":1,"folder":"/tmp/k//a","fingerprint":")" + fp + R"("})";
  // The last case lists good, null, then id 2 with uppercase digits, id 3 with 62 digits, id 4
  // without a fingerprint, id 5.5, id 6 with a number as fingerprint, and good again. The six in
  // the middle are left out one by one, which leaves 1 and 1: reading does not remove a repeated
  // id.
  const Case cases[] = {
      {"schema as fraction", R"({"schema":1.0,"enabled":false})", false, false, {}},
      {"schema as text", R"({"schema":"1","enabled":false})", false, false, {}},
      {"schema missing", R"({"enabled":false})", false, false, {}},
      {"schema null", R"({"schema":null})", false, false, {}},
      {"switch as text", R"({"schema":1,"enabled":"true"})", false, false, {}},
      {"switch null", R"({"schema":1,"enabled":null})", true, false, {}},
      {"switch left out", R"({"schema":1})", true, false, {}},
      {"no object", R"([1])", false, false, {}},
      {"kept as object", R"({"schema":1,"enabled":true,"kept":{"id":1}})", true, true, {}},
      {"entries null", R"({"schema":1,"enabled":true,"entries":null})", true, true, {}},
      {"entries as object", R"({"schema":1,"enabled":true,"entries":{}})", false, false, {}},
      {"kept items",
       keptItem(good + R"(,null,{"id":2,"folder":"/k","fingerprint":")" + std::string(64, 'B') +
                R"("},{"id":3,"folder":"/k","fingerprint":")" + std::string(62, 'b') +
                R"("},{"id":4,"folder":"/k"},{"id":5.5,"folder":"/k","fingerprint":")" + fp +
                R"("},{"id":6,"folder":"/k","fingerprint":7},)" + good),
       true,
       true,
       {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decodeQueueDiskFile(c.bytes);
    ASSERT_EQ(decoded.has_value(), c.read) << (decoded ? "" : decoded.error().message());
    // For a refused file there is nothing more to compare; the enabled and keptIds of those cases
    // are only placeholders.
    if (!decoded) continue;
    EXPECT_EQ(decoded->restored.enabled, c.enabled);
    std::vector<std::int64_t> ids;
    for (const auto& k : decoded->kept) {
      ids.push_back(k.jobId);
      EXPECT_EQ(k.path, "/tmp/k/a");
      EXPECT_EQ(k.savedFingerprint[0], 0xbb);
    }
    EXPECT_EQ(ids, c.keptIds);
  }
  // What is written reads back to the same kept folder.
  const KeptDownloadFolder folder{1, "/tmp/k/a", decodeQueueDiskFile(keptItem(good))->kept.at(0).savedFingerprint};
  const std::string written = encodeQueueDiskState(true, {entry(1, "Pausiert")}, {folder});
  // Compares the text itself, so the order of the keys, the lowercase digits and the missing
  // blanks are part of the format.
  EXPECT_EQ(written, keptItem(R"({"id":1,"folder":"/tmp/k/a","fingerprint":")" + fp + R"("})"));
}

TEST_F(SavedQueueTest, SavedEntriesComeBackCleanedAndCloseWritesSnapshot) {
  {
    ASSERT_TRUE(makePrivateDirs(queue()));
    auto saved = entry(42, "Lädt");
    saved.request.runToken = "tok";
    // The unknown key "future" does not refuse the file, and it is gone after the close below,
    // which writes only the keys it knows.
    spit(queue() / "state.json",
         "{\"schema\":1,\"enabled\":true,\"future\":3,\"entries\":[" + dumpJson(toJson(saved)) + "]}");
  }
  App app;
  auto restored = app.downloadRuns().savedQueue(app);
  ASSERT_TRUE(restored) << restored.error().message();
  ASSERT_EQ(restored->entries.size(), 1u);
  EXPECT_EQ(restored->entries[0].status, DownloadStatus::paused);
  EXPECT_EQ(restored->entries[0].request.runToken, "");

  // Without an arrived snapshot the close refuses to write.
  EXPECT_EQ(app.downloadRuns().finishQueueClose().error().message(), "Warteschleifen-Sicherung noch nicht bestätigt");
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto guard = state.lock();
    // Stands in for the page's snapshot. Entries and flag are set under one lock, so no other
    // thread can see the flag without its entries.
    state.queueCloseEntries() = Json::array({toJson(entry(9, "Fertig"))});
    state.queueSnapshotReady() = true;
  }
  ASSERT_TRUE(app.downloadRuns().finishQueueClose());
  // Entry 42 from the opening is gone: the snapshot replaces the restored list and is not merged
  // into it.
  EXPECT_EQ(slurp(queue() / "state.json"),
            "{\"schema\":1,\"enabled\":true,\"entries\":[" + dumpJson(toJson(entry(9, "Fertig"))) + "]}");

  // A link put in the file's place after opening is refused and left alone.
  fs::remove(queue() / "state.json");
  spit(root_ / "victim.json", "keep");
  fs::create_symlink(root_ / "victim.json", queue() / "state.json");
  // The store is still open after finishQueueClose, so the refusal is about the link and not the
  // busy message.
  EXPECT_EQ(app.downloadRuns().setQueuePersistence(false).error().message(), "Ungültige Warteschleifen-Datei");
  EXPECT_TRUE(fs::is_symlink(queue() / "state.json"));
  // The switch must not have written through the link.
  EXPECT_EQ(slurp(root_ / "victim.json"), "keep");
}

// A termination that gets no snapshot from the page writes the back end's
// own record: the restored queue with each job that ran since in its last
// known state (a finished job finished, a running one paused), new jobs
// ahead of it (the page lists a newer batch first). With saving off nothing
// is written.
TEST_F(SavedQueueTest, TerminationWritesTheLastKnownStateOfEachJob) {
  {
    ASSERT_TRUE(makePrivateDirs(queue()));
    spit(queue() / "state.json", "{\"schema\":1,\"enabled\":true,\"entries\":[" +
                                     dumpJson(toJson(entry(1, "Pausiert"))) + "," +
                                     dumpJson(toJson(entry(2, "Pausiert"))) + "]}");
  }
  App app;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  // Only the request is handed over, as when a job starts. The result that follows is matched to
  // it by the job id.
  app.downloadRuns().noteQueueJobRun(entry(1, "").request);
  app.downloadRuns().noteQueueJobResult(1, downloadResultOf(DownloadOutcome::completed, "Download abgeschlossen."));
  app.downloadRuns().noteQueueJobRun(entry(2, "").request);
  app.downloadRuns().noteQueueJobResult(
      2, downloadResultOf(DownloadOutcome::skipped, "Datei bereits vorhanden. Download übersprungen."));
  SavedQueueEntry fresh = entry(7, "");
  // A job that was not in the restored queue has no entry to take a title from, so the request's
  // title is the one that appears in the saved row.
  fresh.request.title = "Neu";
  app.downloadRuns().noteQueueJobRun(fresh.request);  // still running
  // Its outcome says what the job did, whatever its message reads like.
  SavedQueueEntry third = entry(3, "");
  third.request.title = "Drei";
  app.downloadRuns().noteQueueJobRun(third.request);
  // The message contains "pausiert" on purpose: a status guessed from the words could come out as
  // paused, while the outcome says canceled.
  app.downloadRuns().noteQueueJobResult(3, downloadResultOf(DownloadOutcome::canceled, "Abgebrochen, nicht pausiert."));

  ASSERT_TRUE(app.downloadRuns().writeQueueForTermination());
  const Json saved = parseJsonText(slurp(queue() / "state.json"));
  std::vector<std::string> rows;
  for (const auto& e : saved.value("entries", Json::array())) {
    rows.push_back(std::to_string(e.value("id", 0)) + " " + e.value("title", "") + " " + e.value("status", "") + " " +
                   e.value("detail", "") + (e.contains("outcome") ? " (" + e.value("outcome", "") + ")" : ""));
  }
  // Job 7 was noted before job 3 and still stands first, so the rows are not simply the latest
  // start first. The restored jobs 1 and 2 follow in their old order with their old titles. The
  // skipped job is saved as finished and carries its outcome apart from the status.
  EXPECT_EQ(rows,
            (std::vector<std::string>{"7 Neu paused ", "3 Drei canceled Abgebrochen, nicht pausiert.",
                                      "1 Clip 1 finished Download abgeschlossen.",
                                      "2 Clip 2 finished Datei bereits vorhanden. Download übersprungen. (skipped)"}))
      << dumpJson(saved);

  ASSERT_TRUE(app.downloadRuns().setQueuePersistence(false));
  // Succeeds without writing: the file keeps the exact bytes that the switch left.
  ASSERT_TRUE(app.downloadRuns().writeQueueForTermination());
  EXPECT_EQ(slurp(queue() / "state.json"), R"({"schema":1,"enabled":false})");
}

// A job that ends after a termination wrote the queue is written again at
// shutdown as it ended: a skipped one stays skipped.
TEST_F(SavedQueueTest, ShutdownWritesAJobThatEndedSinceAsItEnded) {
  {
    ASSERT_TRUE(makePrivateDirs(queue()));
    spit(queue() / "state.json",
         "{\"schema\":1,\"enabled\":true,\"entries\":[" + dumpJson(toJson(entry(2, "Pausiert"))) + "]}");
  }
  App app;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  app.downloadRuns().noteQueueJobRun(entry(2, "").request);
  // Job 2 is still running at this point, so this write can only save it as paused. The result
  // arrives afterwards, and the rewrite has to replace that state.
  ASSERT_TRUE(app.downloadRuns().writeQueueForTermination());
  app.downloadRuns().noteQueueJobResult(
      2, downloadResultOf(DownloadOutcome::skipped, "Datei bereits vorhanden. Download übersprungen."));
  ASSERT_TRUE(app.downloadRuns().rewriteQueueAfterShutdown());
  const Json saved = parseJsonText(slurp(queue() / "state.json"));
  ASSERT_EQ(saved.value("entries", Json::array()).size(), 1u) << dumpJson(saved);
  EXPECT_EQ(saved["entries"][0].value("status", ""), "finished");
  EXPECT_EQ(saved["entries"][0].value("outcome", ""), "skipped") << dumpJson(saved);
}

// A file as an earlier version wrote it (every status as a German word, a
// skipped job, a source error) loads, and is written back with the same
// keys and values, its statuses as codes.
TEST_F(SavedQueueTest, AFileOfAnEarlierVersionLoadsAndIsWrittenWithStatusCodes) {
  // Comes from the source tree and is copied into the test's queue folder, so the write further
  // down never reaches the fixture.
  const std::string fixture =
      testing::readFile(testing::sourceDir() / "testing/fixtures/saved_queue/state-schema1.json");
  ASSERT_FALSE(fixture.empty());
  ASSERT_TRUE(makePrivateDirs(queue()));
  spit(queue() / "state.json", fixture);
  App app;
  auto restored = app.downloadRuns().savedQueue(app);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_TRUE(restored->enabled);
  std::vector<std::string> rows;
  for (const auto& e : restored->entries) {
    // A missing status would show as "-" and make the row differ, instead of reading an empty
    // optional.
    rows.push_back(std::to_string(e.id) + " " + std::string(e.status ? wireWord(*e.status) : "-") +
                   (e.outcome ? " " + std::string(wireWord(*e.outcome)) : ""));
  }
  EXPECT_EQ(rows,
            (std::vector<std::string>{"11 paused", "12 failed", "13 finished skipped", "14 finished", "15 canceled"}));

  // Nothing ran: a termination writes the queue as it was read.
  ASSERT_TRUE(app.downloadRuns().writeQueueForTermination());
  // The expectation is the fixture itself with only the status words exchanged, so a key that the
  // write drops, adds or changes makes the comparison fail.
  Json expected = parseJsonText(fixture);
  const std::map<std::string, std::string> codes = {
      {"Pausiert", "paused"}, {"Fehler", "failed"}, {"Fertig", "finished"}, {"Abgebrochen", "canceled"}};
  // at throws for a word missing from the table, so a new status in the fixture cannot slip
  // through unnoticed.
  for (auto& e : expected["entries"]) e["status"] = codes.at(e["status"].get<std::string>());
  EXPECT_EQ(parseJsonText(slurp(queue() / "state.json")), expected);
}

// The folders the file names for its entries' finished downloads: the
// start-up sweep keeps the ones of listed jobs (all of them while the file
// cannot be read), and the opening takes over only real staging folders;
// what the page says about a kept download is never taken.
TEST_F(SavedQueueTest, TheFileNamesKeptFoldersOnlyForItsJobs) {
  // Four situations: folder 1 is real, 2 is a link to a folder elsewhere, 3 is named in the file
  // but never created, and 4 is real but its job is not among the entries.
  const fs::path parent = root_ / "download-jobs";
  const fs::path real = parent / "KAVRIN-download-1-5";
  const fs::path linked = parent / "KAVRIN-download-2-5";
  const fs::path unlisted = parent / "KAVRIN-download-4-5";
  fs::create_directories(real);
  fs::create_directories(unlisted);
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", linked);
  const std::string fp(64, 'a');
  auto kept = [&](std::int64_t id, const fs::path& folder) {
    return "{\"id\":" + std::to_string(id) + ",\"folder\":\"" + folder.string() + "\",\"fingerprint\":\"" + fp + "\"}";
  };
  ASSERT_TRUE(makePrivateDirs(queue()));
  // After the four well-formed items come one whose folder is a number and one that is plain text.
  // Both are passed over without spoiling the rest.
  spit(queue() / "state.json", "{\"schema\":1,\"enabled\":true,\"entries\":[" + dumpJson(toJson(entry(1, "Pausiert"))) +
                                   "," + dumpJson(toJson(entry(2, "Pausiert"))) + "," +
                                   dumpJson(toJson(entry(3, "Fehler"))) + "],\"kept\":[" + kept(1, real) + "," +
                                   kept(2, linked) + "," + kept(3, parent / "KAVRIN-download-3-5") + "," +
                                   kept(4, unlisted) + ",{\"id\":1,\"folder\":7},\"x\"]}");

  App app;
  // Asked before the store is opened, as the sweep does at start-up. It goes by the file alone:
  // the link and the folder that does not exist are named too, and only job 4 is missing because
  // no entry lists it.
  const auto named = keptFoldersOfSavedQueue(app);
  ASSERT_TRUE(named);
  EXPECT_EQ(*named,
            (std::vector<std::string>{real.string(), linked.string(), (parent / "KAVRIN-download-3-5").string()}));

  auto restored = app.downloadRuns().savedQueue(app);
  ASSERT_TRUE(restored) << restored.error().message();
  std::vector<bool> keptFlags;
  for (const auto& e : restored->entries) keptFlags.push_back(e.keptDownload);
  // The opening does look at the disk. Of the three named folders only the real one is taken over,
  // so jobs 2 and 3 come back without a kept download.
  EXPECT_EQ(keptFlags, (std::vector<bool>{true, false, false}));

  // A close whose page claims a kept download for a job names none for it.
  SavedQueueEntry claimed = entry(5, "Pausiert");
  // The page's own claim for a job that has no folder in the back end's record.
  claimed.keptDownload = true;
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto guard = state.lock();
    state.queueCloseEntries() = Json::array({toJson(entry(1, "Pausiert")), toJson(claimed)});
    state.queueSnapshotReady() = true;
  }
  ASSERT_TRUE(app.downloadRuns().finishQueueClose());
  const Json written = parseJsonText(slurp(queue() / "state.json"));
  // Entry 1 came from the page without the flag and entry 5 with it, yet the file says the
  // opposite: both the kept list and the flag are taken from the folders accepted at the opening.
  ASSERT_EQ(written.value("kept", Json::array()).size(), 1u) << dumpJson(written);
  EXPECT_EQ(written["kept"][0].value("id", 0), 1);
  EXPECT_EQ(written["kept"][0].value("folder", ""), real.string());
  EXPECT_EQ(written["entries"][0].value("keptDownload", false), true);
  EXPECT_FALSE(written["entries"][1].contains("keptDownload"));
  EXPECT_TRUE(fs::is_directory(real)) << "the close keeps the folder it names";
  app.downloadRuns().releaseQueueStore();

  // No file: nothing to keep. A file that cannot be read: keep everything.
  spit(queue() / "state.json", "{\"schema\":1,");
  // The empty result means "unknown" and differs from the empty list below: a sweep that confused
  // the two would delete folders that a damaged file may still name.
  EXPECT_FALSE(keptFoldersOfSavedQueue(app));
  fs::remove(queue() / "state.json");
  EXPECT_EQ(keptFoldersOfSavedQueue(app), std::vector<std::string>{});
}

// The queue works on the runs' state and a state folder alone: here a
// folder the test names, outside any self-test root, and no App.
TEST(SavedQueueStore, WritesIntoTheStateFolderItIsGiven) {
  const fs::path config = fs::temp_directory_path() / ("kavrin-queue-folder-" + std::to_string(::getpid()));
  fs::remove_all(config);
  testing::RecordingEmitter events;
  testing::FolderStateFolder folders(config);
  {
    // The inner block ends this state before the second one is made, so nothing but the file can
    // carry the entry over.
    DownloadRuns runs(events);
    auto restored = runs.savedQueue(folders);
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_EQ(modeOf(config / "queue"), 0700u);
    ASSERT_TRUE(runs.setQueuePersistence(true));
    EXPECT_EQ(slurp(config / "queue" / "state.json"), R"({"schema":1,"enabled":true})");
    {
      const testing::DownloadRunsAccess state{runs};
      const auto guard = state.lock();
      // Verarbeitet is a job in progress and must come back as paused.
      state.queueCloseEntries() = Json::array({toJson(entry(4, "Verarbeitet"))});
      state.queueSnapshotReady() = true;
    }
    ASSERT_TRUE(runs.finishQueueClose());
    // Gives the lock back; the second state could not open the same folder while it is held.
    runs.releaseQueueStore();
  }
  // A second state over the same folder reads what the first one wrote.
  DownloadRuns again(events);
  auto reread = again.savedQueue(folders);
  ASSERT_TRUE(reread) << reread.error().message();
  EXPECT_TRUE(reread->enabled);
  ASSERT_EQ(reread->entries.size(), 1u);
  EXPECT_EQ(reread->entries[0].id, 4);
  EXPECT_EQ(reread->entries[0].status, DownloadStatus::paused);
  // Opening, switching and closing the queue send no events, in either of the two states.
  EXPECT_TRUE(events.events().empty());
  again.releaseQueueStore();
  fs::remove_all(config);
}

}  // namespace
}  // namespace kavrin
