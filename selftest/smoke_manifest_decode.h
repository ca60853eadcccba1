#pragma once

// Strict decoding of the manifest's JSON text into its records: one object,
// no key the format does not define (a key that differs from a known one
// only in letter case counts as that key), values of the right type, and
// nothing but white space after the object.

#include <optional>
#include <string_view>

#include "base/error.h"
#include "selftest/smoke_manifest.h"

namespace kavrin {

// Fills `manifest` from the text. The error is the whole German message
// ("Smoke-Test-Manifest ist ungültig: …", "… enthält zusätzliche JSON-Daten",
// "… enthält ungültige Folgedaten: …").
std::optional<Error> decodeSmokeManifest(std::string_view text, SmokeManifest& manifest);

}  // namespace kavrin
