#pragma once

// Texts that go into the self-test's reports: made short and one line, and
// source errors turned into checks. The reports stay on the user's machine,
// so a message names the host, link or path the user must fix; only
// credentials are masked.

#include <optional>
#include <string>
#include <string_view>

#include "media/source_errors.h"
#include "selftest/smoke_results.h"

namespace kavrin {

// The text cut after `limit` code points with "…" appended; unchanged when
// it is not longer.
std::string smokeCutText(std::string_view text, std::size_t limit);

// Trimmed; "Medieninformationen erkannt." when empty; more than 160 code
// points cut to 160 and "…".
std::string smokeSafeSummary(std::string_view text);

// Trimmed; "Keine technische Meldung verfügbar." when empty; otherwise one
// line (control characters and runs of blanks become one blank) cut to 1000
// code points and "…".
std::string smokeCleanMessage(std::string_view text);

// A raw tool text for the reports' technical details: colour escapes
// removed, carriage returns made line breaks, each line made one clean line
// (a line naming a credential becomes "<credentials-redacted>", empty lines
// go),
// then limited like a source error's technical details.
std::string smokeTechnicalDetails(std::string_view raw);

// A check for a source error: BLOCKED for the codes of an outside cause
// (geo, DRM, age, private, removed, bot check), FAIL for the rest and for
// none at all.
SmokeCheck smokeCheckForSourceError(std::string_view name, const std::optional<SourceErrorInfo>& error);

}  // namespace kavrin
