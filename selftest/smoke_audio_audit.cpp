/*
 * Reduces a command's argument list to the audio options it carried and keeps the result of the
 * latest command. record() parses and stores on the download's thread while snapshot() copies for
 * the reader; one mutex guards the count and the evidence together.
 */
#include "selftest/smoke_audio_audit.h"

#include <string_view>

namespace kavrin {

SmokeAudioCommandEvidence smokeAudioCommandEvidence(const std::vector<std::string>& args) {
  SmokeAudioCommandEvidence evidence;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const std::size_t eq = arg.find('=');
    // Without "=" eq is npos and substr returns the whole argument. With it only the part before
    // counts, so "--ignore-config=1" is still recognised as "--ignore-config".
    const std::string_view name = arg.substr(0, eq);
    std::string* value = nullptr;
    int* count = nullptr;
    if (name == "-f" || name == "--format") {
      value = &evidence.selector;
      count = &evidence.selectorCount;
    } else if (name == "--audio-format") {
      value = &evidence.format;
      count = &evidence.formatCount;
    } else if (name == "--audio-quality") {
      value = &evidence.quality;
      count = &evidence.qualityCount;
    }
    // Taking a separate value advances i past it, so that word is never read as an option itself.
    // The count rises even when the value is missing.
    if (value != nullptr) {
      // The value is attached after "=", or else the next argument, which
      // is then taken whatever it looks like.
      if (eq != std::string_view::npos) {
        *value = std::string(arg.substr(eq + 1));
      } else if (i + 1 < args.size()) {
        *value = args[++i];
      } else {
        value->clear();
      }
      ++*count;
      continue;
    }
    if (name == "-x" || name == "--extract-audio") {
      evidence.extractAudio = true;
    } else if (name == "--no-extract-audio") {
      evidence.extractAudio = false;
    } else if (name == "--ignore-config") {
      evidence.ignoreConfig = true;
    }
  }
  return evidence;
}

void SmokeAudioCommandAudit::record(const std::vector<std::string>& args) {
  // Parsed before locking, so the mutex is held only for the update.
  SmokeAudioCommandEvidence parsed = smokeAudioCommandEvidence(args);
  std::lock_guard lock(mu);
  ++records;
  evidence = std::move(parsed);
}

SmokeAudioCommandAudit::Snapshot SmokeAudioCommandAudit::snapshot() const {
  std::lock_guard lock(mu);
  return {records, evidence};
}

}  // namespace kavrin
