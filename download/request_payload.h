#pragma once

// The payloads a download job names and tags its file from, made from the
// page's request.

#include <optional>
#include <string>

#include "media/analysis_payload.h"
#include "media/request_records.h"

namespace kavrin {

// The payload of an analysis-validated request, built from the request's
// own fields; nothing for any other request (the job probes the link).
std::optional<mediaProbePayload> downloadPreparationPayload(const DownloadRequest& request);

// The payload a re-checked request is named and tagged from: the source's
// formats, links and kind, with every value that names or tags the file
// taken from the request as the filename preview takes it, so the row, the
// preview and the file agree whatever the source answers now. A request
// without a title keeps the source's payload as it came.
mediaProbePayload requestNamedPayload(const DownloadRequest& request, mediaProbePayload probed);

}  // namespace kavrin
