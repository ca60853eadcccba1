#include "download/kept_page_queue.h"

#include <string>

#include "download/progress_events.h"

namespace kavrin {

namespace {

// A field the entry carries only when the row has it as the page wrote it.
void copyField(const Json& job, Json& entry, const char* key, Json::value_t type) {
  auto it = job.find(key);
  if (it != job.end() && it->type() == type) entry[key] = *it;
}

}  // namespace

Json snapshotOfKeptPageJobs(std::string_view keptText) {
  const Json kept = parseJsonText(keptText);
  if (!kept.is_object()) return nullptr;
  auto jobs = kept.find("jobs");
  if (jobs == kept.end() || !jobs->is_array()) return nullptr;
  Json entries = Json::array();
  for (const Json& job : *jobs) {
    if (!job.is_object()) continue;
    Json entry = Json::object();
    // The id decides; the rest is cleaned as any snapshot is.
    auto id = job.find("id");
    if (id == job.end() || !id->is_number_integer()) continue;
    entry["id"] = *id;
    copyField(job, entry, "title", Json::value_t::string);
    copyField(job, entry, "group", Json::value_t::string);
    copyField(job, entry, "meta", Json::value_t::string);
    copyField(job, entry, "status", Json::value_t::string);
    copyField(job, entry, "detail", Json::value_t::string);
    if (auto d = job.find("duration"); d != job.end() && d->is_number()) entry["duration"] = *d;
    Json request = job.contains("request") && job["request"].is_object() ? job["request"] : Json::object();
    if (request.value("analysisValidated", false) == true) entry["analysed"] = true;
    request["jobId"] = *id;
    request["runToken"] = "";
    request["thumbnail"] = "";
    request["analysisValidated"] = false;
    entry["request"] = std::move(request);
    // As the page stores one: without its provider; one without a code is none.
    if (auto e = job.find("sourceError");
        e != job.end() && e->is_object() && e->contains("code") && (*e)["code"].is_string()) {
      Json error = *e;
      error.erase("provider");
      entry["sourceError"] = std::move(error);
    }
    // The page wrote its status as a code or, before, as a German word.
    const bool finished =
        wireChoiceFromWord<DownloadStatus>(entry.value("status", std::string())) == DownloadStatus::finished;
    if (finished && job.value("outcome", std::string()) == "skipped") entry["outcome"] = "skipped";
    if (auto f = job.find("files"); finished && f != job.end() && f->is_array() && !f->empty()) entry["files"] = *f;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace kavrin
