#pragma once

// The argument step of a download job: from the page's request to the
// yt-dlp argument list and the environment entries of the MP4
// compatibility step, with the name fields normalised, the library metadata
// made effective, the target folder resolved and the tools located.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "download/download_args.h"
#include "media/analysis_payload.h"
#include "media/request_records.h"

namespace kavrin {

class ToolLocator;
struct AppTestSeams;

// The payload of an analysis-validated request, built from the request's
// own fields; nothing for any other request (the job probes the link).
std::optional<mediaProbePayload> downloadPreparationPayload(const DownloadRequest& request);

// The payload a re-checked request is named and tagged from: the source's
// formats, links and kind, with every value that names or tags the file
// taken from the request as the filename preview takes it, so the row, the
// preview and the file agree whatever the source answers now. A request
// without a title keeps the source's payload as it came.
mediaProbePayload requestNamedPayload(const DownloadRequest& request, mediaProbePayload probed);

struct preparedDownloadArgs {
  downloadArgsPlan plan;
  ArgList env;  // appended to the tool environment of the yt-dlp run
  DownloadRequest request;  // normalised and with effective library metadata
  std::string targetDir;
};

// Everything up to the list, for a job whose payload is `payload` (the
// prepared or probed one; nothing when the job goes on without), with the
// tools `tools` find and the program `seams` name for the MP4 plug-in. The
// error is the text the job fails with.
std::expected<preparedDownloadArgs, Error> prepareDownloadArgs(const ToolLocator& tools, const AppTestSeams& seams,
                                                               const DownloadRequest& request,
                                                               const std::optional<mediaProbePayload>& payload,
                                                               std::string_view stagingDir);

}  // namespace kavrin
