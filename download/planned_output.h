#pragma once

// The name of a job's file before anything is transferred, where the tool
// fills in part of it (the height of the rendition it picks): the tool is
// run once with the job's own arguments but without downloading, and
// prints the file name it would write. A job that must not replace a file
// of that name then answers at once instead of transferring the whole file
// only to throw it away.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"

namespace kavrin {

// The marker of the printed name in the tool's output.
inline constexpr std::string_view kPlannedNameMarker = "KAVRIN_PLANNED_NAME|";

// The job's argument list made into the run that prints the name: the same
// options (format choice, name template, the height label's rules, the
// compatibility step's choice), simulated, with the print before the link
// (or the kept source description) that ends the list.
std::vector<std::string> plannedOutputArgs(const std::vector<std::string>& jobArgs);

// The base name (no folder, no extension) of the last printed name in the
// tool's output; nothing when it printed none.
std::optional<std::string> parsePlannedOutputBase(std::string_view output);

// Whether a file named `fileName` (with its extension `extension`) could
// be the output of the template: its literal text in order, anything in
// place of the fields the tool fills in. A folder where no entry could be
// needs no asking the tool.
bool outputTemplateMayName(std::string_view outputTemplate, std::string_view fileName, std::string_view extension);

// Whether any entry of `folder` could be the template's output with that
// extension.
bool folderMayHoldOutput(std::string_view outputTemplate, const std::string& folder, std::string_view extension);

// Runs the tool for the name under `token`; nothing when the run fails or
// is stopped (the job then learns the name from its transfer).
std::optional<std::string> askPlannedOutputBase(const std::string& ytdlp, const std::vector<std::string>& jobArgs,
                                                const std::vector<std::string>& env, const CancelToken& token);

}  // namespace kavrin
