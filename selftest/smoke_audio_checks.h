#pragma once

// The two proofs of an audio download: the command that really ran carried
// the one exact set of audio options, and the file that came out is a real
// audio file of the requested codec.

#include <string_view>
#include <utility>

#include "selftest/smoke_audio_audit.h"
#include "selftest/smoke_manifest.h"
#include "selftest/smoke_media_probe.h"
#include "selftest/smoke_results.h"

namespace kavrin {

// The check "Audio-Kodierungsanforderung" of one audio download and a copy
// of the evidence it judged (empty without an audit).
std::pair<SmokeCheck, SmokeAudioCommandEvidence> checkSmokeAudioCommand(const SmokeAudioCommandAudit* audit,
                                                                        const SmokeTestCase& test);

// The check "Audio-Ausgabedatei" of one file of an audio test; `label` is
// the file's name.
SmokeCheck smokeAudioFileCheck(std::string_view label, const SmokeMediaProbe& probe, const SmokeTestCase& test);

}  // namespace kavrin
