#include "download/kept_page_queue.h"

#include <string>

#include "base/json_document.h"
#include "download/progress_events.h"

namespace kavrin {

namespace {

// The kept list and its rows as the page wrote them. A row's values are
// taken as they stand and each is used only when it has the type the
// snapshot gives it, so that one odd value costs only itself; the request,
// the source error and the files are passed on whole.
struct KeptPageList {
  std::optional<Json> jobs;
};

struct KeptPageRow {
  Json id, title, group, meta, status, detail, duration, request, sourceError, outcome, files;
};

// What the snapshot reads of the row's request and source error.
struct KeptRequestMark {
  bool analysisValidated = false;
};
struct KeptSourceErrorCode {
  std::optional<std::string> code;
};

// A row as the page's close snapshot sends it.
struct KeptSnapshotEntry {
  Json id;
  std::optional<std::string> title, group, meta, status, detail;
  std::optional<Json> duration;
  bool analysed = false;
  Json request;
  std::optional<Json> sourceError;
  std::optional<std::string> outcome;
  std::optional<Json> files;
};

}  // namespace

template <>
struct WireRecord<KeptPageList> {
  static constexpr std::string_view name = "KeptPageList";
  static constexpr auto fields = std::tuple{document::whole(wire::field("jobs", &KeptPageList::jobs))};
};

template <>
struct WireRecord<KeptPageRow> {
  static constexpr std::string_view name = "KeptPageRow";
  static constexpr auto fields = std::tuple{
      wire::field("id", &KeptPageRow::id),
      wire::field("title", &KeptPageRow::title),
      wire::field("group", &KeptPageRow::group),
      wire::field("meta", &KeptPageRow::meta),
      wire::field("status", &KeptPageRow::status),
      wire::field("detail", &KeptPageRow::detail),
      wire::field("duration", &KeptPageRow::duration),
      document::whole(wire::field("request", &KeptPageRow::request)),
      document::whole(wire::field("sourceError", &KeptPageRow::sourceError)),
      wire::field("outcome", &KeptPageRow::outcome),
      document::whole(wire::field("files", &KeptPageRow::files)),
  };
};

template <>
struct WireRecord<KeptRequestMark> {
  static constexpr std::string_view name = "KeptRequestMark";
  static constexpr auto fields = std::tuple{wire::field("analysisValidated", &KeptRequestMark::analysisValidated)};
};

template <>
struct WireRecord<KeptSourceErrorCode> {
  static constexpr std::string_view name = "KeptSourceErrorCode";
  static constexpr auto fields = std::tuple{wire::field("code", &KeptSourceErrorCode::code)};
};

template <>
struct WireRecord<KeptSnapshotEntry> {
  static constexpr std::string_view name = "KeptSnapshotEntry";
  static constexpr auto fields = std::tuple{
      wire::field("id", &KeptSnapshotEntry::id),
      wire::field("title", &KeptSnapshotEntry::title),
      wire::field("group", &KeptSnapshotEntry::group),
      wire::field("meta", &KeptSnapshotEntry::meta),
      wire::field("status", &KeptSnapshotEntry::status),
      wire::field("detail", &KeptSnapshotEntry::detail),
      wire::field("duration", &KeptSnapshotEntry::duration),
      wire::omitEmpty("analysed", &KeptSnapshotEntry::analysed),
      wire::field("request", &KeptSnapshotEntry::request),
      wire::field("sourceError", &KeptSnapshotEntry::sourceError),
      wire::field("outcome", &KeptSnapshotEntry::outcome),
      wire::field("files", &KeptSnapshotEntry::files),
  };
};

namespace {

std::optional<std::string> textOf(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

Json snapshotOfKeptPageJobs(std::string_view keptText) {
  KeptPageList kept;
  if (readJsonValue(parseJsonText(keptText), kept) != JsonDocument::object) return nullptr;
  if (!kept.jobs || !kept.jobs->is_array()) return nullptr;
  Json entries = Json::array();
  for (const Json& job : *kept.jobs) {
    KeptPageRow row;
    if (readJsonValue(job, row) != JsonDocument::object) continue;
    // The id decides; the rest is cleaned as any snapshot is.
    if (!row.id.is_number_integer()) continue;
    KeptSnapshotEntry entry;
    entry.id = row.id;
    entry.title = textOf(row.title);
    entry.group = textOf(row.group);
    entry.meta = textOf(row.meta);
    entry.status = textOf(row.status);
    entry.detail = textOf(row.detail);
    if (row.duration.is_number()) entry.duration = row.duration;
    entry.request = row.request.is_object() ? std::move(row.request) : Json::object();
    KeptRequestMark mark;
    entry.analysed = readJsonValue(entry.request, mark) && mark.analysisValidated;
    // The request stays the page's object, set as the page's own snapshot
    // sets it: the saved queue reads it once, through the request's table,
    // when it cleans this snapshot as it cleans the page's.
    entry.request["jobId"] = row.id;
    entry.request["runToken"] = "";
    entry.request["thumbnail"] = "";
    entry.request["analysisValidated"] = false;
    // As the page stores one: without its provider; one without a code is none.
    KeptSourceErrorCode error;
    if (readJsonValue(row.sourceError, error) == JsonDocument::object && error.code) {
      row.sourceError.erase("provider");
      entry.sourceError = std::move(row.sourceError);
    }
    // The page wrote its status as a code or, before, as a German word.
    const bool finished = wireChoiceFromWord<DownloadStatus>(entry.status.value_or("")) == DownloadStatus::finished;
    if (finished && textOf(row.outcome) == "skipped") entry.outcome = "skipped";
    if (finished && row.files.is_array() && !row.files.empty()) entry.files = std::move(row.files);
    entries.push_back(documentJson(entry));
  }
  return entries;
}

}  // namespace kavrin
