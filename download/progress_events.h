#pragma once

// The one event a download job reports through: its record, the phase words
// with their German status words, and its JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/wire_record.h"
#include "media/source_errors.h"

namespace kavrin {

inline constexpr std::string_view kDownloadProgressEventName = "download-progress";

// Phases. The back end sends all but "waiting", the page's own phase for
// queued jobs; the last four are terminal. The constants are the words on
// the wire.
inline constexpr std::string_view kPhaseWaiting = "waiting";
inline constexpr std::string_view kPhasePreparing = "preparing";
inline constexpr std::string_view kPhaseDownloading = "downloading";
inline constexpr std::string_view kPhasePostprocessing = "postprocessing";
inline constexpr std::string_view kPhasePaused = "paused";
inline constexpr std::string_view kPhaseCanceled = "canceled";
inline constexpr std::string_view kPhaseFailed = "failed";
inline constexpr std::string_view kPhaseFinished = "finished";

enum class DownloadPhase { waiting, preparing, downloading, postprocessing, paused, canceled, failed, finished };
template <>
struct WireChoice<DownloadPhase> {
  static constexpr std::string_view name = "DownloadPhase";
  static constexpr std::string_view about =
      "A download job's phase; \"waiting\" is the page's own, for queued jobs; the last four are terminal.";
  static constexpr WireWord<DownloadPhase> words[] = {
      {DownloadPhase::waiting, kPhaseWaiting},         {DownloadPhase::preparing, kPhasePreparing},
      {DownloadPhase::downloading, kPhaseDownloading}, {DownloadPhase::postprocessing, kPhasePostprocessing},
      {DownloadPhase::paused, kPhasePaused},           {DownloadPhase::canceled, kPhaseCanceled},
      {DownloadPhase::failed, kPhaseFailed},           {DownloadPhase::finished, kPhaseFinished},
  };
};

// A job's status: what its progress events say and what the saved queue
// keeps on disk. The page words it in the user's language.
enum class DownloadStatus { waiting, loading, processing, paused, failed, canceled, finished };
template <>
struct WireChoice<DownloadStatus> {
  static constexpr std::string_view name = "DownloadStatus";
  static constexpr std::string_view about =
      "A download job's status, as its progress events say it and the saved queue keeps it.";
  static constexpr WireWord<DownloadStatus> words[] = {
      {DownloadStatus::waiting, "waiting"},       {DownloadStatus::loading, "loading"},
      {DownloadStatus::processing, "processing"}, {DownloadStatus::paused, "paused"},
      {DownloadStatus::failed, "failed"},         {DownloadStatus::canceled, "canceled"},
      {DownloadStatus::finished, "finished"},
  };
  // The German display words saved queues and kept page queues were written
  // with before: they still read.
  static constexpr WireWord<DownloadStatus> formerWords[] = {
      {DownloadStatus::waiting, "Wartet"},         {DownloadStatus::loading, "Lädt"},
      {DownloadStatus::processing, "Verarbeitet"}, {DownloadStatus::paused, "Pausiert"},
      {DownloadStatus::failed, "Fehler"},          {DownloadStatus::canceled, "Abgebrochen"},
      {DownloadStatus::finished, "Fertig"},
  };
};

// True for "paused", "canceled", "failed" and "finished"; false for no
// phase. The word form serves the memory of ended runs, which keeps words.
bool isTerminalDownloadPhase(std::optional<DownloadPhase> phase);
bool isTerminalDownloadPhase(std::string_view phase);

// How an event goes to the page: at once, or as a running transfer's
// progress, which the next one replaces (the window may hold it a moment to
// hand over all downloads' progress together).
enum class ProgressDelivery { now, passing };

struct DownloadProgressEvent {
  std::int64_t jobId = 0;
  std::string runToken;
  std::optional<DownloadPhase> phase;
  std::optional<DownloadStatus> status;
  double progress = 0;  // overall percentage 0..100, not rounded
  bool progressKnown = false;
  bool indeterminate = false;
  std::string detail;
  // The transfer's speed (bytes a second) and time left (seconds), where the
  // tool says them; the page words them itself.
  double speed = 0;
  double eta = 0;
  // A transfer whose size is not known yet (a chunked or endless stream):
  // the bytes it has received so far, instead of a percentage.
  double downloadedBytes = 0;
  std::string historyEntry;
  std::string actualVideoQuality;
  std::optional<SourceErrorInfo> sourceError;  // only on "failed" events
};

// Every field except jobId is left out when empty, zero or false.
template <>
struct WireRecord<DownloadProgressEvent> {
  static constexpr std::string_view name = "DownloadProgressEvent";
  static constexpr std::string_view about = "One step of a download job; every field but jobId is left out when empty.";
  static constexpr WireErrors errors{"Ungültiger Download-Fortschritt"};
  static constexpr auto fields = std::tuple{
      wire::field("jobId", &DownloadProgressEvent::jobId),
      wire::omitEmpty("runToken", &DownloadProgressEvent::runToken),
      wire::omitEmpty("phase", &DownloadProgressEvent::phase),
      wire::omitEmpty("status", &DownloadProgressEvent::status),
      wire::omitEmpty("progress", &DownloadProgressEvent::progress),
      wire::omitEmpty("progressKnown", &DownloadProgressEvent::progressKnown),
      wire::omitEmpty("indeterminate", &DownloadProgressEvent::indeterminate),
      wire::omitEmpty("detail", &DownloadProgressEvent::detail),
      wire::omitEmpty("speed", &DownloadProgressEvent::speed),
      wire::omitEmpty("eta", &DownloadProgressEvent::eta),
      wire::omitEmpty("downloadedBytes", &DownloadProgressEvent::downloadedBytes),
      wire::omitEmpty("historyEntry", &DownloadProgressEvent::historyEntry),
      wire::omitEmpty("actualVideoQuality", &DownloadProgressEvent::actualVideoQuality),
      wire::field("sourceError", &DownloadProgressEvent::sourceError),
  };
};
inline Json toJson(const DownloadProgressEvent& event) { return recordToJson(event); }
inline void to_json(Json& out, const DownloadProgressEvent& event) { out = toJson(event); }
// The same payload as JSON text, written directly (a download sends one
// event per progress line of the tool); a test holds it to the table's form.
std::string toJsonText(const DownloadProgressEvent& event);

}  // namespace kavrin
