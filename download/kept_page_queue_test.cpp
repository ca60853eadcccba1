#include "download/kept_page_queue.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

// The page's kept rows read as its snapshot would send them: what a row
// may carry only in some states (a skipped outcome, its files) stays only
// there, the request loses its run and is never sent as analysed (the entry
// says so instead), and what is no row is left out.
TEST(KeptPageQueue, ReadsTheRowsAsThePageSendsThem) {
  const Json kept = {
      {"jobs", Json::array({
                   {{"id", 4},
                    {"title", "Fertig"},
                    {"group", "Reihe"},
                    {"status", "Fertig"},
                    {"outcome", "skipped"},
                    {"files", Json::array({{{"path", "/m/a.mp4"}}})},
                    {"progress", 100},
                    {"request", {{"url", "https://example.com/a"}, {"runToken", "r-4"}, {"analysisValidated", true}}},
                    {"sourceError", {{"code", "gone"}, {"provider", "x"}}}},
                   {{"id", 5},
                    {"status", "Lädt"},
                    {"outcome", "skipped"},
                    {"files", Json::array({{{"path", "/m/b.mp4"}}})},
                    {"request", {{"url", "https://example.com/b"}}},
                    {"sourceError", {{"provider", "x"}}}},
                   {{"id", "6"}, {"status", "Wartet"}},
                   17,
               })}};
  const Json entries = snapshotOfKeptPageJobs(dumpJson(kept));
  ASSERT_EQ(entries.size(), 2u) << dumpJson(entries);
  const Json& done = entries[0];
  EXPECT_EQ(done.value("group", ""), "Reihe");
  EXPECT_EQ(done.value("outcome", ""), "skipped");
  EXPECT_EQ(done["files"].size(), 1u);
  EXPECT_EQ(done.value("analysed", false), true);
  EXPECT_EQ(done["request"].value("analysisValidated", true), false);
  EXPECT_EQ(done["request"].value("runToken", "x"), "");
  EXPECT_EQ(done["request"].value("jobId", 0), 4);
  EXPECT_EQ(done["sourceError"], Json({{"code", "gone"}}));
  EXPECT_FALSE(done.contains("progress"));
  // The entry's bytes: its keys in the snapshot's order, the request's own
  // keys in the page's order with the run's keys after them.
  EXPECT_EQ(dumpJson(done),
            R"({"id":4,"title":"Fertig","group":"Reihe","status":"Fertig","analysed":true,)"
            R"("request":{"url":"https://example.com/a","runToken":"","analysisValidated":false,"jobId":4,)"
            R"("thumbnail":""},"sourceError":{"code":"gone"},"outcome":"skipped","files":[{"path":"/m/a.mp4"}]})");
  const Json& running = entries[1];
  EXPECT_FALSE(running.contains("outcome"));
  EXPECT_FALSE(running.contains("files"));
  EXPECT_FALSE(running.contains("analysed"));
  EXPECT_FALSE(running.contains("sourceError")) << "one without a code is none";

  for (const char* text : {"", "[]", "{\"jobs\":{}}", "not json"}) {
    EXPECT_TRUE(snapshotOfKeptPageJobs(text).is_null()) << text;
  }
}

// The page keeps its statuses as codes; a page of an earlier version kept
// the German words. A finished row keeps its skip and files either way.
TEST(KeptPageQueue, AFinishedRowReadsByItsCodeAndByItsFormerWord) {
  for (const char* status : {"finished", "Fertig"}) {
    const Json kept = {{"jobs", Json::array({{{"id", 1},
                                              {"status", status},
                                              {"outcome", "skipped"},
                                              {"files", Json::array({{{"path", "/m/a.mp4"}}})}}})}};
    const Json entries = snapshotOfKeptPageJobs(dumpJson(kept));
    ASSERT_EQ(entries.size(), 1u) << status;
    EXPECT_EQ(entries[0].value("outcome", ""), "skipped") << status;
    EXPECT_EQ(entries[0]["files"].size(), 1u) << status;
  }
}

}  // namespace
}  // namespace kavrin
